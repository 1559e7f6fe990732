"""Helpers for driving the real desktop shell: WebDriver over HTTP, the X server, the session bus."""
import ctypes
import json
import os
import re
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request


def unwind_on_terminate():
    """Makes TERM and HUP unwind the stack as Ctrl-C does, so every `finally` stops what it started."""
    def interrupt(signum, _frame):
        raise KeyboardInterrupt(signal.Signals(signum).name)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupt)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, check, timeout=20.0, step=0.1):
    """Polls `check` until it answers something truthy; fails with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = check()
        except Exception as error:  # the thing polled for may not exist yet
            last = error
        if last and not isinstance(last, Exception):
            return last
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def http_json(method, url, body=None, headers=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json", **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as error:
        return json.loads(error.read() or b"null")


class WebDriver:
    """The few WebDriver commands the tests need, against WebKitWebDriver."""

    def __init__(self, binary, args, env):
        self.port = free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        try:
            wait_until("WebKitWebDriver", lambda: http_json("GET", self.base + "/status")["value"]["ready"])
            caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
            answer = http_json("POST", self.base + "/session", caps)
            if "sessionId" not in answer.get("value", {}):
                raise RuntimeError(f"no WebDriver session: {answer}")
        except BaseException:
            # No object comes back for the caller to close: the driver would outlive the test.
            self.process.terminate()
            self.process.wait(timeout=10)
            raise
        self.session = self.base + "/session/" + answer["value"]["sessionId"]

    def command(self, method, path, body=None):
        answer = http_json(method, self.session + path, body)
        value = answer.get("value") if isinstance(answer, dict) else None
        if isinstance(value, dict) and "error" in value:
            raise RuntimeError(f"{path}: {value['error']}: {value.get('message')}")
        return value

    def handles(self):
        return self.command("GET", "/window/handles")

    def switch_to(self, handle):
        self.command("POST", "/window", {"handle": handle})

    def run(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def window_labels(self):
        """The handle of each page that has the bridge, by its window's label (visits each in turn)."""
        labels = {}
        for handle in self.handles():
            self.switch_to(handle)
            label = self.run("return window.__CHRONAVEL__ ? window.__CHRONAVEL__.windowLabel : null")
            if label:
                labels[label] = handle
        return labels

    def both_windows(self, what):
        """Waits until the main window's and the widget's pages have the bridge; their handles by label."""
        handles = {}

        def find():
            handles.update(self.window_labels())
            return len(handles) == 2

        wait_until(what, find, timeout=60, step=0.5)
        return handles

    def run_async(self, script, *args):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def click(self, css, ctrl=False):
        """A real pointer click on the element, with Ctrl held when asked."""
        element = self.command("POST", "/element", {"using": "css selector", "value": css})
        ref = next(iter(element.values()))
        keys = [{"type": "keyDown", "value": "\ue009"}] if ctrl else []
        pointer = [{"type": "pointerMove", "origin": {"element-6066-11e4-a52e-4f735466cecf": ref}, "x": 0, "y": 0},
                   {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        pause = [{"type": "pause", "duration": 0}] * len(keys)
        self.command("POST", "/actions", {"actions": [
            {"type": "key", "id": "keyboard", "actions": keys + [{"type": "pause", "duration": 0}] * 3 +
             ([{"type": "keyUp", "value": "\ue009"}] if ctrl else [])},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": pause + pointer + pause},
        ]})
        self.command("DELETE", "/actions")

    def invoke(self, command, args=None):
        """Calls the shell through the page's bridge; answers {"ok": value} or {"refused": message}."""
        return self.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__CHRONAVEL__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v}), e => done({refused: String(e && e.message)}));",
            command, args if args is not None else {})

    def close(self):
        try:
            http_json("DELETE", self.session, timeout=10)
        except Exception:
            pass
        self.process.terminate()
        self.process.wait(timeout=10)


class X11:
    """Reads windows with the X tools; sends the close request a window manager would send."""

    def __init__(self, display):
        self.display = display
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def env(self):
        return {**os.environ, "DISPLAY": self.display}

    def windows_of(self, pid):
        out = subprocess.run(["xdotool", "search", "--pid", str(pid)], env=self.env(), capture_output=True, text=True)
        return [int(w) for w in out.stdout.split()]

    def info(self, window):
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(), capture_output=True, text=True).stdout
        field = lambda name: re.search(rf"{name}:\s*(\S+)", out)
        return {"width": int(field("Width").group(1)), "height": int(field("Height").group(1)),
                "mapped": field("Map State").group(1) == "IsViewable"}

    def net_wm_state(self, window):
        return subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], env=self.env(),
                              capture_output=True, text=True).stdout

    def send_close(self, window):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = self.lib.XOpenDisplay(self.display.encode())
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        self.lib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(dpy)
        self.lib.XCloseDisplay(dpy)


class Tray:
    """The shell's StatusNotifierItem and its exported menu, as a tray host sees them."""

    def __init__(self, pid):
        self.name = f"org.kde.StatusNotifierItem-{pid}-1"

    def gdbus(self, path, method, *args):
        out = subprocess.run(["gdbus", "call", "--session", "--dest", self.name, "--object-path", path,
                              "--method", method, *args], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(out.stderr.strip())
        return out.stdout

    def menu(self):
        layout = self.gdbus("/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")
        return {label: int(item) for item, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout)}

    def click_menu(self, label):
        self.gdbus("/MenuBar", "com.canonical.dbusmenu.Event", str(self.menu()[label]), "'clicked'", "<0>", "uint32 0")

    def activate(self):
        self.gdbus("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0", "0")

    def property(self, name):
        return self.gdbus("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get", "'org.kde.StatusNotifierItem'",
                          f"'{name}'")
