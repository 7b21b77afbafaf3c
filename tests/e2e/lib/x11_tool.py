#!/usr/bin/env python3
"""What the end-to-end tests need from X11 beyond xdotool, with no window manager running:
  x11_tool.py close WINDOW_ID   ask a window to close, as a close button does (WM_DELETE_WINDOW)
  x11_tool.py watch-maps        print "ID PID" for every top-level window mapped from now on, one
                                per line, until killed ("ready" first, once it listens); PID is
                                "?" when the window does not say (or is already gone)"""
import ctypes
import ctypes.util
import sys

CLIENT_MESSAGE = 33
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("map", MapEvent), ("pad", ctypes.c_long * 24)]


def open_xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    return xlib, display


def close(window):
    xlib, display = open_xlib()
    event = XEvent()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.client.format = 32
    event.client.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    event.client.data[1] = 0  # CurrentTime
    xlib.XSendEvent(display, window, False, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


class ScreenPixels:
    """Reads single pixels of the screen quickly: the root window, which the compositor paints,
    with one round trip per pixel (a few hundred a second, fast enough to see one frame)."""

    def __init__(self):
        self.xlib, self.display = open_xlib()
        self.xlib.XGetImage.restype = ctypes.c_void_p
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XGetPixel.restype = ctypes.c_ulong
        self.xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.root = self.xlib.XDefaultRootWindow(self.display)

    def rgb(self, x, y):
        return self.row(x, y, 1)[0]

    def row(self, x, y, width):
        """The colours of `width` pixels from (x, y) rightwards, as (r, g, b), read at one moment."""
        image = self.xlib.XGetImage(self.display, self.root, x, y, width, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return [(0, 0, 0)] * width
        values = [self.xlib.XGetPixel(image, i, 0) for i in range(width)]
        self.xlib.XDestroyImage(image)
        return [((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF) for v in values]

    def close(self):
        self.xlib.XCloseDisplay(self.display)


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window may be gone before its property is read: errors are expected, not fatal.
ignore_errors = ERROR_HANDLER(lambda display, error: 0)


def window_pid(xlib, display, window, pid_atom):
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    items, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    status = xlib.XGetWindowProperty(display, window, pid_atom, 0, 1, False, 0, ctypes.byref(actual_type),
                                     ctypes.byref(actual_format), ctypes.byref(items), ctypes.byref(after),
                                     ctypes.byref(data))
    if status != 0 or not data.value:
        return "?"
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value == 1 and actual_format.value == 32 else "?"
    xlib.XFree(data)
    return str(pid)


def watch_maps():
    xlib, display = open_xlib()
    xlib.XSetErrorHandler(ignore_errors)
    pid_atom = xlib.XInternAtom(display, b"_NET_WM_PID", False)
    xlib.XSelectInput(display, xlib.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    xlib.XSync(display, False)
    print("ready", flush=True)
    event = XEvent()
    while True:
        xlib.XNextEvent(display, ctypes.byref(event))
        if event.type == MAP_NOTIFY:
            window = event.map.window
            print(window, window_pid(xlib, display, window, pid_atom), flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "close":
        close(int(sys.argv[2], 0))
    elif len(sys.argv) == 2 and sys.argv[1] == "watch-maps":
        watch_maps()
    else:
        sys.exit(__doc__)
