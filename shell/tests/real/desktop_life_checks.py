"""Real-window checks of the program one leaves running all day: closing to the tray, minimising,
a second start, and the question after being away (idle input, or a suspend told by login1).

Run by test_real_shell.py under a window manager, with the real service and a signed-in person;
the away checks read the answer's effect back from the service.
"""
import json
import os
import re
import select
import subprocess
import time
from datetime import datetime
from pathlib import Path

from desktop import Tray, http_json, wait_until

APP_ID = "app.chronavel.desktop"
AWAY_ACTIONS = "actions=keep,discard,discard-continue"


def iso_ms(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp() * 1000


def main_window(x11, pid):
    for window in x11.windows_of(pid):
        try:
            info = x11.info(window)
        except Exception:
            continue
        if info["width"] >= 1366:
            return window
    return None


def mapped(x11, window):
    return x11.info(window)["mapped"]


def active_window(x11):
    out = subprocess.run(["xdotool", "getactivewindow"], env=x11.env(), capture_output=True, text=True).stdout
    return int(out.strip()) if out.strip() else None


def xdo(x11, *args):
    subprocess.run(["xdotool", *args], env=x11.env(), check=True)


class Lines:
    """Lines a helper process prints, read without blocking (straight from the pipe: a buffered
    reader would hold lines back that select() then no longer reports)."""

    def __init__(self, process):
        self.process = process
        self.fd = process.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.partial = b""
        self.seen = []

    def read(self):
        while select.select([self.fd], [], [], 0)[0]:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                break
            self.partial += chunk
        *lines, self.partial = self.partial.split(b"\n")
        self.seen.extend(line.decode() for line in lines)
        return self.seen

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()


def start_system_bus(work):
    """A private bus standing in for the system bus: only what the test puts there lives on it."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                           stdout=subprocess.PIPE, text=True, cwd=work)
    address = bus.stdout.readline().strip()
    if not address:
        raise AssertionError("the private system bus did not start")
    return bus, address


def entry_api(base, token, method, path, body=None):
    return http_json(method, base + path, body, headers={"Authorization": f"Bearer {token}"})


def latest_entry(base, token):
    page = entry_api(base, token, "GET", "/api/time-entries?limit=5")
    return page["entries"][0] if isinstance(page, dict) and page.get("entries") else None


def desktop_life_checks(check, expect, shell, base, env, x11, work, token, start_tray_host):
    data_dir = work / "life-data"
    (data_dir / APP_ID).mkdir(parents=True, exist_ok=True)
    (data_dir / APP_ID / "auth.json").write_text(json.dumps({"token": token}))
    (data_dir / APP_ID / "settings.json").write_text(json.dumps({"widgetEnabled": False}))
    tray_host = start_tray_host(shell)
    notifications = subprocess.Popen([str(Path(shell).parent / "chronavel_test_notification_host")],
                                     stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
    host = Lines(notifications)
    wait_until("the stand-in notification service", lambda: "ready" in host.read())
    system_bus, system_address = start_system_bus(work)
    login1 = subprocess.Popen([str(Path(shell).parent / "chronavel_test_login1")], stdout=subprocess.PIPE,
                              stdin=subprocess.PIPE, text=True, env={**env, "DBUS_SYSTEM_BUS_ADDRESS": system_address})
    sleep_bus = Lines(login1)
    wait_until("the stand-in login1", lambda: "ready" in sleep_bus.read())
    run_env = {**env, "XDG_DATA_HOME": str(data_dir), "CHRONAVEL_REPORT_LOAD": "1", "CHRONAVEL_IDLE_SECONDS": "5",
               "DBUS_SYSTEM_BUS_ADDRESS": system_address}
    process = subprocess.Popen([shell, "--api-base", base], env=run_env, stdout=subprocess.PIPE, text=True)
    state = {}
    try:
        wait_until("main page loaded", lambda: "load-finished" in process.stdout.readline(), timeout=60)
        state["main"] = wait_until("the main window", lambda: main_window(x11, process.pid), timeout=30)
        time.sleep(3)  # the pages register their hot keys once mounted

        def title_and_tray():
            name = subprocess.run(["xdotool", "getwindowname", str(state["main"])], env=x11.env(),
                                  capture_output=True, text=True).stdout.strip()
            expect(name == "Chronavel", name)
            tray = Tray(process.pid)
            expect("'Chronavel'" in tray.property("Title"), tray.property("Title"))
            expect("Chronavel" in tray.property("ToolTip"), tray.property("ToolTip"))
            menu = list(tray.menu())
            expect(menu[-3:] == ["Show Chronavel", "Toggle Widget", "Quit"] and menu[0] == "Start timer", menu)
        check("the main window is titled Chronavel; the tray has a title, a tooltip and Show Chronavel", title_and_tray)

        def close_to_tray():
            x11.send_close(state["main"])
            wait_until("main hidden", lambda: not mapped(x11, state["main"]))
            expect(process.poll() is None, "closing ended the program")
            xdo(x11, "key", "shift+alt+x")
            wait_until("the hot key showing main again", lambda: mapped(x11, state["main"]), timeout=15)
            xdo(x11, "key", "shift+alt+x")
            wait_until("the hot key hiding main", lambda: not mapped(x11, state["main"]), timeout=15)
            Tray(process.pid).click_menu("Show Chronavel")
            wait_until("Show Chronavel showing main", lambda: mapped(x11, state["main"]), timeout=15)
            wait_until("main focused", lambda: active_window(x11) == state["main"], timeout=10)
        check("close hides to the tray; Shift+Alt+X and Show Chronavel still bring the window back", close_to_tray)

        def minimised_restored():
            for restore in (lambda: Tray(process.pid).activate(), lambda: xdo(x11, "key", "shift+alt+x")):
                xdo(x11, "windowminimize", str(state["main"]))
                wait_until("main minimised", lambda: "_NET_WM_STATE_HIDDEN" in x11.net_wm_state(state["main"]),
                           timeout=10)
                restore()
                wait_until("main restored", lambda: "_NET_WM_STATE_HIDDEN" not in x11.net_wm_state(state["main"])
                           and mapped(x11, state["main"]), timeout=15)
                wait_until("main focused", lambda: active_window(x11) == state["main"], timeout=10)
        check("a minimised main window is restored and focused by the tray and by Shift+Alt+X", minimised_restored)

        def second_start_hands_over():
            x11.send_close(state["main"])
            wait_until("main hidden", lambda: not mapped(x11, state["main"]))
            second = subprocess.run([shell, "--api-base", base], env=run_env, capture_output=True, text=True,
                                    timeout=30)
            expect(second.returncode == 0, f"exit status {second.returncode}: {second.stderr[-400:]}")
            wait_until("the first instance's window shown", lambda: mapped(x11, state["main"]), timeout=15)
            wait_until("and focused", lambda: active_window(x11) == state["main"], timeout=10)
            expect(process.poll() is None, "the first instance ended")
            owned = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                                   capture_output=True, text=True).stdout
            expect(len(re.findall(r"org\.kde\.StatusNotifierItem-\d+-1", owned)) == 1, "a second tray icon")
        check("a second start exits with 0 and brings the first instance's window forward", second_start_hands_over)

        def away_question(reason, go_away, answer):
            # Started by the hot key once the page knows no timer runs (its tray menu says so):
            # a press while it still asks the service would stop what it last knew.
            tray = Tray(process.pid)
            wait_until("the page idle", lambda: list(tray.menu())[0] == "Start timer", timeout=15)
            xdo(x11, "key", "shift+alt+s")
            entry = wait_until("the timer running", lambda: (e := latest_entry(base, token)) and
                               e["endTime"] is None and e, timeout=15)
            wait_until("the page running", lambda: "Stop" in tray.menu(), timeout=15)
            host.read()
            host.seen.clear()
            last_input = time.time() * 1000
            xdo(x11, "mousemove", "400", "400")
            go_away()
            xdo(x11, "mousemove", "600", "500")  # back
            wait_until(f"the question after {reason}", lambda: any(l.startswith("details ") and AWAY_ACTIONS in l
                                                                   for l in host.read()), timeout=20)
            question = next(l for l in host.seen if l.startswith("notify "))
            expect("You were away from " in question and "What should happen to that time?" in question, question)
            details = next(l for l in host.seen if l.startswith("details ") and AWAY_ACTIONS in l)
            expect(f"entry={APP_ID}" in details and "image=yes" in details, details)
            host.send(f"invoke {details.split()[1]} {answer}")
            return entry, last_input

        def idle_discard():
            entry, last_input = away_question("idle", lambda: time.sleep(8), "discard")
            ended = wait_until("the entry ended", lambda: (e := entry_api(base, token, "GET",
                                                                          "/api/time-entries?limit=5"))
                               and [x for x in e["entries"] if x["id"] == entry["id"] and x["endTime"]], timeout=15)[0]
            # At the last input (the first mouse move), not when the threshold passed or at the return.
            expect(abs(iso_ms(ended["endTime"]) - last_input) < 1500, f"{ended['endTime']} vs {last_input}")
            expect(entry_api(base, token, "GET", "/api/time-entries/current") in (None, {}),
                   "an entry still runs after discard")
        check("idle 8 s with a 5 s threshold: the question with keep/discard/discard-continue; discard ends "
              "the entry at the last input", idle_discard)

        def sleep_discard_continue():
            def suspend():
                sleep_bus.send("sleep")
                wait_until("the suspend sent", lambda: "sent sleep" in sleep_bus.read())
                time.sleep(6)
                sleep_bus.send("wake")
                wait_until("the resume sent", lambda: "sent wake" in sleep_bus.read())
            entry, last_input = away_question("a suspend", suspend, "discard-continue")
            running = wait_until("a new entry running", lambda: (c := entry_api(base, token, "GET",
                                                                              "/api/time-entries/current"))
                                 and c.get("id") not in (None, entry["id"]) and c, timeout=15)
            expect(running["description"] == entry["description"], running)
            old = [x for x in entry_api(base, token, "GET", "/api/time-entries?limit=5")["entries"]
                   if x["id"] == entry["id"]][0]
            expect(old["endTime"] and abs(iso_ms(old["endTime"]) - last_input) < 1500, old)
            wait_until("the page running again", lambda: "Stop" in Tray(process.pid).menu(), timeout=15)
            xdo(x11, "key", "shift+alt+s")
            wait_until("stopped", lambda: entry_api(base, token, "GET", "/api/time-entries/current") in (None, {}),
                       timeout=15)
        check("login1 PrepareForSleep(true/false) asks the same; discard-continue ends the entry at the last "
              "input and starts it again", sleep_discard_continue)

        def lock_keep_then_tray_stop():
            def lock():
                sleep_bus.send("lock")
                wait_until("the lock sent", lambda: "sent lock" in sleep_bus.read())
                time.sleep(6)
                sleep_bus.send("unlock")
                wait_until("the unlock sent", lambda: "sent unlock" in sleep_bus.read())
            entry, _ = away_question("a screen lock", lock, "keep")
            time.sleep(1.5)
            running = entry_api(base, token, "GET", "/api/time-entries/current")
            expect(running.get("id") == entry["id"], f"keep changed the entry: {running}")
            tray = Tray(process.pid)
            wait_until("the tray offering Stop", lambda: "Stop" in tray.menu(), timeout=10)
            tray.click_menu("Stop")
            wait_until("the tray's Stop ending the entry",
                       lambda: entry_api(base, token, "GET", "/api/time-entries/current") in (None, {}), timeout=15)
            wait_until("the tray offering Start timer and recent work",
                       lambda: (m := list(tray.menu()))[0] == "Start timer" and
                       any(label.startswith("Continue: ") for label in m), timeout=10)
        check("a screen lock asks the same; keep changes nothing; the tray's Stop ends the entry",
              lock_keep_then_tray_stop)

        def window_place_remembered():
            xdo(x11, "windowmove", str(state["main"]), "150", "120")
            time.sleep(1)
            Tray(process.pid).click_menu("Quit")
            expect(process.wait(timeout=20) == 0, f"exit status {process.returncode}")
            stored = json.loads((data_dir / APP_ID / "window-state.json").read_text())
            expect(stored.get("main", {}).get("x") == 150 or abs(stored["main"]["x"] - 150) < 20, stored)
        check("the main window's place is kept in the shell's store", window_place_remembered)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        for helper in (login1, notifications, tray_host, system_bus):
            helper.terminate()
            try:
                helper.wait(timeout=10)
            except subprocess.TimeoutExpired:
                helper.kill()
