#!/usr/bin/env python3
"""End-to-end tests of the self-update with the real program in its installed layout, under Xvfb.

The program is the test build of build-test-app.sh: it trusts the build tree's throwaway
update-signing key and has the installation's stop points built in. It is installed into a
private prefix by cmake --install (PREFIX/lib/ordavo-desktop/ with the executable and the bundle
marker, PREFIX/bin/ a relative link to it), releases are cut from such bundles by
tools/ordavo-release with that key,
and a loopback HTTP server plays the update server (ORDAVO_UPDATE_ENDPOINT points at it).

The new release is the same program with its version text 0.2.15 replaced by 0.2.16 in the
executable, which is exactly what a version bump changes: the restarted process proves it is the
new release by writing 0.2.16 into its running-version file, and it offers itself no update.

    updater_e2e.py CASE --build-dir E2E_BUILD_DIR --source-dir DIR --screenshots DIR
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from windows_e2e import check, wait_for
from loopback_server import QuietHandler, start_server  # windows_e2e put lib/ on the path

HERE = os.path.dirname(os.path.abspath(__file__))
X11_TOOL = os.path.join(HERE, "lib", "x11_tool.py")
OLD, NEW, OLDER = "0.2.15", "0.2.16", "0.2.14"
PLATFORM = "linux-x86_64-app"
MARKER = "ordavo-bundle"
MARKER_CONTENT = b"com.ordavo.desktop\n"
STEPS = ["unpacking", "unpacked", "synced", "exchanged", "cleaned"]


def tree(root):
    """Every entry below root with its type, mode and content digest (or link target)."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in sorted(dirnames + filenames):
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", oct(st.st_mode & 0o7777))
            else:
                with open(path, "rb") as f:
                    out[rel] = ("file", oct(st.st_mode & 0o7777), hashlib.sha256(f.read()).hexdigest())
    return out


class UpdateServer:
    """The update server: routes a path to bytes, a callable or a special answer; counts hits."""

    def __init__(self, root):
        self.root, self.routes, self.hits = root, {}, []
        server = self

        class Handler(QuietHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                server.hits.append(self.path)
                route = server.routes.get(self.path)
                if route is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if route == "endless":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.end_headers()  # no length: the body ends when the connection does
                    try:
                        self.wfile.write(b'{"version":"0.2.16","notes":"')
                        while True:
                            self.wfile.write(b"x" * 65536)
                    except OSError:
                        return
                if route == "huge":
                    self.send_response(200)
                    self.send_header("Content-Length", str(256 * 1024 * 1024 + 1))
                    self.end_headers()
                    try:
                        self.wfile.write(b"\x1f\x8b")
                        time.sleep(30)  # the client must not wait for the body
                    except OSError:
                        pass
                    return
                body = route if isinstance(route, bytes) else route()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = start_server(Handler)
        self.port = self.httpd.server_address[1]

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def serve_file(self, path, file):
        with open(file, "rb") as f:
            self.routes[path] = f.read()

    def serve_manifest(self, manifest):
        self.routes["/latest.json"] = json.dumps(manifest).encode()


class World:
    """The installed copy, the releases and the update server of one test run."""

    def __init__(self, args, work):
        self.args, self.work = args, work
        self.secret_key = os.path.join(args.build_dir, "update-key.sec")
        self.server = UpdateServer(work)
        self.home = os.path.join(work, "home")
        self.program_log = os.path.join(work, "program.log")
        self.process = None
        # Releases are made from the program as installed (an install may rewrite the executable).
        self.binary = b""
        reference = self.install(os.path.join(work, "reference"))
        with open(os.path.join(reference, "ordavo-desktop"), "rb") as f:
            self.binary = f.read()
        check(self.binary.count(OLD.encode()) >= 1, "the version text is not in the executable")
        self.releases = os.path.join(work, "releases")

    # --- installation
    def install(self, prefix):
        """The program installed into prefix by cmake --install from its build tree."""
        subprocess.run(["cmake", "--install", self.args.build_dir, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        bundle = os.path.join(prefix, "lib", "ordavo-desktop")
        check(os.readlink(os.path.join(prefix, "bin", "ordavo-desktop")) == "../lib/ordavo-desktop/ordavo-desktop",
              "bin/ordavo-desktop is not the relative link to the bundle's executable")
        with open(os.path.join(bundle, MARKER), "rb") as f:
            check(f.read() == MARKER_CONTENT, "the installed marker")
        with open(os.path.join(bundle, "ordavo-desktop"), "rb") as f:
            check(not self.binary or f.read() == self.binary, "the installed executable differs")
        return bundle

    @staticmethod
    def make_bundle(bundle, binary, executable=True, marker=True):
        os.makedirs(bundle)
        os.chmod(bundle, 0o755)
        if executable:
            path = os.path.join(bundle, "ordavo-desktop")
            with open(path, "wb") as f:
                f.write(binary)
            os.chmod(path, 0o755)
        if marker:
            with open(os.path.join(bundle, MARKER), "wb") as f:
                f.write(MARKER_CONTENT)
            os.chmod(os.path.join(bundle, MARKER), 0o644)

    # --- releases
    def cut(self, name, version, *, binary_version=None, platform=PLATFORM, secret_key=None, executable=True):
        """A release cut by the release tool; returns (archive path, base64 signature, bundle)."""
        staging = os.path.join(self.releases, name, "ordavo-desktop")
        binary = self.binary.replace(OLD.encode(), (binary_version or version).encode())
        self.make_bundle(staging, binary, executable=executable)
        out = os.path.join(self.releases, name, "out")
        subprocess.run([sys.executable, os.path.join(self.args.source_dir, "tools", "ordavo-release"),
                        "--install-dir", staging, "--version", version, "--url", self.server.url("/" + name + "/"),
                        "--secret-key", secret_key or self.secret_key, "--out-dir", out, "--platform", platform],
                       check=True, stdout=subprocess.DEVNULL)
        manifest = json.load(open(os.path.join(out, "latest.json")))
        entry = manifest["platforms"][platform]
        archive = os.path.join(out, "ordavo-desktop-%s-%s.tar.gz" % (version, platform))
        self.server.serve_file("/%s/%s" % (name, os.path.basename(archive)), archive)
        return {"url": entry["url"], "signature": entry["signature"], "staging": staging, "archive": archive}

    def offer(self, release, version=NEW, **extra):
        manifest = {"version": version, "platforms": {PLATFORM: {"url": release["url"],
                                                                 "signature": release["signature"]}}}
        manifest.update(extra)
        self.server.serve_manifest(manifest)

    # --- the program
    def env(self, stop_at=None, auto_install=True):
        env = dict(os.environ)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                    "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "XDG_CACHE_HOME": os.path.join(self.home, "cache"), "TMPDIR": os.path.join(self.home, "tmp"),
                    "ORDAVO_UPDATE_ENDPOINT": self.server.url("/latest.json")})
        env.pop("ORDAVO_AUTO_INSTALL", None)
        env.pop("ORDAVO_TEST_STOP_AT_INSTALL_STEP", None)
        if auto_install:
            env["ORDAVO_AUTO_INSTALL"] = "1"
        if stop_at:
            env["ORDAVO_TEST_STOP_AT_INSTALL_STEP"] = stop_at
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(env[key], exist_ok=True)
        return env

    def start(self, program, *extra, umask=0o022, **env_args):
        check(self.process is None, "a program is still running")
        open(self.program_log, "w").close()
        self.log = open(self.program_log, "ab")
        try:
            os.unlink(self.version_file())
        except FileNotFoundError:
            pass
        self.process = subprocess.Popen([program, *extra], env=self.env(**env_args), stdout=self.log,
                                        stderr=self.log, preexec_fn=lambda: os.umask(umask))
        return self.process

    def output(self):
        with open(self.program_log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_output(self, text, timeout=60):
        wait_for(lambda: text in self.output(), timeout, "%r in the output:\n%s" % (text, self.output()[-3000:]))

    def version_file(self):
        return os.path.join(self.home, "tmp", "ordavo-running-version.txt")

    def running_version(self):
        try:
            with open(self.version_file()) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        self.log.close()

    def screenshot(self, name):
        os.makedirs(self.args.screenshots, exist_ok=True)
        path = os.path.join(self.args.screenshots, name + ".png")
        subprocess.run(["import", "-window", "root", path], check=False)
        return path


def leftovers(prefix):
    return sorted(n for n in os.listdir(os.path.join(prefix, "lib")) if n.startswith("ordavo-desktop.update-"))


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


# ---------------------------------------------------------------------------------------- cases

def case_update(world):
    """Installs, restarts from the same path with the same arguments, and runs the new release;
    umask 077 does not leak into the installed modes."""
    prefix = os.path.join(world.work, "prefix")
    bundle = world.install(prefix)
    release = world.cut("new", NEW)
    world.offer(release)
    link = os.path.join(prefix, "bin", "ordavo-desktop")
    process = world.start(link, "--e2e-argument", umask=0o077)
    wait_for(lambda: world.running_version() == OLD, 30, "the installed program to start")
    cmdline = open("/proc/%d/cmdline" % process.pid, "rb").read()
    world.wait_output("[updater] 安装完成，即将重启…", 60)
    wait_for(lambda: world.running_version() == NEW, 30, "the new release to run:\n" + world.output()[-3000:])
    check(world.alive(), "the program is not running after the restart")
    exe = os.readlink("/proc/%d/exe" % process.pid)
    check(exe == os.path.realpath(os.path.join(bundle, "ordavo-desktop")), "running %r" % exe)
    check(open("/proc/%d/cmdline" % process.pid, "rb").read() == cmdline, "the arguments changed")
    expected = tree(release["staging"])
    check(tree(bundle) == expected, "the installed bundle is not the release:\n%r\n%r" % (tree(bundle), expected))
    modes = {v[1] for v in tree(bundle).values()}
    check(modes == {"0o755", "0o644"}, "modes after an update under umask 077: %r" % modes)
    check(oct(os.stat(bundle).st_mode & 0o777) == "0o755", "bundle directory mode")
    check(leftovers(prefix) == [], "left over: %r" % leftovers(prefix))
    # The new release finds nothing newer and stays.
    time.sleep(4)
    check(world.alive() and world.running_version() == NEW, "the new release did not stay")
    check(world.output().count("安装完成") == 1, "installed more than once")
    world.stop()


def case_refusals(world):
    """Each refused update leaves every installed file as it was and the program running."""
    other_key = os.path.join(world.work, "other-key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", other_key + ".pub", "-s", other_key + ".sec"],
                   check=True, stdout=subprocess.DEVNULL)
    good = world.cut("good", NEW)
    cases = [
        ("another key", lambda: world.offer(world.cut("other-key", NEW, secret_key=other_key + ".sec")),
         "[updater] 升级失败: The signature was created with a different key than the one provided", None),
        ("an older genuine release offered as newer", lambda: world.offer(world.cut("older", OLDER)),
         "[updater] 升级失败: The update signature is for version %s, not for the offered %s" % (OLDER, NEW), None),
        ("another platform's archive", lambda: world.offer(world.cut("darwin", NEW, platform="darwin-aarch64-app")),
         "[updater] 升级失败: The update signature is for platform `darwin-aarch64-app`, not for this build", None),
        ("an archive without the executable", lambda: world.offer(world.cut("no-exe", NEW, executable=False)),
         "[updater] 升级失败: The update archive has no executable `ordavo-desktop`", None),
        ("an endless manifest", lambda: world.server.routes.update({"/latest.json": "endless"}),
         "[updater] 启动检查失败: The update manifest is larger than the allowed 1 MiB", None),
        ("a Content-Length above the bound", lambda: (world.server.routes.update({"/huge.tar.gz": "huge"}),
                                                       world.offer({"url": world.server.url("/huge.tar.gz"),
                                                                    "signature": good["signature"]})),
         "[updater] 升级失败: The update archive is larger than the allowed 256 MiB", None),
        ("the executable alone among the user's files", lambda: world.offer(good),
         "[updater] 升级失败: The program is not running from its installed bundle", "loose"),
    ]
    for number, (what, prepare, expected, layout) in enumerate(cases):
        prefix = os.path.join(world.work, "refusal-%d" % number)
        if layout == "loose":
            program_dir = os.path.join(prefix, "home", ".local", "bin")
            os.makedirs(program_dir)
            program = os.path.join(program_dir, "ordavo-desktop")
            with open(program, "wb") as f:
                f.write(world.binary)
            os.chmod(program, 0o755)
            with open(os.path.join(program_dir, "notes.txt"), "w") as f:
                f.write("the user's own file")
        else:
            world.install(prefix)
            program = os.path.join(prefix, "bin", "ordavo-desktop")
        before = tree(prefix)
        prepare()
        started = time.monotonic()
        world.start(program)
        world.wait_output(expected, 60)
        check(time.monotonic() - started < 40, "%s: took %.0fs" % (what, time.monotonic() - started))
        time.sleep(0.5)
        check(world.alive(), "%s: the program ended" % what)
        check(world.running_version() == OLD, "%s: running %r" % (what, world.running_version()))
        check(tree(prefix) == before, "%s: installed files changed" % what)
        world.stop()
        print("refused: %s" % what)


def case_kill_at_every_step(world):
    """A kill -9 at every step of the installation: the bundle is always complete, old or new, and
    the next start leaves no staging directory behind."""
    release = world.cut("new", NEW)
    for step in STEPS:
        prefix = os.path.join(world.work, "kill-" + step)
        bundle = world.install(prefix)
        old_tree = tree(bundle)
        world.offer(release)
        process = world.start(os.path.join(prefix, "bin", "ordavo-desktop"), stop_at=step)
        world.wait_output("[updater] test stop at " + step, 60)
        wait_for(lambda: process_state(process.pid) == "T", 10, "the process to stop at " + step)
        process.send_signal(signal.SIGKILL)
        process.wait()
        world.process = None
        world.log.close()
        swapped = STEPS.index(step) >= STEPS.index("exchanged")
        now = tree(bundle)
        check(now == (tree(release["staging"]) if swapped else old_tree),
              "%s: the bundle is neither complete old nor complete new" % step)
        if step != "cleaned":
            check(len(leftovers(prefix)) == 1, "%s: expected one staging directory, found %r" % (step, leftovers(prefix)))
        # The next start finishes or rolls back; nothing is offered this time.
        world.server.routes.pop("/latest.json")
        world.start(os.path.join(prefix, "bin", "ordavo-desktop"))
        wait_for(lambda: world.running_version() is not None, 30, "the restarted program")
        check(world.running_version() == (NEW if swapped else OLD), "%s: running %r" % (step, world.running_version()))
        check(leftovers(prefix) == [], "%s: left over after the start: %r" % (step, leftovers(prefix)))
        check(tree(bundle) == now, "%s: the start changed the bundle" % step)
        world.stop()
        print("killed at %s: %s bundle, no leftovers" % (step, "new" if swapped else "old"))


def x11_windows(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                            capture_output=True, text=True)
    return result.stdout.split()


def case_forced_dialog(world):
    """The forced dialog: Esc and the close button do not decline it; a quit while it is open ends
    the program at once, with its window state saved."""
    prefix = os.path.join(world.work, "prefix")
    bundle = world.install(prefix)
    before = tree(bundle)
    world.offer(world.cut("new", NEW), min_version=NEW)
    world.start(os.path.join(prefix, "bin", "ordavo-desktop"), auto_install=False)
    dialog = wait_for(lambda: x11_windows("必须更新"), 30, "the forced dialog")[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=False)
    subprocess.run(["xdotool", "key", "--window", dialog, "Escape"], check=True)
    subprocess.run([sys.executable, X11_TOOL, "close", dialog], check=True)
    time.sleep(1.5)
    world.screenshot("forced-dialog-after-esc-and-close")
    check(x11_windows("必须更新") == [dialog], "Esc or the close button declined the forced dialog")
    check("升级失败" not in world.output() and world.alive(), "the program reacted: " + world.output()[-2000:])
    # A quit (SIGTERM, as a session logout sends) with the dialog open.
    world.process.send_signal(signal.SIGTERM)
    status = world.process.wait(timeout=10)
    check(status == 0, "the quit ended with status %r" % status)
    state = os.path.join(world.home, "config", "com.ordavo.desktop", ".window-state.json")
    check(os.path.exists(state), "no window state saved")
    check(tree(bundle) == before, "the bundle changed")
    world.process = None
    world.log.close()


def case_install_mode(world):
    """The administrator step, run directly as root (the machine runs the tests as root; pkexec
    would start exactly this command): it verifies the archive itself and swaps."""
    check(os.geteuid() == 0, "the install mode is tested as root")
    release = world.cut("new", NEW)
    older = world.cut("older", OLDER)
    prefix = os.path.join(world.work, "prefix")
    bundle = world.install(prefix)
    executable = os.path.join(bundle, "ordavo-desktop")
    before = tree(bundle)

    def run(archive, signature_text, version):
        sig = os.path.join(world.work, "update.sig")
        with open(sig, "w") as f:
            f.write(signature_text)
        return subprocess.run([executable, "--install-update", archive, sig, version], capture_output=True,
                              text=True, env={"PATH": "/usr/bin:/bin"}, timeout=60)

    refused = run(older["archive"], older["signature"], NEW)
    check(refused.returncode == 1 and "not for the offered" in refused.stderr, "older release: %r" % (refused,))
    refused = run(release["archive"], older["signature"], NEW)
    check(refused.returncode == 1 and "signature verification failed" in refused.stderr, "mixed: %r" % (refused,))
    check(tree(bundle) == before, "a refused install mode changed the bundle")
    done = run(release["archive"], release["signature"], NEW)
    check(done.returncode == 0, "install mode failed: %r" % (done,))
    check(tree(bundle) == tree(release["staging"]), "the install mode did not install the release")
    owners = {os.lstat(os.path.join(dp, n)).st_uid for dp, dns, fns in os.walk(bundle) for n in dns + fns}
    check(owners == {0} and os.stat(bundle).st_uid == 0, "not root-owned: %r" % owners)
    check(leftovers(prefix) == [], "left over: %r" % leftovers(prefix))
    again = run(release["archive"], release["signature"], NEW)
    check(again.returncode == 1 and "not newer than the running version" in again.stderr, "reinstall: %r" % (again,))


CASES = {"update": case_update, "refusals": case_refusals, "kill_at_every_step": case_kill_at_every_step,
         "forced_dialog": case_forced_dialog, "install_mode": case_install_mode}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ordavo-update-e2e-")
    world = World(args, work)
    try:
        CASES[args.case](world)
    except AssertionError as failure:
        world.screenshot("failed-update-" + args.case)
        print("FAILED %s: %s\n--- program output ---\n%s" % (args.case, failure, world.output()[-4000:]
                                                              if os.path.exists(world.program_log) else ""))
        return 1
    finally:
        try:
            world.stop()
        except Exception:  # already reported
            pass
        shutil.rmtree(work, ignore_errors=True)
    print("%s: ok" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
