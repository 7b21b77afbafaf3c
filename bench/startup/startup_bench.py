#!/usr/bin/env python3
"""Start-up and memory of the client against a bare WebKitGTK shell, measured in one run.

Runs inside scripts/xvfb-session.sh (a private display with a compositor). Both programs point at
the same loopback stand-in for the service. For every pair the two programs run alternately (the
one that goes first changes from pair to pair), each with a home of its own:

  cold     the first start with an empty home: exec -> the splash card's blue on the screen (the
           service holds its page back until then), and, with another empty home, exec -> the
           main window showing the service page (the service answering at once, the splash gone)
  warm     later starts with the home kept (WARM of each per pair): the same two times
  memory   one more later start with the service holding its page back for 8 s: PSS summed over
           the process tree 3-8 s after the exec (start-up), then 20 s after the page was shown
           (steady state)

Each figure is reported as the median over the runs and as the median of the pairwise ratios
(client / bare shell), which is what the goals are judged by.

    startup_bench.py --app A --bare B --probe P --pages DIR --cert PEM --key PEM --port N
                     [--pairs 5] [--warm 2] [--deb FILE]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e", "lib"))
from loopback_server import QuietHandler, start_server  # noqa: E402

SCREEN = (1600, 1000)
# Left of the card's centre on the centre row: the card's blue, and the main window's page once
# the splash is gone.
PROBE = (SCREEN[0] // 2 - 170, SCREEN[1] // 2)
PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>login</title></head>
<body style="margin:0;background:#18b048;height:100vh"></body></html>"""
HOLD_SECONDS = 8
STEADY_SECONDS = 20


class Service:
    """The loopback stand-in for the service: the login page, at once or once released."""

    def __init__(self, port, cert, key):
        self.released = threading.Event()
        self.released.set()
        service = self

        class Handler(QuietHandler):
            def do_GET(self):
                service.released.wait(60)
                self.reply(200, PAGE, no_store=True)

        self.server = start_server(Handler, port=port, cert=cert, key=key)


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree_pss(root):
    """PSS of every process of the tree in MB: [(name, MB)]."""
    found = []
    for pid in descendants(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                kib = sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            continue
        found.append((name, kib / 1024.0))
    return found


def tree_pss_mb(root):
    return sum(mb for _, mb in tree_pss(root))


class Run:
    """One start of a program under the screen probe."""

    def __init__(self, probe, command, home):
        env = dict(os.environ)
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                    "TMPDIR": os.path.join(home, "tmp")})
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(env[key], exist_ok=True)
        self.log = open(os.path.join(home, "program.log"), "ab")
        self.started = time.monotonic()
        self.process = subprocess.Popen([probe, str(PROBE[0]), str(PROBE[1]), "--"] + command, env=env,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.pid = int(self.expect("pid"))

    def expect(self, word):
        line = self.process.stdout.readline().split()
        if not line or line[0] != word:
            shot = os.path.join(tempfile.gettempdir(), "startup-bench-failure.png")
            subprocess.run(["import", "-window", "root", shot])
            with open(self.log.name, errors="replace") as f:
                log = f.read()[-3000:]
            raise RuntimeError("expected %r from the probe, got %r (screen in %s)\n%s" % (word, line, shot, log))
        return line[1]

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()
        time.sleep(0.5)  # let the engine's helper processes go before the next start


def first_pixel(probe, command, home, service):
    """exec -> the card on the screen. The service holds its page back until then: a loopback
    service can answer before the splash has painted, and the splash would never show."""
    service.released.clear()
    run = Run(probe, command, home)
    try:
        card = float(run.expect("card"))
        service.released.set()
        run.expect("page")
        time.sleep(1.0)  # the client keeps a picture of its splash once shown: let it be written
        return card
    finally:
        service.released.set()
        run.stop()


def page_shown(probe, command, home):
    """exec -> the main window showing the service page, the service answering at once."""
    run = Run(probe, command, home)
    try:
        while True:
            line = run.process.stdout.readline().split()
            if line and line[0] == "page":
                return float(line[1])
            if not line or line[0] != "card":
                raise RuntimeError("the page did not show: %r" % line)
    finally:
        run.stop()


def memory_start(probe, command, home, service):
    service.released.clear()
    threading.Timer(HOLD_SECONDS, service.released.set).start()
    run = Run(probe, command, home)
    try:
        run.expect("card")
        samples = []
        while time.monotonic() - run.started < HOLD_SECONDS:
            if time.monotonic() - run.started >= 3:
                samples.append(tree_pss_mb(run.pid))
            time.sleep(0.5)
        run.expect("page")
        time.sleep(STEADY_SECONDS)
        steady = statistics.median(tree_pss_mb(run.pid) for _ in range(3))
        print("    steady: " + ", ".join("%s %.0f" % entry for entry in tree_pss(run.pid)), file=sys.stderr)
        return statistics.mean(samples), steady
    finally:
        service.released.set()
        run.stop()


def stripped_size_mb(path):
    with tempfile.NamedTemporaryFile() as copy:
        subprocess.run(["strip", "-o", copy.name, path], check=True)
        return os.path.getsize(copy.name) / 1e6


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    for name in ("app", "bare", "probe", "pages", "cert", "key"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--warm", type=int, default=2)
    parser.add_argument("--deb")
    args = parser.parse_args()

    service = Service(args.port, args.cert, args.key)
    url = "https://%s/new-web/userlogin" % os.environ.get("ORDAVO_BENCH_SERVICE_HOST", "")
    programs = {"client": [args.app], "bare": [args.bare, url, args.pages, args.cert]}
    figures = {}  # (figure, program) -> [values], one per run, in pair order

    def record(figure, program, value):
        figures.setdefault((figure, program), []).append(value)
        print("  %-8s %-22s %8.3f" % (program, figure, value), file=sys.stderr, flush=True)

    work = tempfile.mkdtemp(prefix="ordavo-startup-bench-")
    try:
        for pair in range(args.pairs):
            order = ["client", "bare"] if pair % 2 == 0 else ["bare", "client"]
            print("pair %d (%s first)" % (pair + 1, order[0]), file=sys.stderr, flush=True)
            homes = {p: os.path.join(work, "%s-%d" % (p, pair)) for p in order}
            for p in order:
                record("first pixel, cold", p, first_pixel(args.probe, programs[p], homes[p], service))
            for p in order:
                fresh = homes[p] + "-page"
                record("page shown, cold", p, page_shown(args.probe, programs[p], fresh))
                shutil.rmtree(fresh, ignore_errors=True)
            for _ in range(args.warm):
                for p in order:
                    record("first pixel, warm", p, first_pixel(args.probe, programs[p], homes[p], service))
                for p in order:
                    record("page shown, warm", p, page_shown(args.probe, programs[p], homes[p]))
            for p in order:
                startup, steady = memory_start(args.probe, programs[p], homes[p], service)
                record("PSS start-up (MB)", p, startup)
                record("PSS steady (MB)", p, steady)
            for p in order:
                shutil.rmtree(homes[p], ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    rows = [("exec -> first splash pixel, first start (s)", "first pixel, cold"),
            ("exec -> first splash pixel, later starts (s)", "first pixel, warm"),
            ("exec -> main window with the service page, first start (s)", "page shown, cold"),
            ("exec -> main window with the service page, later starts (s)", "page shown, warm"),
            ("PSS of the process tree, start-up, 3-8 s (MB)", "PSS start-up (MB)"),
            ("PSS of the process tree, steady, page shown + 20 s (MB)", "PSS steady (MB)")]
    print("| figure (medians; %d pairs, %d later starts per pair) | client | bare shell | ratio (median of pairs) |"
          % (args.pairs, args.warm))
    print("|---|---|---|---|")
    for title, key in rows:
        ours, bare = figures[(key, "client")], figures[(key, "bare")]
        ratios = [a / b for a, b in zip(ours, bare) if b > 0]
        print("| %s | %.3f | %.3f | %.2f (%.2f-%.2f) |" % (title, median(ours), median(bare), median(ratios),
                                                           min(ratios), max(ratios)))
    print("| stripped executable (MB) | %.2f | %.2f | |" % (stripped_size_mb(args.app), stripped_size_mb(args.bare)))
    deb = "%.2f" % (os.path.getsize(args.deb) / 1e6) if args.deb else "n/a (no .deb built)"
    print("| .deb (MB) | %s | | |" % deb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
