"""Real-window checks of the pages' desktop features: hot keys, the floating widget, reminders.

Run by test_real_shell.py against the real service with a signed-in person; each check drives
the shell as a person would (X key presses and clicks, the tray menu) and reads the result from
the service, the X server, the store file or the session bus.
"""
import json
import re
import select
import subprocess
import time
from pathlib import Path

from desktop import Tray, WebDriver, http_json, wait_until

APP_ID = "app.chronavel.desktop"


def geometry(x11, window):
    out = subprocess.run(["xwininfo", "-id", str(window)], env=x11.env(), capture_output=True, text=True).stdout
    read = lambda name: int(re.search(rf"{name}:\s*(-?\d+)", out).group(1))
    return {"x": read("Absolute upper-left X"), "y": read("Absolute upper-left Y"), "width": read("Width"),
            "height": read("Height"), "mapped": "IsViewable" in out}


def widget_window(x11, pid):
    """The widget's X window: the one of the process that is not at least 1366 wide."""
    for window in x11.windows_of(pid):
        try:
            g = geometry(x11, window)
        except Exception:
            continue
        if g["width"] < 1366 and (g["width"], g["height"]) in ((140, 30), (220, 290)):
            return window
    return None


def running_entry(base, token):
    answer = http_json("GET", base + "/api/time-entries/current", headers={"Authorization": f"Bearer {token}"})
    return answer if isinstance(answer, dict) and answer.get("id") else None


def xdo(x11, *args):
    subprocess.run(["xdotool", *args], env=x11.env(), check=True)


def click_at(x11, x, y):
    # Hovering first: the pill shows its buttons while the pointer is over it.
    xdo(x11, "mousemove", str(x), str(y))
    time.sleep(0.6)
    xdo(x11, "click", "1")


def shoot(x11, shots, name, g):
    if not shots:
        return
    target = Path(shots) / name
    margin = 40
    crop = f"{g['width'] + 2 * margin}x{g['height'] + 2 * margin}+{max(0, g['x'] - margin)}+{max(0, g['y'] - margin)}"
    subprocess.run(["import", "-window", "root", "-crop", crop, str(target)], env=x11.env(), check=True)
    print(f"note: screenshot in {target}", flush=True)


def widget_checks(check, expect, shell, base, env, x11, work, token, shots, start_tray_host):
    data_dir = work / "widget-data"
    (data_dir / APP_ID).mkdir(parents=True, exist_ok=True)
    (data_dir / APP_ID / "auth.json").write_text(json.dumps({"token": token}))
    settings = data_dir / APP_ID / "settings.json"
    run_env = {**env, "XDG_DATA_HOME": str(data_dir), "CHRONAVEL_REPORT_LOAD": "1"}
    tray_host = start_tray_host(shell)
    process = subprocess.Popen([shell, "--api-base", base], env=run_env, stdout=subprocess.PIPE, text=True)
    try:
        wait_until("main page loaded", lambda: "load-finished" in process.stdout.readline(), timeout=60)
        state = {}

        def widget_shown_on_start():
            window = wait_until("the widget window shown", lambda: (w := widget_window(x11, process.pid)) and
                                geometry(x11, w)["mapped"] and w, timeout=30)
            g = geometry(x11, window)
            expect((g["width"], g["height"]) == (140, 30), g)
            state["window"] = window
        check("widget: shown at the first start on Linux (no stored preference), 140x30", widget_shown_on_start)

        def hot_key_starts_timer():
            expect(running_entry(base, token) is None, "a timer already runs")
            time.sleep(3)  # the pages register their hot keys once mounted
            xdo(x11, "key", "shift+alt+s")
            wait_until("the hot key started the timer", lambda: running_entry(base, token), timeout=15)
            time.sleep(1)  # a person's second press comes after the page has the answer of the first
            xdo(x11, "key", "shift+alt+s")
            wait_until("the hot key stopped the timer", lambda: running_entry(base, token) is None, timeout=15)
        check("hot keys: Shift+Alt+S from the background starts and stops the timer", hot_key_starts_timer)

        def widget_button_drives_timer():
            window = state["window"]
            xdo(x11, "windowmove", str(window), "900", "700")
            wait_until("the widget moved", lambda: geometry(x11, window)["x"] == 900)
            g = geometry(x11, window)
            # The start/stop button sits at the left end of the pill: 4 px in, 22 px wide.
            click_at(x11, g["x"] + 15, g["y"] + 15)
            entry = wait_until("the widget started the timer", lambda: running_entry(base, token), timeout=15)
            expect(entry["description"] in (None, ""), entry)
            time.sleep(4)  # the pill shows the running time
            shoot(x11, shots, "widget-collapsed.png", geometry(x11, window))
        check("widget: its start button starts the main window's timer", widget_button_drives_timer)

        def expand_and_collapse():
            window = state["window"]
            before = geometry(x11, window)
            click_at(x11, before["x"] + before["width"] - 15, before["y"] + 15)
            wait_until("expanded", lambda: geometry(x11, window)["height"] == 290)
            wait_until("moved up", lambda: geometry(x11, window)["y"] == before["y"] - 260)
            after = geometry(x11, window)
            expect((after["width"], after["height"]) == (220, 290), after)
            expect(after["x"] == before["x"] - 40, f"{before} -> {after}: centre line moved")
            expect(after["y"] + after["height"] == before["y"] + before["height"], f"{before} -> {after}: bottom moved")
            time.sleep(1)
            shoot(x11, shots, "widget-expanded.png", after)
            # The chevron of the pill, now at the bottom of the panel.
            click_at(x11, after["x"] + after["width"] - 15, after["y"] + after["height"] - 15)
            wait_until("collapsed", lambda: geometry(x11, window)["height"] == 30)
            wait_until("back in place", lambda: geometry(x11, window)["y"] == before["y"])
            back = geometry(x11, window)
            expect((back["x"], back["y"], back["width"]) == (before["x"], before["y"], 140), f"{before} -> {back}")
            click_at(x11, back["x"] + 15, back["y"] + 15)
            wait_until("the widget stopped the timer", lambda: running_entry(base, token) is None, timeout=15)
        check("widget: expand gives 220x290 keeping bottom edge and centre; collapse returns; stop works",
              expand_and_collapse)

        def expand_at_default_place_stays_on_screen():
            window = state["window"]
            xdo(x11, "windowmove", str(window), "20", "20")
            wait_until("the widget at its default place", lambda: geometry(x11, window)["y"] == 20)
            before = geometry(x11, window)
            click_at(x11, before["x"] + before["width"] - 15, before["y"] + 15)
            wait_until("expanded", lambda: geometry(x11, window)["height"] == 290)
            time.sleep(0.5)
            after = geometry(x11, window)
            expect(after["x"] >= 0 and after["y"] >= 0 and after["x"] + 220 <= 1920, f"off screen: {after}")
            click_at(x11, after["x"] + after["width"] - 15, after["y"] + after["height"] - 15)
            wait_until("collapsed where it was", lambda: (g := geometry(x11, window))["height"] == 30 and
                       (g["x"], g["y"]) == (before["x"], before["y"]))
        check("widget: expanding at its default place keeps the panel inside the screen; collapsing returns",
              expand_at_default_place_stays_on_screen)

        def tray_hides_for_good():
            Tray(process.pid).click_menu("Toggle Widget")
            wait_until("widget hidden", lambda: not geometry(x11, state["window"])["mapped"])
            wait_until("preference stored", lambda: settings.exists() and
                       json.loads(settings.read_text()).get("widgetEnabled") is False)
            Tray(process.pid).click_menu("Quit")
            expect(process.wait(timeout=20) == 0, f"exit status {process.returncode}")
        check("tray: Toggle Widget hides the widget and stores widgetEnabled false", tray_hides_for_good)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    process = subprocess.Popen([shell, "--api-base", base], env=run_env, stdout=subprocess.PIPE, text=True)
    try:
        def next_start_hidden():
            wait_until("main page loaded", lambda: "load-finished" in process.stdout.readline(), timeout=60)
            time.sleep(4)  # the manager reads the preference once the pages are signed in
            window = widget_window(x11, process.pid)
            expect(window is not None and not geometry(x11, window)["mapped"], "the widget is shown again")
        check("widget: after hiding it from the tray, the next start leaves it hidden", next_start_hidden)
    finally:
        if process.poll() is None:
            Tray(process.pid).click_menu("Quit")
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        tray_host.terminate()
        tray_host.wait(timeout=10)


def reminder_check(check, expect, shell, base, env, work, token):
    """An idle reminder reaches the desktop's notification service (a stand-in) on the session bus."""
    data_dir = work / "reminder-data"
    (data_dir / APP_ID).mkdir(parents=True, exist_ok=True)
    (data_dir / APP_ID / "auth.json").write_text(json.dumps({"token": token}))
    (data_dir / APP_ID / "settings.json").write_text(json.dumps({"widgetEnabled": False}))
    host = subprocess.Popen([str(Path(shell).parent / "chronavel_test_notification_host")], stdout=subprocess.PIPE,
                            text=True)
    expect(host.stdout.readline().strip() == "ready", "the stand-in notification service did not start")
    wd = WebDriver(shell, ["--automation", "--api-base", base], {**env, "XDG_DATA_HOME": str(data_dir)})
    try:
        def idle_reminder():
            main = wait_until("the main page", lambda: wd.window_labels().get("main"), timeout=60, step=0.5)
            wd.switch_to(main)
            # One minute is below what the editors allow, but the stored settings are read as they are:
            # the shortest wait this check can have (the check runs once a minute).
            wd.run("localStorage.setItem('chronavel-notification-settings', JSON.stringify("
                   "{enabled: true, idleThreshold: 1, endOfWorkday: ''})); location.reload(); return true")
            shown = []

            def seen():
                while select.select([host.stdout], [], [], 0)[0]:
                    line = host.stdout.readline()
                    if not line:
                        break
                    shown.append(line.rstrip("\n"))
                return shown
            wait_until("a notification on the session bus", seen, timeout=100, step=1)
            expect(shown[0] == "notify Timer idle\tYou haven't tracked time in 1 minutes.", shown)
        check("reminders: a \"Timer idle\" notification reaches org.freedesktop.Notifications", idle_reminder)
    finally:
        wd.close()
        host.terminate()
        host.wait(timeout=10)


def widget_first_run_check(check, expect, shell, base, env, x11, work, email, password):
    """A first start signed out: the widget waits, and shows the timer once the person signs in."""
    data_dir = work / "first-run-data"
    data_dir.mkdir(parents=True, exist_ok=True)
    wd = WebDriver(shell, ["--automation", "--api-base", base], {**env, "XDG_DATA_HOME": str(data_dir)})
    try:
        def signed_in_widget():
            handles = wd.both_windows("both pages")
            wd.switch_to(handles["main"])
            wait_until("the sign-in page", lambda: wd.run("return location.pathname") == "/login", timeout=30)
            text = wd.run("return document.body.innerText")
            expect("We use cookies" not in text, "the cookie banner shows in the desktop program")
            wd.run("""
const set = (sel, value) => { const el = document.querySelector(sel); el.value = value;
  el.dispatchEvent(new Event('input', {bubbles: true})); };
set('input[type=email]', arguments[0]); set('input[type=password]', arguments[1]);
document.querySelector('form button[type=submit]').click();""", email, password)
            wait_until("signed in", lambda: wd.run("return location.pathname") == "/", timeout=30)
            wd.switch_to(handles["widget"])
            wait_until("the widget page after sign-in", lambda: wd.run("return location.pathname") == "/widget",
                       timeout=30)
            pid = int(subprocess.run(["xdotool", "search", "--class", "^Chronavel$", "getwindowpid"],
                                     env=x11.env(), capture_output=True, text=True).stdout.split()[0])
            window = wait_until("the widget shown", lambda: (w := widget_window(x11, pid)) and
                                geometry(x11, w)["mapped"] and w, timeout=30)
            expect((geometry(x11, window)["width"], geometry(x11, window)["height"]) == (140, 30),
                   geometry(x11, window))
        check("widget: a first start signed out shows no cookie banner; after signing in the widget shows "
              "the timer", signed_in_widget)
    finally:
        wd.close()
