#!/usr/bin/env python3
"""End-to-end tests of the splash and main windows with the real program under Xvfb.

Runs inside scripts/xvfb-session.sh (a display, a compositor, a session bus). The program is the
test build made by build-test-app.sh: its service host is app.ordavo-test.localhost on a fixed
loopback port, served here over https with the build's throwaway certificate. Windows are found
with xdotool by title and told apart by size (splash 500x384, main 1280x800).

    windows_e2e.py CASE --app PATH --cert PEM --key PEM --port N --screenshots DIR
    windows_e2e.py serve --cert PEM --key PEM --port N      (the service alone, until SIGTERM)
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from loopback_server import QuietHandler, start_server, stop_server  # noqa: E402
from x11_tool import ScreenPixels  # noqa: E402

TITLE = "Ordavo智能升学"
SCREEN = (1600, 1000)
SPLASH = (500, 384)
MAIN = (1280, 800)
VERSION = "0.2.15"

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>登录</title>
<style>
 body { margin: 0; font: 28px sans-serif; background: #e8f1fb; }
 #foreign { position: fixed; inset: 0; display: flex; align-items: center; justify-content: center;
            color: #0a4; text-decoration: none; }
</style></head>
<body>
<a id="foreign" href="http://foreign.example/landing?from=login" target="_blank">测试服务登录页 (点击打开外部链接)</a>
<script>
 var pageId = Math.random().toString(36).slice(2);
 function ping() { fetch("/ping?page=login&id=" + pageId).catch(function () {}); }
 ping(); setInterval(ping, 500);
 if (MODE === "login") {
   // The service's own log-in: the token in localStorage, the session flag in sessionStorage.
   localStorage.setItem("token", "tok-e2e");
   sessionStorage.setItem("isLogin", "1");
   sessionStorage.setItem("user", "张三");
   var saved = setInterval(function () {
     var mirror = localStorage.getItem("__afSessionMirror") || "";
     if (mirror.indexOf("isLogin") >= 0 && localStorage.getItem("__afLastActive")) {
       clearInterval(saved);
       fetch("/saved").catch(function () {});
     }
   }, 200);
 }
</script></body></html>"""

WELCOME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>欢迎</title></head>
<body style="margin:0;font:28px sans-serif;background:#fdf3e1;display:flex;align-items:center;justify-content:center;height:100vh">
<div>欢迎回来</div>
<script>
 var q = "page=welcome&user=" + encodeURIComponent(sessionStorage.getItem("user") || "");
 fetch("/ping?" + q).catch(function () {});
</script></body></html>"""


FRAMES_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>框架</title></head>
<body style="margin:0;font:24px sans-serif;background:#eef6ee">
<div id="text">带框架的服务页</div>
<iframe id="web" src="FOREIGN/frame.html" width="400" height="150"></iframe>
<iframe id="own" src="/new-web/frame-part" width="200" height="100"></iframe>
<iframe id="custom" src="weixin://dl/business/?t=e2e" width="200" height="100"></iframe>
<script>
 // A refused frame stays on its empty document, which the page may read (same origin).
 setTimeout(function () {
   var href = "unreadable";
   try { href = document.getElementById("custom").contentWindow.location.href; } catch (e) {}
   fetch("/ping?page=frames&custom=" + encodeURIComponent(href)).catch(function () {});
 }, 3000);
</script></body></html>"""

FRAME_PART = """<!DOCTYPE html><html><body style="background:#fff">服务的框架</body></html>"""

FOREIGN_FRAME = """<!DOCTYPE html><html><body style="background:#ffd">外部框架
<script>fetch("/frame-script-ran").catch(function () {});</script></body></html>"""

SCRIPT_LOCATION_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>脚本</title>
<style>
 body { margin: 0; font: 28px sans-serif; background: #f6eef6; }
 #foreign { position: fixed; inset: 0; display: flex; align-items: center; justify-content: center; }
</style></head>
<body>
<a id="foreign" href="FOREIGN/clicked">点击打开外部页面</a>
<script>
 var pageId = Math.random().toString(36).slice(2);
 setInterval(function () { fetch("/ping?page=script&id=" + pageId).catch(function () {}); }, 500);
 // Ten foreign addresses in a row, without any click.
 var n = 0;
 var timer = setInterval(function () {
   n += 1;
   location.href = "FOREIGN/scripted?n=" + n;
   if (n === 10) {
     clearInterval(timer);
     setTimeout(function () { fetch("/ping?page=scripted-done&id=" + pageId).catch(function () {}); }, 1500);
   }
 }, 300);
</script></body></html>"""


class ForeignSite:
    """Another web site on loopback (https on a free port, under a name the test build's
    certificate also names): what a frame or a link of the service points at. Records every
    request path."""

    def __init__(self, cert, key):
        self.cert, self.key = cert, key
        self.paths = []
        self.lock = threading.Lock()
        self.server = None

    def start(self):
        site = self

        class Handler(QuietHandler):
            def do_GET(self):
                with site.lock:
                    site.paths.append(self.path)
                self.reply(200, FOREIGN_FRAME if self.path.startswith("/frame.html") else "<p>foreign</p>")

        self.server = start_server(Handler, cert=self.cert, key=self.key)
        return self

    @property
    def origin(self):
        # Any *.localhost name reaches loopback; this one is no service domain. Over https, as a
        # secure service page may not frame plain http.
        return "https://frames.e2e-other.localhost:%d" % self.server.server_address[1]

    def hits(self, prefix):
        with self.lock:
            return [p for p in self.paths if p.startswith(prefix)]

    def stop(self):
        if self.server:
            stop_server(self.server)
            self.server = None


class Service:
    """The test service: an https server on 127.0.0.1 that records every request."""

    def __init__(self, port, cert, key, mode="plain", login_delay=0.0, foreign=None):
        self.port, self.cert, self.key = port, cert, key
        self.mode, self.login_delay = mode, login_delay
        self.foreign = foreign  # a ForeignSite, for the frames and script pages
        self.login_release = None  # an Event: the login page waits for it when set
        self.requests = []  # (time, path, query, headers)
        self.lock = threading.Lock()
        self.server = None

    def start(self):
        service = self

        class Handler(QuietHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                with service.lock:
                    service.requests.append((time.monotonic(), url.path, url.query, dict(self.headers)))
                if url.path == "/new-web/userlogin":
                    time.sleep(service.login_delay)
                    if service.login_release is not None:
                        service.login_release.wait(60)
                    self.reply(200, service.login_page())
                elif url.path == "/new-web/frame-part":
                    self.reply(200, FRAME_PART)
                elif url.path == "/new-web/welcome/page":
                    self.reply(200, WELCOME_PAGE)
                elif url.path in ("/ping", "/saved"):
                    self.reply(204, "")
                else:
                    self.reply(404, "")

            def reply(self, status, body):
                super().reply(status, body, no_store=True)

        self.server = start_server(Handler, port=self.port, cert=self.cert, key=self.key)
        return self

    def login_page(self):
        if self.mode == "frames":
            return FRAMES_PAGE.replace("FOREIGN", self.foreign.origin)
        if self.mode == "script_location":
            return SCRIPT_LOCATION_PAGE.replace("FOREIGN", self.foreign.origin)
        return LOGIN_PAGE.replace("MODE", json.dumps(self.mode))

    def stop(self):
        if self.server:
            stop_server(self.server)
            self.server = None

    def hits(self, path):
        with self.lock:
            return [r for r in self.requests if r[1] == path]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out after %ss waiting for %s" % (timeout, what() if callable(what) else what))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else ""


def windows(visible_only):
    """Every window of the program with that title: {id: (x, y, width, height)}."""
    args = ["search"] + (["--onlyvisible"] if visible_only else []) + ["--name", "^" + TITLE + "$"]
    found = {}
    for wid in xdotool(*args).split():
        geometry = dict(
            line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split() if "=" in line)
        if "WIDTH" in geometry:
            found[wid] = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
    return found


def visible(size):
    """The geometry of the visible window of that size, or None."""
    for geometry in windows(True).values():
        if geometry[2:] == size:
            return geometry
    return None


class Program:
    def __init__(self, app, home, screenshots):
        self.app, self.home, self.screenshots = app, home, screenshots
        self.process = None
        self.log = None
        self.extra_env = {}

    def env(self):
        env = dict(os.environ)
        env.update(self.extra_env)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "TMPDIR": os.path.join(self.home, "tmp"),
        })
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(env[key], exist_ok=True)
        return env

    def start(self):
        self.log = open(os.path.join(self.home, "program.log"), "ab")
        self.process = subprocess.Popen([self.app], env=self.env(), stdout=self.log, stderr=self.log)
        self.started = time.monotonic()
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        wait_for(lambda: not windows(False), 10, "the program's windows to go")

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def screenshot(self, name):
        path = os.path.join(self.screenshots, name + ".png")
        subprocess.run(["import", "-window", "root", path], check=True)
        return path


def screen_region_digest(geometry):
    """A digest of what the screen shows inside the window's rectangle."""
    x, y, w, h = geometry
    data = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"],
                          capture_output=True, check=True).stdout
    return hashlib.sha256(data).hexdigest()


def pixel(x, y):
    """The screen's colour at (x, y) as (r, g, b)."""
    data = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout
    return tuple(data[:3])


def shows_splash_card(geometry):
    """The splash card is blue: true once it is painted on top (left of its centred title)."""
    r, g, b = pixel(geometry[0] + 80, geometry[1] + geometry[3] // 2)
    return b > r + 60


def expect_main_forward(program):
    """The splash goes and the main window stays: the switch after a finished service page."""
    wait_for(lambda: visible(SPLASH) is None, 30, "the splash to be hidden")
    main = wait_for(lambda: visible(MAIN), 10, "the main window")
    check(program.alive(), "the program ended")
    return main


# ---------------------------------------------------------------------------------------- cases

def case_startup(program, args):
    service = Service(args.port, args.cert, args.key)
    service.login_release = threading.Event()  # the login page is held back until released
    service.start()
    try:
        program.start()
        splash = wait_for(lambda: visible(SPLASH), 20, "the splash")
        expected = ((SCREEN[0] - SPLASH[0]) // 2, (SCREEN[1] - SPLASH[1]) // 2)
        check(splash[:2] == expected, "splash at %s, expected centred at %s" % (splash[:2], expected))
        wait_for(lambda: service.hits("/new-web/userlogin"), 30, "the login page request")
        wait_for(lambda: shows_splash_card(splash), 30,
                 lambda: "the splash card on top (pixel %s, windows %s)" % (
                     pixel(splash[0] + 80, splash[1] + splash[3] // 2), windows(True)))
        program.screenshot("startup-splash")
        check(visible(SPLASH) is not None, "the splash went before the login page was sent")
        wait_for(lambda: web_processes(program) == 2, 20, lambda: "web processes: %d" % web_processes(program))
        service.login_release.set()
        main = expect_main_forward(program)
        # The hidden splash keeps no web process of its own.
        wait_for(lambda: web_processes(program) == 1, 20, lambda: "web processes: %d" % web_processes(program))
        agent = service.hits("/new-web/userlogin")[0][3].get("User-Agent", "")
        check(agent.endswith("Ordavo-Desktop/" + VERSION) and "Chrome/130.0.0.0" in agent,
              "unexpected user agent %r" % agent)
        check(main[2:] == MAIN, "main window of size %s" % (main[2:],))
        time.sleep(1.0)  # for the screenshot only: let the page paint
        program.screenshot("startup-main")
    finally:
        if service.login_release is not None:
            service.login_release.set()
        program.stop()
        service.stop()


def case_error_page(program, args):
    # Nothing listens on the service port: every load fails at once.
    program.start()
    wait_for(lambda: visible(SPLASH), 20, "the splash")
    wait_for(lambda: visible(SPLASH) is None, 90, "the watchdog to give up")
    elapsed = time.monotonic() - program.started
    check(elapsed >= 44, "the error page came after %.1fs, before three intervals" % elapsed)
    check(elapsed <= 60, "the error page came only after %.1fs" % elapsed)
    main = wait_for(lambda: visible(MAIN), 10, "the main window with the error page")
    time.sleep(1.5)  # let the page paint before the first look
    program.screenshot("error-page")
    first = screen_region_digest(main)
    # The countdown changes the page every second.
    wait_for(lambda: screen_region_digest(main) != first, 5, "the countdown to move")
    program.screenshot("error-page-later")

    # The error page repeats its navigation every second while it is still shown; a service that
    # takes 3 s for each page is reached all the same.
    service = Service(args.port, args.cert, args.key, login_delay=3.0).start()
    samples = []  # (time, splash visible, its card on the screen), taken until the main window is back
    sampling = threading.Event()
    screen = ScreenPixels()
    point = ((SCREEN[0] - SPLASH[0]) // 2 + 80, (SCREEN[1] - SPLASH[1]) // 2 + SPLASH[1] // 2)

    def sample():
        while not sampling.is_set():
            r, g, b = screen.rgb(*point)
            samples.append((time.monotonic(), visible(SPLASH) is not None, b > r + 60))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    try:
        wait_for(lambda: service.hits("/new-web/userlogin"), 40, "the error page's return to the service")
        returned = service.hits("/new-web/userlogin")[0][0]
        expect_main_forward(program)
        sampling.set()
        sampler.join()
        check(any(shown for t, shown, _ in samples if t >= returned - 0.5),
              "the splash did not come back while the service loaded")
        # Its web view was released while it was hidden; the kept picture shows the card at once.
        check(any(shown and card for t, shown, card in samples if t >= returned - 0.5),
              "the splash came back without its card")
        time.sleep(1.0)  # for the screenshot only: let the page paint
        program.screenshot("error-page-returned")
    finally:
        sampling.set()
        screen.close()
        program.stop()
        service.stop()


def case_session(program, args):
    service = Service(args.port, args.cert, args.key, mode="login").start()
    try:
        program.start()
        expect_main_forward(program)
        wait_for(lambda: service.hits("/saved"), 20, "the session to be mirrored")
        program.stop()
        check(not service.hits("/new-web/welcome/page"), "the welcome page came before the restart")

        program.start()
        wait_for(lambda: service.hits("/new-web/welcome/page"), 30, "the redirect to the welcome page")
        pings = wait_for(lambda: [r for r in service.hits("/ping") if "page=welcome" in r[2]], 20,
                         "the welcome page to report its session")
        query = urllib.parse.parse_qs(pings[0][2])
        check(query.get("user") == ["张三"], "restored session entry: %r" % query.get("user"))
        expect_main_forward(program)
        time.sleep(1.0)
        program.screenshot("session-welcome")
    finally:
        program.stop()
        service.stop()


def register_fake_browser(home):
    """A fake system browser that writes every address it is given to a file."""
    record = os.path.join(home, "opened.txt")
    script = os.path.join(home, "fake-browser.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record)
    os.chmod(script, 0o755)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                "x-scheme-handler/https=fake-browser.desktop\n")
    return record


def case_foreign_link(program, args):
    record = register_fake_browser(program.home)
    service = Service(args.port, args.cert, args.key).start()
    try:
        program.start()
        main = main_after_first_page(program)
        page_ids = lambda: {urllib.parse.parse_qs(r[2]).get("id", [""])[0] for r in service.hits("/ping")}
        wait_for(page_ids, 10, "the login page to ping")
        before = page_ids()
        logins = len(service.hits("/new-web/userlogin"))
        # The always-on-top splash sits over the window's centre until the page has finished.
        wait_for(lambda: visible(SPLASH) is None, 20, "the splash to be hidden")
        x, y, w, h = main
        xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        xdotool("click", "1")
        opened = wait_for(lambda: os.path.exists(record) and open(record).read().split(), 15,
                          "the system browser to be asked")
        check(opened == ["http://foreign.example/landing?from=login"], "opened %r" % opened)
        # The window stays on its page: the same page keeps pinging and nothing reloaded it.
        count = len(service.hits("/ping"))
        wait_for(lambda: len(service.hits("/ping")) >= count + 3, 10, "the page to go on pinging")
        check(page_ids() == before, "the page was replaced: %r then %r" % (before, page_ids()))
        check(len(service.hits("/new-web/userlogin")) == logins, "the login page was loaded again")
        check(visible(MAIN) == main, "the main window moved or went")
        program.screenshot("foreign-link")
    finally:
        program.stop()
        service.stop()


def state_file(program):
    return os.path.join(program.home, "config", "com.ordavo.desktop", ".window-state.json")


def press(window_geometry, keys):
    """Gives the window at that geometry the keyboard and types a shortcut into it."""
    for wid, geometry in windows(True).items():
        if geometry == window_geometry:
            xdotool("windowfocus", "--sync", wid)
            xdotool("key", "--clearmodifiers", keys)
            return
    raise AssertionError("no visible window at %s" % (window_geometry,))


def saved_main(program):
    with open(state_file(program)) as f:
        text = f.read()
    saved = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    labels = [label for label, _ in saved]
    check(labels == ["main"], "saved windows %r" % labels)
    fields = saved[0][1]
    check([k for k, _ in fields] == ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
                                     "decorated", "fullscreen"], "fields %r" % fields)
    check(text.startswith('{\n  "main": {\n    "width": '), "not the two-space form: %r" % text[:40])
    return dict(fields)


def main_after_first_page(program):
    """The main window once the first service page has finished (not only shown at creation)."""
    wait_for(lambda: visible(SPLASH), 20, "the splash")
    return expect_main_forward(program)


def case_quit_and_state(program, args):
    service = Service(args.port, args.cert, args.key).start()
    try:
        # Closing the main window hides it; the process keeps running; a quit signal saves it hidden.
        program.start()
        main = main_after_first_page(program)
        with open(os.path.join(program.home, "tmp", "ordavo-running-version.txt")) as f:
            check(f.read() == VERSION, "marker file")
        press(main, "ctrl+w")
        wait_for(lambda: visible(MAIN) is None, 10, "the main window to hide")
        time.sleep(0.5)
        check(program.alive(), "closing the main window ended the program")
        program.process.send_signal(signal.SIGTERM)
        check(program.process.wait(timeout=15) == 0, "SIGTERM did not quit with status 0")
        program.stop()
        check(saved_main(program)["visible"] is False,
              "hidden main saved as visible: " + open(state_file(program)).read())

        # The menu's quit saves it visible.
        program.start()
        main = main_after_first_page(program)
        press(main, "ctrl+q")
        check(program.process.wait(timeout=15) == 0, "the menu's quit did not end the program with status 0")
        program.stop()
        state = saved_main(program)
        check(state["visible"] is True and state["width"] == MAIN[0], "state after the menu's quit: %r" % state)

        # A broken state file is ignored without a word.
        with open(state_file(program), "w") as f:
            f.write('{"main": {"width": 10}}')
        program.start()
        main_after_first_page(program)
        program.stop()
        check(saved_main(program)["width"] == MAIN[0], "the broken file was not replaced")
    finally:
        program.stop()
        service.stop()


# ------------------------------------------------------------------ the splash picture

PICTURE_MAGIC = b"ORDAVO-SPLASH\n"
RED = 0xFFE01010  # opaque; a colour the splash page never paints


def picture_path(program):
    return os.path.join(program.home, "config", "com.ordavo.desktop", "splash-snapshot.bin")


def read_picture(path):
    """The kept picture of the splash card: its header fields and its pixels."""
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(PICTURE_MAGIC), "not a splash picture")
    at = len(PICTURE_MAGIC)
    form, size = struct.unpack_from("<II", data, at)
    at += 8
    identity = data[at:at + size].decode()
    at += size
    milli, width, height, crc = struct.unpack_from("<IIII", data, at)
    pixels = data[at + 16:]
    check(form == 1 and len(pixels) == width * height * 4 and zlib.crc32(pixels) == crc,
          "a malformed picture (format %d, %d bytes for %dx%d)" % (form, len(pixels), width, height))
    return {"identity": identity, "scale": milli / 1000, "width": width, "height": height, "pixels": pixels}


def write_picture(path, identity, scale, width, height, pixels, crc=None):
    header = PICTURE_MAGIC + struct.pack("<II", 1, len(identity)) + identity.encode()
    header += struct.pack("<IIII", round(scale * 1000), width, height, zlib.crc32(pixels) if crc is None else crc)
    with open(path, "wb") as f:
        f.write(header + pixels)


def argb(picture, x, y):
    value = struct.unpack_from("<I", picture["pixels"], 4 * (y * picture["width"] + x))[0]
    return (value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def check_card_picture(picture, scale):
    check(picture["identity"].startswith(VERSION + " "), "picture of %r" % picture["identity"])
    check((picture["scale"], picture["width"], picture["height"]) == (scale, 500 * scale, 384 * scale),
          "picture at %s, %dx%d" % (picture["scale"], picture["width"], picture["height"]))
    a, r, g, b = argb(picture, 80 * scale, 192 * scale)
    check(a == 255 and b > r + 60, "no card in the picture: %s" % ((a, r, g, b),))
    check(argb(picture, 2 * scale, 2 * scale)[0] < 128, "the corner outside the card is not see-through")
    # The loading track lies between the logo and the text; its sweeping segment (white) must be
    # out of sight in the picture: the page's animation starts there, so the hand-over is seamless.
    track = white = 0
    for y in range(235 * scale, 275 * scale):
        for x in range(140 * scale, 360 * scale):
            a, r, g, b = argb(picture, x, y)
            white += min(r, g, b) > 235
            track += 45 < r < 200 and b > 180  # the track: 25% white over the card's blue
    check(track > 100 * scale, "no loading track in the picture")
    check(white == 0, "the picture caught the sweeping segment (%d white pixels)" % white)


def first_colours(screen, point, timeout=30):
    """Samples the screen at the point until the page's card (blue) is there: whether the red
    picture showed before it, whether the card's logo was there in that first frame (a line
    through the logo has white in it), and whether the loading bar's segment was already far
    along its track then."""
    red = False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r, g, b = screen.rgb(*point)
        if r > 180 and g < 80 and b < 80:
            red = True
        elif b > r + 60:
            logo = screen.row(point[0] + 40, point[1] - 82, 260)
            # The right part of the loading track: the sweeping segment reaches it only after
            # half a second of the page's animation.
            track = [c for dy in (59, 61, 63) for c in screen.row(point[0] + 150, point[1] + dy, 120)]
            return red, any(min(c) > 230 for c in logo), any(min(c) > 230 for c in track)
        time.sleep(0.003)
    raise AssertionError("the splash card never showed at %s" % (point,))


def case_splash_picture(program, args):
    """The first start shows the page and keeps a picture of the card; a later start shows the
    kept picture natively until the page has painted; a picture of another build, a damaged one or
    one of another scale factor is never shown, and is replaced."""
    service = Service(args.port, args.cert, args.key)
    service.login_release = threading.Event()  # the splash stays up: the login page never comes
    service.start()
    screen = ScreenPixels()
    point = ((SCREEN[0] - SPLASH[0]) // 2 + 80, (SCREEN[1] - SPLASH[1]) // 2 + SPLASH[1] // 2)
    path = picture_path(program)
    try:
        program.start()
        wait_for(lambda: os.path.exists(path), 30, "the picture of the card")
        program.stop()
        picture = read_picture(path)
        check_card_picture(picture, 1)
        identity = picture["identity"]
        red = struct.pack("<I", RED) * (500 * 384)

        write_picture(path, identity, 1, 500, 384, red)
        program.start()
        red_first, with_logo, swept = first_colours(screen, point)
        check(red_first, "the kept picture was not shown before the page")
        check(with_logo, "the page took over from the picture before it had painted its logo")
        check(not swept, "the page took over from the picture with its animation already under way")
        program.screenshot("splash-picture-handed-over")
        program.stop()
        check(read_picture(path)["pixels"] == red, "a picture that was shown was taken again")

        damaged = bytearray(red)
        damaged[4 * (500 * 200 + 250)] ^= 1
        wrong = [("another build", identity.replace(VERSION + " ", "0.2.14 "), red, None),
                 ("damaged", identity, bytes(damaged), zlib.crc32(red))]
        for what, other, pixels, crc in wrong:
            write_picture(path, other, 1, 500, 384, pixels, crc)
            program.start()
            check(not first_colours(screen, point)[0], "a picture of %s was shown" % what)
            wait_for(lambda: read_picture_or_none(path, identity), 30, "a new picture after the %s one" % what)
            program.stop()
            check_card_picture(read_picture(path), 1)

        # Another scale factor: the picture of scale 1 is not shown, and one of scale 2 is kept.
        write_picture(path, identity, 1, 500, 384, red)
        program.extra_env = {"GDK_SCALE": "2"}
        program.start()
        splash2 = ((SCREEN[0] - 2 * SPLASH[0]) // 2, (SCREEN[1] - 2 * SPLASH[1]) // 2)
        check(not first_colours(screen, (splash2[0] + 160, splash2[1] + SPLASH[1]))[0],
              "a picture of scale 1 was shown at scale 2")
        wait_for(lambda: read_picture_or_none(path, identity, 2), 30, "a picture at scale 2")
        program.stop()
        check_card_picture(read_picture(path), 2)
    finally:
        program.extra_env = {}
        service.login_release.set()
        program.stop()
        service.stop()
        screen.close()


def read_picture_or_none(path, identity, scale=1):
    """The picture when it is a whole one of that identity and scale (it is replaced whole)."""
    try:
        picture = read_picture(path)
    except (AssertionError, OSError, struct.error, UnicodeDecodeError):
        return None
    return picture if picture["identity"] == identity and picture["scale"] == scale else None


def web_processes(program):
    """How many web processes the program has."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except (OSError, IndexError):
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), name))
    count, todo = 0, [program.process.pid]
    while todo:
        for pid, name in children.get(todo.pop(), []):
            count += name.startswith("WebKitWebProces")
            todo.append(pid)
    return count


HERE = os.path.dirname(os.path.abspath(__file__))
X11_TOOL = os.path.join(HERE, "lib", "x11_tool.py")
INSTALL_DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "scripts", "install-desktop-entry.sh")


def register_link_handler(program):
    """The program as the desktop's handler of ordavo: links, through a wrapper that records the
    exit status and arguments of every launch."""
    record = os.path.join(program.home, "launches.txt")
    wrapper = os.path.join(program.home, "bin", "ordavo-desktop")
    os.makedirs(os.path.dirname(wrapper), exist_ok=True)
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\n"%s" "$@"\necho "$? $*" >> "%s"\n' % (program.app, record))
    os.chmod(wrapper, 0o755)
    subprocess.run([INSTALL_DESKTOP_ENTRY, wrapper], env=program.env(), check=True, capture_output=True)
    return record


def main_window_id():
    for wid, geometry in windows(True).items():
        if geometry[2:] == MAIN:
            return wid
    return None


def hide_by_closing(program, wid):
    subprocess.run([sys.executable, X11_TOOL, "close", wid], check=True)
    wait_for(lambda: visible(MAIN) is None, 10, "closing to hide the main window")
    check(program.alive(), "closing the main window ended the program")


def case_deep_link(program, args):
    """An ordavo: link opened through the desktop's URL handler, and a second launch, bring the
    hidden main window back to the front and leave its page where it is."""
    service = Service(args.port, args.cert, args.key).start()
    record = register_link_handler(program)
    try:
        program.start()
        main = main_after_first_page(program)
        wid = main_window_id()
        page_ids = lambda: {urllib.parse.parse_qs(r[2]).get("id", [""])[0] for r in service.hits("/ping")}
        wait_for(page_ids, 10, "the login page to ping")
        before = page_ids()
        logins = len(service.hits("/new-web/userlogin"))

        def expect_in_front_on_the_same_page(what):
            wait_for(lambda: visible(MAIN) == main, 10, "the main window back after " + what)
            wait_for(lambda: xdotool("getwindowfocus").strip() == wid, 10, "the main window focused after " + what)
            count = len(service.hits("/ping"))
            wait_for(lambda: len(service.hits("/ping")) >= count + 3, 10, "the page to go on pinging")
            check(page_ids() == before, "%s replaced the page: %r then %r" % (what, before, page_ids()))
            check(len(service.hits("/new-web/userlogin")) == logins, what + " loaded the login page again")

        hide_by_closing(program, wid)
        subprocess.run(["xdg-open", "ordavo://open/e2e?x=1"], env=program.env(), check=True, timeout=30)
        launches = wait_for(lambda: os.path.exists(record) and open(record).read().splitlines(), 20,
                            "the link's launch to end")
        check(launches == ["0 ordavo://open/e2e?x=1"], "launches: %r" % launches)
        expect_in_front_on_the_same_page("the link")
        time.sleep(1.0)  # for the screenshot only: let the page paint
        program.screenshot("deep-link")

        hide_by_closing(program, wid)
        second = subprocess.run([program.app], env=program.env(), capture_output=True, timeout=30)
        check(second.returncode == 0, "the second launch exited with %d" % second.returncode)
        expect_in_front_on_the_same_page("a second launch")
    finally:
        program.stop()
        service.stop()


def splash_runs(samples):
    """The lengths in seconds of the stretches in which the splash was up, from (time, up) samples."""
    runs, began = [], None
    for t, up in samples:
        if up and began is None:
            began = t
        elif not up and began is not None:
            runs.append(t - began)
            began = None
    if began is not None:
        runs.append(samples[-1][0] - began)
    return runs


def case_outage(program, args):
    """The service is down for three minutes, then comes back answering each page after 3 s."""
    program.start()
    wait_for(lambda: visible(SPLASH), 20, "the splash")
    samples = []  # (time, splash up, main window up)
    shots = 0
    while time.monotonic() - program.started < 180:
        check(program.alive(), "the program ended during the outage")
        splash, main = visible(SPLASH) is not None, visible(MAIN) is not None
        if samples and splash != samples[-1][1] and shots < 6:
            program.screenshot("outage-%d-%s" % (shots, "splash" if splash else "error-page"))
            shots += 1
        samples.append((time.monotonic(), splash, main))
        time.sleep(0.5)
    runs = splash_runs([(t, up) for t, up, _ in samples])
    check(runs and max(runs) <= 50, "the splash stayed up for %s s" % [round(r, 1) for r in runs])
    check(len(runs) >= 3, "the splash and the error page did not take turns: splash runs %s" % runs)
    error_page_seen = [t for t, up, main in samples if main and not up]
    check(error_page_seen, "the error page was never shown")

    service = Service(args.port, args.cert, args.key, login_delay=3.0).start()
    back = time.monotonic()
    try:
        # Within one cycle (45 s of splash and 30 s of error page) the service is shown.
        wait_for(lambda: service.hits("/ping"), 100, "the login page to run after the outage")
        expect_main_forward(program)
        check(time.monotonic() - back <= 95, "the service was shown only %.0f s after it came back" % (
            time.monotonic() - back))
        time.sleep(2.0)
        check(visible(SPLASH) is None, "the splash came back over the service")
        program.screenshot("outage-over")
    finally:
        program.stop()
        service.stop()


def case_frames(program, args):
    """A service page with a frame of another origin, a service frame and a custom-scheme frame."""
    record = register_fake_browser(program.home)
    foreign = ForeignSite(args.cert, args.key).start()
    service = Service(args.port, args.cert, args.key, mode="frames", foreign=foreign).start()
    try:
        program.start()
        main_after_first_page(program)
        wait_for(lambda: foreign.hits("/frame-script-ran"), 20,
                 lambda: "the foreign frame to load and run in place (the other site saw %r)" % foreign.paths)
        reports = wait_for(lambda: [r for r in service.hits("/ping") if "page=frames" in r[2]], 20,
                           "the page's report on its custom-scheme frame")
        custom = urllib.parse.parse_qs(reports[0][2]).get("custom", [""])[0]
        check(custom == "about:blank", "the custom-scheme frame was not refused: %r" % custom)
        check(service.hits("/new-web/frame-part"), "the service's own frame did not load")
        time.sleep(20)  # past a watchdog interval: a frame must not have restarted the watch
        check(visible(SPLASH) is None and visible(MAIN) is not None, "the main window did not stay forward")
        check(not os.path.exists(record), "a frame was handed to the browser: %r" % (
            open(record).read() if os.path.exists(record) else ""))
        program.screenshot("frames")
    finally:
        program.stop()
        service.stop()
        foreign.stop()


def case_script_location(program, args):
    """A page that sets location to a foreign address ten times without a click opens the browser
    at most once; a click on a foreign link opens it once."""
    record = register_fake_browser(program.home)
    foreign = ForeignSite(args.cert, args.key).start()
    service = Service(args.port, args.cert, args.key, mode="script_location", foreign=foreign).start()
    opened = lambda: open(record).read().split() if os.path.exists(record) else []
    try:
        program.start()
        main = main_after_first_page(program)
        done = wait_for(lambda: [r for r in service.hits("/ping") if "page=scripted-done" in r[2]], 30,
                        "the page's script to set location ten times")
        page_id = urllib.parse.parse_qs(done[0][2])["id"][0]
        time.sleep(3)  # let a late hand-off show itself
        check(len(opened()) <= 1, "the script opened the browser %d times: %r" % (len(opened()), opened()))
        scripted = len(opened())

        x, y, w, h = main
        xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        xdotool("click", "1")
        wait_for(lambda: len(opened()) > scripted, 15, "the click to open the browser")
        time.sleep(3)
        clicked = [a for a in opened() if a.endswith("/clicked")]
        check(len(clicked) == 1 and len(opened()) == scripted + 1, "opened %r" % opened())
        # The page stayed: the same page goes on pinging.
        count = len(service.hits("/ping"))
        wait_for(lambda: len(service.hits("/ping")) >= count + 3, 10, "the page to go on pinging")
        ids = {urllib.parse.parse_qs(r[2]).get("id", [""])[0] for r in service.hits("/ping")}
        check(ids == {page_id}, "the page was replaced: %r" % ids)
        program.screenshot("script-location")
    finally:
        program.stop()
        service.stop()
        foreign.stop()


def case_handover_without_display(program, args):
    """A second launch where no display can be reached still hands over and exits 0."""
    service = Service(args.port, args.cert, args.key).start()
    try:
        program.start()
        main_after_first_page(program)
        hide_by_closing(program, main_window_id())
        env = program.env()
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        second = subprocess.run([program.app, "ordavo://open/e2e"], env=env, capture_output=True, timeout=30)
        check(second.returncode == 0, "the displayless launch exited with %d: %s" % (
            second.returncode, second.stderr.decode(errors="replace")))
        wait_for(lambda: visible(MAIN), 10, "the main window back after the hand-over")
    finally:
        program.stop()
        service.stop()


def start_weston(home):
    """A headless Wayland compositor with XWayland, as on a current GNOME desktop: returns the
    process, its runtime directory, its Wayland socket name and its X11 display."""
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    log = os.path.join(home, "weston.log")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = runtime
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--xwayland", "--socket=ordavo-e2e",
                               "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1], "--idle-time=0",
                               "--log=" + log], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def x_display():
        text = open(log, errors="replace").read() if os.path.exists(log) else ""
        marker = "xserver listening on display "
        return text[text.index(marker) + len(marker):].split()[0] if marker in text else None

    display = wait_for(x_display, 20, "weston's XWayland display")
    return weston, runtime, "ordavo-e2e", display


def case_wayland_start(program, args):
    """On a Wayland desktop the client runs on XWayland, where the desktop can place its splash and
    keep it on top; GDK_BACKEND=wayland still chooses Wayland. (Weston's own shell places every
    new X11 window itself and keeps no keep-above state, so neither the centring nor being on top
    is visible here.)"""
    weston, runtime, socket, display = start_weston(program.home)
    os.environ.update({"DISPLAY": display, "WAYLAND_DISPLAY": socket, "XDG_RUNTIME_DIR": runtime,
                       "XDG_SESSION_TYPE": "wayland"})
    try:
        program.start()
        # Id and geometry from one look: the compositor's shell may still be moving the new window.
        wid, splash = wait_for(lambda: next(((w, g) for w, g in windows(True).items() if g[2:] == SPLASH), None),
                               30, "the splash on XWayland")
        x, y = splash[:2]
        check(0 <= x <= SCREEN[0] - SPLASH[0] and 0 <= y <= SCREEN[1] - SPLASH[1], "splash off screen at %s" % (
            splash[:2],))
        # Weston's X11 window manager keeps no _NET_WM_STATE (it clears the keep-above the client
        # asks for), so being on top is not visible here either; what shows is that the splash is an
        # X11 window, which a desktop that honours the hint can keep above.
        check(wid, "no splash window on XWayland")
        program.stop()

        os.environ["GDK_BACKEND"] = "wayland"
        program.start()
        time.sleep(5)  # long enough for the splash to have appeared on X11
        check(program.alive(), "the program did not start on Wayland")
        check(not windows(False), "GDK_BACKEND=wayland was not followed: %r" % windows(False))
    finally:
        os.environ.pop("GDK_BACKEND", None)
        program.stop()
        weston.terminate()
        weston.wait(timeout=15)


CASES = {
    "wayland_start": case_wayland_start,
    "outage": case_outage,
    "frames": case_frames,
    "script_location": case_script_location,
    "handover_without_display": case_handover_without_display,
    "startup": case_startup,
    "error_page": case_error_page,
    "session": case_session,
    "foreign_link": case_foreign_link,
    "quit_and_state": case_quit_and_state,
    "deep_link": case_deep_link,
    "splash_picture": case_splash_picture,
}


def serve(argv):
    """Serves the test service until SIGTERM, for the shell-script end-to-end cases:
    windows_e2e.py serve --cert PEM --key PEM --port N (prints "serving" once it listens)."""
    parser = argparse.ArgumentParser(prog="windows_e2e.py serve")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args(argv)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    service = Service(args.port, args.cert, args.key).start()
    print("serving", flush=True)
    try:
        while True:
            signal.pause()
    finally:
        service.stop()


def main():
    if sys.argv[1:2] == ["serve"]:
        return serve(sys.argv[2:])
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--app", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    for tool in ("xdotool", "import"):
        check(shutil.which(tool), "%s is missing" % tool)
    os.makedirs(args.screenshots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="ordavo-e2e-")
    program = Program(args.app, home, args.screenshots)
    try:
        CASES[args.case](program, args)
    except AssertionError as failure:
        try:
            program.screenshot("failed-" + args.case)
        except subprocess.CalledProcessError:
            pass
        log = open(os.path.join(home, "program.log"), errors="replace").read() if os.path.exists(
            os.path.join(home, "program.log")) else ""
        print("FAILED %s: %s\n--- program output ---\n%s" % (args.case, failure, log[-4000:]))
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("%s: ok" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
