# Sourced by the shell-script tests (install, packages, second launch): failing and waiting.
fail() { echo "FAIL: $*"; exit 1; }
# Waits for a condition (a command) for up to $1 seconds.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
