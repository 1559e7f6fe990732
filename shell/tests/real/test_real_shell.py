#!/usr/bin/env python3
"""Tests of the real desktop shell binary under Xvfb with a session bus.

usage: test_real_shell.py SHELL_BINARY [SERVICE_BINARY] [SCREENSHOT_DIR]
Run inside `dbus-run-session`. Prints one line per check and a closing "N passed, N failed".
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from desktop import X11, Tray, WebDriver, free_port, http_json, unwind_on_terminate, wait_until  # noqa: E402
from widget_checks import reminder_check, widget_checks, widget_first_run_check  # noqa: E402
from desktop_life_checks import desktop_life_checks  # noqa: E402
from offline_checks import offline_stop_check  # noqa: E402

APP_ID = "app.chronavel.desktop"
passed, failed = 0, 0


def check(name, test):
    global passed, failed
    try:
        test()
        passed += 1
        print(f"PASS {name}", flush=True)
    except Exception as error:
        failed += 1
        print(f"FAIL {name}: {error}", flush=True)
        if os.environ.get("SHELL_TEST_VERBOSE"):
            traceback.print_exc()


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def start_window_manager(display):
    """openbox, as on a desktop: minimising, focus and frames behave as people see them."""
    if not shutil.which("openbox"):
        print("note: openbox is not installed; running without a window manager", flush=True)
        return None
    wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": display},
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env={**os.environ, "DISPLAY": display},
        capture_output=True, text=True).stdout)
    return wm


def start_xvfb():
    for number in range(90, 140):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            display = f":{number}"
            # -noreset: a shell started right after the last one quit must not meet a server that
            # is starting over (it would answer "cannot open the display").
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until("Xvfb", lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"))
            return display, xvfb
    raise RuntimeError("no free X display")


def install_url_recorder(home):
    """Makes a recorder the desktop's default handler of web, mail and phone links."""
    apps = home / "data" / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "url-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=URL recorder\n"
        f"Exec=sh -c 'echo \"$1\" >> {home}/opened-urls' recorder %u\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n")
    (home / "config").mkdir(parents=True, exist_ok=True)
    (home / "config" / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=url-recorder.desktop\n"
                                               for s in ("http", "https", "mailto", "tel")))


def start_service(binary, data_dir):
    """The real service when it is built; else a stand-in that answers the health check with CORS."""
    if binary and os.access(binary, os.X_OK):
        process = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data-dir", str(data_dir)],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in process.stdout:  # log lines come first
            if "Chronavel service listening on " in line:
                return line.strip().split("listening on ")[1], process, True
        process.kill()
        process.wait()
        raise AssertionError("the service did not start")
    port = free_port()
    stand_in = (
        "import http.server\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "  def do_GET(self):\n"
        "    self.send_response(200); self.send_header('Content-Type','application/json')\n"
        "    self.send_header('Access-Control-Allow-Origin', self.headers.get('Origin') or '*'); self.end_headers()\n"
        "    self.wfile.write(b'{\"status\":\"ok\"}')\n"
        "  def log_message(self, *a): pass\n"
        f"http.server.HTTPServer(('127.0.0.1', {port}), H).serve_forever()\n")
    process = subprocess.Popen([sys.executable, "-c", stand_in])
    base = f"http://127.0.0.1:{port}"
    wait_until("stand-in service", lambda: urllib.request.urlopen(base + "/api/health", timeout=2).status == 200)
    print("note: the service is not built; a stand-in answers /api/health", flush=True)
    return base, process, False


def shell_pid(x11):
    out = subprocess.run(["xdotool", "search", "--class", "^Chronavel$"], env=x11.env(), capture_output=True,
                         text=True).stdout.split()
    for window in out:
        pid = subprocess.run(["xdotool", "getwindowpid", window], env=x11.env(), capture_output=True,
                             text=True).stdout.strip()
        if pid:
            return int(pid)
    return None


def windows_by_label(x11, pid):
    found = {}
    for window in x11.windows_of(pid):
        try:
            info = x11.info(window)
        except Exception:
            continue
        if (info["width"], info["height"]) == (140, 30):
            found["widget"] = (window, info)
        elif info["width"] >= 1366:
            found["main"] = (window, info)
    return found


RECORDER = """
const b = window.__CHRONAVEL__;
if (!window.__received) {
  window.__received = [];
  const pages = b.__dispatch;
  b.__dispatch = (m) => { window.__received.push(m); pages.call(b, m); };
}
return true;"""


def webdriver_checks(shell, base, env, x11, data_dir):
    wd = WebDriver(shell, ["--automation", "--api-base", base], env)
    pid = None
    try:
        handles = wd.both_windows("both pages with the bridge")
        pid = wait_until("the shell's windows", lambda: shell_pid(x11))

        def use(label):
            wd.switch_to(handles[label])

        def window_table():
            found = wait_until("main and widget X windows", lambda: len(windows_by_label(x11, pid)) == 2 and
                               windows_by_label(x11, pid))
            expect(found["main"][1]["height"] >= 812, f"main is {found['main'][1]} high")
            expect(found["main"][1]["mapped"], "main is not shown")
            expect(not found["widget"][1]["mapped"], "the widget is shown at start")
            use("widget")
            expect(wd.invoke("window.is_visible") == {"ok": False}, "widget reports itself visible")
        check("windows: main at least 812 high and shown, widget 140x30 exists unmapped", window_table)

        def widget_skips_taskbar():
            use("widget")
            expect(wd.invoke("window.show") == {"ok": None}, "show refused")
            widget = wait_until("widget mapped", lambda: windows_by_label(x11, pid)["widget"][1]["mapped"] and
                                windows_by_label(x11, pid)["widget"][0])
            state = x11.net_wm_state(widget)
            expect("_NET_WM_STATE_SKIP_TASKBAR" in state and "_NET_WM_STATE_ABOVE" in state, state)
            # The floating page sizes and moves its own window, although the user cannot resize it.
            expect(wd.invoke("window.set_size", {"width": 300, "height": 120}) == {"ok": None}, "set_size")
            wait_until("the widget resized", lambda: (x11.info(widget)["width"], x11.info(widget)["height"]) == (300, 120))
            expect(wd.invoke("window.inner_size") == {"ok": {"width": 300, "height": 120}}, "inner_size")
            wd.invoke("window.set_position", {"x": 60, "y": 70})
            wait_until("the widget moved", lambda: wd.invoke("window.outer_position") == {"ok": {"x": 60, "y": 70}})
            wd.invoke("window.set_size", {"width": 140, "height": 30})
            wd.invoke("window.set_position", {"x": 20, "y": 20})
            wait_until("the widget back at its size", lambda: x11.info(widget)["width"] == 140)
            wd.invoke("window.hide")
            wait_until("widget hidden", lambda: not windows_by_label(x11, pid)["widget"][1]["mapped"])
        check("widget: always on top, no taskbar entry, sized and moved by its page, hides again", widget_skips_taskbar)

        def compiled_in_pages():
            use("main")
            page = wd.run_async("""
const done = arguments[0];
const text = (p) => fetch(p).then(r => r.text());
Promise.all([text('/index.html'), text('/widget'), text('/widget/index.html'), text('/no/such/route'),
             fetch('/').then(r => r.headers.get('content-security-policy'))])
  .then(([root, widget, widgetIndex, unknown, csp]) => {
    const s = document.createElement('script');
    s.textContent = 'window.__injectedInlineRan = true';
    document.head.appendChild(s);
    done({origin: location.origin, same: root === widget && root === widgetIndex && root === unknown,
          root: root.length, csp, inline: window.__injectedInlineRan === true});
  }, e => done({error: String(e)}));""")
            expect(page.get("origin") == "app://localhost", page)
            expect(page["same"] and page["root"] > 100, "route paths do not all serve index.html")
            expect("'sha256-" in page["csp"] and base in page["csp"], page["csp"])
            expect(not page["inline"], "an inline script outside the hash list ran")
        check("pages: served from the compiled-in table, route fallback, CSP with hashes blocks other inline scripts",
              compiled_in_pages)

        def service_reached():
            use("main")
            answer = wd.run_async("const done = arguments[0];"
                                  "fetch(window.__CHRONAVEL__.config.apiBase + '/api/health')"
                                  ".then(r => r.json().then(j => done({status: r.status, body: j})), e => done({error: String(e)}))")
            expect(answer.get("status") == 200, answer)
        check("pages reach the local service from app://localhost", service_reached)

        def commands():
            for label in ("main", "widget"):
                use(label)
                for args in ({"interactive": True}, {"interactive": False}, {}, {"interactive": "nonsense"}):
                    expect(wd.invoke("set_widget_interactive", args) == {"ok": None}, f"{label} {args}")
                expect(wd.invoke("is_cursor_over_widget") == {"ok": False}, label)
                expect(wd.invoke("frobnicate") == {"refused": "Command frobnicate not found"}, label)
                refused = wd.invoke("window.set_ignore_cursor_events", {"ignore": True})
                expect(refused == {"refused": f"Permission denied: window.set_ignore_cursor_events is not allowed in "
                                            f"window {label}"}, refused)
                expect(wd.invoke("window.close").get("refused", "").startswith("Permission denied"), "close allowed")
            expect(wd.invoke("app.version") == {"ok": "0.1.7"}, "version")
            expect(wd.invoke("os.platform") == {"ok": "linux"}, "platform")
        check("bridge: widget commands answer null/false, unknown names not found, grants enforced", commands)

        def events():
            got = {}
            for label in ("main", "widget"):
                use(label)
                wd.run(RECORDER)
                got[label] = wd.invoke("event.listen", {"event": "test:ping"})["ok"]
            use("main")
            wd.invoke("event.emit_to", {"target": "widget", "event": "test:ping", "payload": {"n": 1}})
            use("widget")
            received = wait_until("event in widget", lambda: wd.run(
                "return window.__received.filter(m => m.event === 'test:ping')"))
            expect(received == [{"kind": "event", "id": got["widget"], "event": "test:ping", "payload": {"n": 1}}],
                   received)
            wd.invoke("event.emit", {"event": "test:ping", "payload": 2})
            use("main")
            mine = wait_until("broadcast in main", lambda: wd.run(
                "return window.__received.filter(m => m.event === 'test:ping')"))
            expect([m["payload"] for m in mine] == [2], mine)
        check("events: emit_to reaches only the target window, emit reaches all", events)

        def stores():
            auth = data_dir / APP_ID / "auth.json"
            use("main")
            rid = wd.invoke("store.load", {"path": "auth.json"})["ok"]
            wd.invoke("store.set", {"rid": rid, "key": "token", "value": "from-main"})
            wait_until("auth.json written", lambda: auth.exists() and json.loads(auth.read_text()) == {"token": "from-main"})
            expect(oct(auth.stat().st_mode & 0o777) == "0o600", oct(auth.stat().st_mode))
            use("widget")
            wrid = wd.invoke("store.load", {"path": "auth.json"})["ok"]
            expect(wd.invoke("store.get", {"rid": wrid, "key": "token"}) == {"ok": {"exists": True, "value": "from-main"}},
                   "widget does not see main's value")
            expect(wd.invoke("store.delete", {"rid": wrid, "key": "token"}) == {"ok": True}, "delete")
            wait_until("token removed from the file", lambda: json.loads(auth.read_text()) == {})
            expect(wd.invoke("store.load", {"path": "../escape.json"}).get("refused"), "a path outside the folder")
        check("stores: auth.json in the data folder, shared by both windows, delete removes the key", stores)

        def hot_keys():
            use("main")
            wd.run(RECORDER)
            registered = wd.invoke("global_shortcut.register", {"shortcut": "Ctrl+Shift+Alt+F9"})
            expect("ok" in registered, registered)
            use("widget")
            second = wd.invoke("global_shortcut.register", {"shortcut": "Ctrl+Alt+Shift+F9"})
            expect(second == {"refused": "Failed to register shortcut Ctrl+Alt+Shift+F9"}, second)
            subprocess.run(["xdotool", "key", "ctrl+shift+alt+F9"], env=x11.env(), check=True)
            use("main")
            presses = wait_until("hot key in main", lambda: [m for m in wd.run("return window.__received")
                                                               if m["kind"] == "hotkey" and m["state"] == "Released"]
                                 and wd.run("return window.__received.filter(m => m.kind === 'hotkey')"))
            expect([(m["shortcut"], m["state"], m["id"]) for m in presses] ==
                   [("Ctrl+Shift+Alt+F9", "Pressed", registered["ok"]), ("Ctrl+Shift+Alt+F9", "Released", registered["ok"])],
                   presses)
            wd.invoke("global_shortcut.unregister_all")
            use("widget")
            expect("ok" in wd.invoke("global_shortcut.register", {"shortcut": "Ctrl+Alt+Shift+F9"}), "not freed")
            wd.invoke("global_shortcut.unregister_all")
        check("hot keys: xdotool press reaches the registering page; a taken combination fails", hot_keys)

        def held_hot_key():
            use("main")
            wd.run(RECORDER)
            wd.run("window.__received.length = 0")
            registered = wd.invoke("global_shortcut.register", {"shortcut": "Ctrl+Shift+Alt+F10"})
            expect("ok" in registered, registered)
            # Held for two seconds: the X server repeats the key many times meanwhile.
            subprocess.run(["xdotool", "keydown", "ctrl+shift+alt+F10"], env=x11.env(), check=True)
            time.sleep(2)
            subprocess.run(["xdotool", "keyup", "ctrl+shift+alt+F10"], env=x11.env(), check=True)
            wait_until("the release", lambda: any(m.get("state") == "Released" for m in wd.run("return window.__received")))
            time.sleep(0.5)  # anything late would show now
            states = [m["state"] for m in wd.run("return window.__received") if m["kind"] == "hotkey"]
            expect(states == ["Pressed", "Released"], states)
            wd.invoke("global_shortcut.unregister_all")
        check("hot keys: a combination held down is one Pressed and one Released", held_hot_key)

        def links():
            opened = Path(env["HOME"]) / "opened-urls"
            use("main")
            before = wd.run("return location.href")
            wd.run("""
document.body.insertAdjacentHTML('beforeend',
  '<a id="t-ext" href="https://example.org/ctrl" style="position:fixed;left:5px;top:5px;z-index:99999;background:#fff">ext</a>' +
  '<a id="t-blank" target="_blank" href="mailto:someone@example.org" style="position:fixed;left:5px;top:40px;z-index:99999;background:#fff">mail</a>' +
  '<a id="t-inside" href="/?from=link" style="position:fixed;left:5px;top:75px;z-index:99999;background:#fff">inside</a>');""")
            wd.click("#t-ext", ctrl=True)
            wd.click("#t-blank")
            wait_until("the default handler to get both links", lambda: opened.exists() and
                       opened.read_text().split() == ["https://example.org/ctrl", "mailto:someone@example.org"])
            expect(wd.run("return location.href") == before, "the ctrl-click navigated the window")
            wd.click("#t-inside")
            wait_until("a plain click navigating inside", lambda: wd.run("return location.search") == "?from=link")
        check("links: ctrl-click and target _blank go to the default handler, a plain click stays inside", links)

        def downloads():
            home = Path(env["HOME"])
            use("main")
            wd.run("""
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['date,hours\\n2026-12-14,7.5\\n'], {type: 'text/csv'}));
a.download = 'time-report.csv';
document.body.appendChild(a);
a.click();""")
            dialog = wait_until("the save dialog", lambda: subprocess.run(
                ["xdotool", "search", "--name", "^Save File$"], env=x11.env(), capture_output=True,
                text=True).stdout.split())
            candidates = (home / "time-report.csv", home / "Downloads" / "time-report.csv")

            def confirm_and_look():
                # The dialog's window can be found by name a moment before it is mapped, when it
                # cannot take the focus yet (BadMatch): press Return again until the file is there.
                subprocess.run(["xdotool", "windowfocus", "--sync", dialog[0], "key", "Return"], env=x11.env(),
                               capture_output=True, timeout=10)
                return wait_until("the file saved", lambda: [p for p in candidates
                                                             if p.exists() and p.stat().st_size > 0], timeout=2)
            saved = wait_until("the save dialog to take Return and the file saved", confirm_and_look, timeout=30)
            expect(saved[0].read_text() == "date,hours\n2026-12-14,7.5\n", saved[0].read_text())
        check("downloads offered by a page are saved where the save dialog says", downloads)

        def notifications():
            use("main")
            expect(wd.run("return typeof Notification !== 'undefined' && Notification.permission") == "granted",
                   "notification permission not granted")
        check("notifications are allowed for the pages", notifications)

        def tray():
            bus = Tray(pid)
            expect(list(bus.menu()) == ["Start timer", "Show Chronavel", "Toggle Widget", "Quit"], bus.menu())
            expect("false" in bus.property("ItemIsMenu"), "a left click would open the menu")
            # The pages listen for the tray too (the widget manager): count what reaches this listener.
            use("main")
            wd.run(RECORDER)
            main_id = wd.invoke("event.listen", {"event": "tray:toggle-widget"})["ok"]
            use("widget")
            wd.run(RECORDER)
            wd.invoke("event.listen", {"event": "tray:toggle-widget"})
            bus.click_menu("Toggle Widget")
            use("main")
            toggles = wait_until("tray:toggle-widget", lambda: wd.run(
                "return window.__received.filter(m => m.event === 'tray:toggle-widget' && m.id === arguments[0])",
                main_id))
            time.sleep(0.3)  # a second delivery would come right behind the first
            toggles = wd.run("return window.__received.filter(m => m.event === 'tray:toggle-widget' && "
                             "m.id === arguments[0])", main_id)
            expect(len(toggles) == 1 and toggles[0]["payload"] is None, toggles)
            use("widget")
            expect(wd.run("return window.__received.filter(m => m.event === 'tray:toggle-widget').length") == 0,
                   "the widget got the tray event")
            use("main")
            wd.invoke("window.hide")
            wait_until("main hidden", lambda: wd.invoke("window.is_visible") == {"ok": False})
            # What lets the pages rest their clocks while nobody can see them.
            wait_until("the page told it is hidden", lambda: wd.run("return document.visibilityState") == "hidden")
            bus.activate()
            wait_until("main shown by a left click", lambda: wd.invoke("window.is_visible") == {"ok": True})
            wait_until("the page told it is visible", lambda: wd.run("return document.visibilityState") == "visible")
        check("tray: menu over D-Bus, Toggle Widget reaches main only, a left click shows main", tray)

        def cookies():
            use("main")
            wd.run("document.cookie = 'active-workspace-id=ws-1; Max-Age=3600; Path=/; SameSite=Lax';"
                   "document.cookie = 'gone=1; Max-Age=3600'; document.cookie = 'gone=; Max-Age=0';"
                   "localStorage.setItem('chronavel-test', 'kept');")
            use("widget")
            jar = wd.run("return document.cookie")
            expect("active-workspace-id=ws-1" in jar and "gone" not in jar, jar)
        check("cookies work on app://localhost and are shared by both windows", cookies)

        def foreign_page_refused():
            use("main")
            rid = wd.invoke("store.load", {"path": "auth.json"})["ok"]
            wd.invoke("store.set", {"rid": rid, "key": "token", "value": "secret-token"})
            wd.command("POST", "/url", {"url": base + "/api/health"})
            wait_until("the foreign page", lambda: wd.run("return location.origin") == base)
            expect(wd.run("return typeof window.__CHRONAVEL__") == "undefined", "the foreign page got the bridge")
            for message in ({"command": "store.load", "args": {"path": "auth.json"}},
                            {"secret": "0" * 64, "command": "store.get", "args": {"rid": rid, "key": "token"}},
                            {"secret": "", "command": "app.version", "args": {}}):
                answer = wd.run_async(
                    "const done = arguments[arguments.length - 1];"
                    "window.webkit.messageHandlers.chronavel.postMessage(JSON.stringify(arguments[0]))"
                    ".then(v => done({ok: v}), e => done({refused: String(e && e.message || e)}));", message)
                expect(answer == {"refused": "Permission denied: this page may not call the shell"}, answer)
            wd.command("POST", "/url", {"url": "app://localhost/"})
            wait_until("the pages again", lambda: wd.run("return !!window.__CHRONAVEL__"))
            wd.run(RECORDER)
            rid = wd.invoke("store.load", {"path": "auth.json"})["ok"]
            expect(wd.invoke("store.get", {"rid": rid, "key": "token"}) == {"ok": {"exists": True, "value": "secret-token"}},
                   "the pages lost their store")
            wd.invoke("store.delete", {"rid": rid, "key": "token"})
        check("bridge: a foreign page in the main window is refused and cannot read the token", foreign_page_refused)

        def failed_save_retried():
            folder = data_dir / APP_ID
            blocker = folder / "retry-check.json.tmp"
            blocker.mkdir(parents=True)  # the file cannot be written while its temporary name is a folder
            use("main")
            rid = wd.invoke("store.load", {"path": "retry-check.json"})["ok"]
            wd.invoke("store.set", {"rid": rid, "key": "kept", "value": True})
            time.sleep(0.5)
            expect(not (folder / "retry-check.json").exists(), "written although it could not be")
            blocker.rmdir()
            wait_until("the change written on a later try", lambda: (folder / "retry-check.json").exists() and
                       json.loads((folder / "retry-check.json").read_text()) == {"kept": True}, timeout=10)
        check("stores: a background save that failed is tried again until written", failed_save_retried)

        def terminate_saves_pending_changes():
            use("main")
            rid = wd.invoke("store.load", {"path": "settings.json"})["ok"]
            wd.invoke("store.set", {"rid": rid, "key": "widgetEnabled", "value": False})
            os.kill(pid, 15)  # at once: the change is still waiting for its delayed save
            wait_until("the shell to end", lambda: not os.path.exists(f"/proc/{pid}") or
                       open(f"/proc/{pid}/stat").read().split(")")[1].split()[0] == "Z")
            settings = data_dir / APP_ID / "settings.json"
            expect(json.loads(settings.read_text()) == {"widgetEnabled": False}, settings.read_text())
        check("SIGTERM ends the shell like Quit and writes pending store changes", terminate_saves_pending_changes)
    finally:
        wd.close()
        if pid and os.path.exists(f"/proc/{pid}"):
            os.kill(pid, 15)


def persistence_checks(shell, base, env, x11):
    wd = WebDriver(shell, ["--automation", "--api-base", base], env)
    pid = None
    try:
        pid = wait_until("the shell's windows", lambda: shell_pid(x11))
        def kept():
            wait_until("the page with the bridge", lambda: wd.run("return !!window.__CHRONAVEL__"), timeout=60)
            state = wd.run("return [document.cookie, localStorage.getItem('chronavel-test')]")
            expect("active-workspace-id=ws-1" in state[0] and state[1] == "kept", state)
            rid = wd.invoke("store.load", {"path": "settings.json"})["ok"]
            expect(wd.invoke("store.get", {"rid": rid, "key": "widgetEnabled"}) ==
                   {"ok": {"exists": True, "value": False}}, "settings.json not read back")
        check("after a restart: cookies, local storage and store values are still there", kept)
    finally:
        wd.close()
        if pid and os.path.exists(f"/proc/{pid}"):
            os.kill(pid, 15)


def start_tray_host(shell):
    """The stand-in panel: a StatusNotifierWatcher on the session bus."""
    host = subprocess.Popen([str(Path(shell).parent / "chronavel_test_tray_host")], stdout=subprocess.PIPE, text=True)
    expect(host.stdout.readline().strip() == "ready", "the stand-in tray host did not start")
    return host


def direct_checks(shell, base, env, x11, data_dir, signed_in, shots):
    tray_host = start_tray_host(shell)
    process = subprocess.Popen([shell, "--api-base", base], env={**env, "CHRONAVEL_REPORT_LOAD": "1"},
                               stdout=subprocess.PIPE, text=True)
    try:
        wait_until("main page loaded", lambda: "load-finished" in process.stdout.readline(), timeout=60)
        found = wait_until("windows", lambda: len(windows_by_label(x11, process.pid)) == 2 and
                           windows_by_label(x11, process.pid))

        if shots and shutil.which("import"):
            def screenshot():
                time.sleep(4)  # let the signed-in home page fetch and draw its data
                target = Path(shots) / ("shell-home.png" if signed_in else "shell-start.png")
                subprocess.run(["import", "-window", "root", str(target)], env=x11.env(), check=True)
                print(f"note: screenshot in {target}", flush=True)
            check("screenshot of the main window", screenshot)

        def close_main_keeps_running():  # a tray host shows the icon
            x11.send_close(found["main"][0])
            wait_until("main window hidden", lambda: not x11.info(found["main"][0])["mapped"])
            expect(process.poll() is None, f"the process ended with {process.returncode}")
            expect("Active" in Tray(process.pid).property("Status"), "the tray item is gone")
            Tray(process.pid).activate()
            wait_until("a left click showing main again", lambda: x11.info(found["main"][0])["mapped"])
            expect(process.poll() is None, "the shell ended")
        check("closing the main window hides it to the tray; a left click brings it back", close_main_keeps_running)

        def quit_ends_with_zero():
            Tray(process.pid).click_menu("Quit")
            expect(process.wait(timeout=20) == 0, f"exit status {process.returncode}")
        check("Quit in the tray ends the process with status 0", quit_ends_with_zero)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        tray_host.terminate()
        tray_host.wait(timeout=10)


def no_tray_host_checks(shell, base, env, x11):
    process = subprocess.Popen([shell, "--api-base", base], env={**env, "CHRONAVEL_REPORT_LOAD": "1"},
                               stdout=subprocess.PIPE, text=True)
    try:
        def close_main_quits():
            wait_until("main page loaded", lambda: "load-finished" in process.stdout.readline(), timeout=60)
            found = wait_until("windows", lambda: len(windows_by_label(x11, process.pid)) == 2 and
                               windows_by_label(x11, process.pid))
            x11.send_close(found["main"][0])
            expect(process.wait(timeout=20) == 0, f"exit status {process.returncode}")
        check("without a tray host, closing the main window ends the process with status 0", close_main_quits)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def quit_with_save_dialog(shell, base, env, x11, work):
    """Quit while a page's save dialog is open: the dialog must not hold the program."""
    status = work / "quit-status"
    wrapper = work / "shell-wrapper.sh"
    wrapper.write_text(f'#!/bin/sh\n"{shell}" "$@"\necho $? > "{status}"\n')
    wrapper.chmod(0o755)
    tray_host = start_tray_host(shell)
    wd = WebDriver(str(wrapper), ["--automation", "--api-base", base], env)
    pid = None
    try:
        def quit_ends_with_zero():
            nonlocal pid
            wait_until("the page with the bridge", lambda: wd.run("return !!window.__CHRONAVEL__"), timeout=60)
            pid = wait_until("the shell's windows", lambda: shell_pid(x11))
            wd.run("""
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['x'], {type: 'text/plain'}));
a.download = 'never-saved.txt';
document.body.appendChild(a);
a.click();""")
            wait_until("the save dialog", lambda: subprocess.run(
                ["xdotool", "search", "--name", "^Save File$"], env=x11.env(), capture_output=True,
                text=True).stdout.split())
            Tray(pid).click_menu("Quit")
            wait_until("the shell to end", lambda: status.exists() and status.read_text().strip(), timeout=20)
            expect(status.read_text().strip() == "0", f"exit status {status.read_text().strip()}")
        check("Quit in the tray with the save dialog open ends the process with status 0", quit_ends_with_zero)
    finally:
        wd.close()
        if pid and os.path.exists(f"/proc/{pid}"):
            os.kill(pid, 9)
        tray_host.terminate()
        tray_host.wait(timeout=10)


def no_display_is_fatal(shell, env):
    quiet = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([shell], env=quiet, capture_output=True, text=True, timeout=30)
    expect(result.returncode == 101, f"exit status {result.returncode}")
    expect("error while building the application" in result.stderr, result.stderr)


def main():
    unwind_on_terminate()
    shell = os.path.abspath(sys.argv[1])
    service = sys.argv[2] if len(sys.argv) > 2 else ""
    shots = sys.argv[3] if len(sys.argv) > 3 else ""
    display, xvfb = start_xvfb()
    wm = start_window_manager(display)
    work = Path(tempfile.mkdtemp(prefix="chronavel-shell-test-"))
    service_process = None
    try:
        x11 = X11(display)
        data_dir = work / "data"
        env = {**os.environ, "DISPLAY": display, "HOME": str(work), "XDG_DATA_HOME": str(data_dir),
               "XDG_CONFIG_HOME": str(work / "config"), "XDG_CACHE_HOME": str(work / "cache")}
        env.pop("CHRONAVEL_API_BASE", None)
        install_url_recorder(work)
        base, service_process, real = start_service(service, work / "service")
        check("without a display start-up stops with a fatal error, status 101",
              lambda: no_display_is_fatal(shell, env))
        webdriver_checks(shell, base, env, x11, data_dir)
        persistence_checks(shell, base, env, x11)

        signed_in = False
        if real:
            answer = http_json("POST", base + "/api/auth/register",
                               {"name": "Desktop Tester", "email": "desktop@example.org", "password": "correct horse 42"})
            if isinstance(answer, dict) and answer.get("token"):
                (data_dir / APP_ID).mkdir(parents=True, exist_ok=True)
                (data_dir / APP_ID / "auth.json").write_text(json.dumps({"token": answer["token"]}))
                signed_in = True
        direct_checks(shell, base, env, x11, data_dir, signed_in, shots)
        if signed_in:
            token = answer["token"]
            widget_checks(check, expect, shell, base, env, x11, work, token, shots, start_tray_host)
            reminder_check(check, expect, shell, base, env, work, token)
            desktop_life_checks(check, expect, shell, base, env, x11, work, token, start_tray_host)
            offline_stop_check(check, expect, shell, service, env, x11, work, start_tray_host)
            widget_first_run_check(check, expect, shell, base, env, x11, work, "desktop@example.org",
                                   "correct horse 42")
        no_tray_host_checks(shell, base, env, x11)
        quit_with_save_dialog(shell, base, env, x11, work)
    finally:
        if service_process:
            service_process.terminate()
            service_process.wait(timeout=10)
        if wm:
            wm.terminate()
            wm.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
