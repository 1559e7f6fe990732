"""A timer stopped while the service is away: the stop waits in the shell's store with the
instant of the key press and reaches the service, once, when it is back.

Run by test_real_shell.py under a window manager with a service of its own on a fixed port, so
that service can be stopped and started again behind the program's back.
"""
import json
import subprocess
import time
from datetime import datetime

from desktop import Tray, free_port, http_json, wait_until
from desktop_life_checks import APP_ID, main_window, xdo


def iso_ms(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp() * 1000


def start_service_at(binary, data_dir, port, log):
    """The service on a fixed port (the program's address stays the same across restarts); its
    output goes to a file nobody has to drain."""
    with open(log, "a") as out:
        process = subprocess.Popen([binary, "--listen", f"127.0.0.1:{port}", "--data-dir", str(data_dir)],
                                   stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_until("the service listening", lambda: f"listening on http://127.0.0.1:{port}" in log.read_text()
                   .split("--- start")[-1], timeout=30)
    except AssertionError:
        process.kill()
        process.wait()
        raise
    return process


def stop_service(process):
    process.terminate()
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def offline_stop_check(check, expect, shell, service_binary, env, x11, work, start_tray_host):
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    service_dir = work / "offline-service"
    service_log = work / "offline-service.log"
    service_log.write_text("--- start\n")
    service = start_service_at(service_binary, service_dir, port, service_log)
    data_dir = work / "offline-data"
    tray_host = start_tray_host(shell)
    process = None
    try:
        answer = http_json("POST", base + "/api/auth/register",
                           {"name": "Away Tester", "email": "away@example.org", "password": "correct horse 42"})
        token = answer["token"]
        auth = {"Authorization": f"Bearer {token}"}
        started = http_json("POST", base + "/api/time-entries/start", {"description": "Offline stop"}, headers=auth)
        (data_dir / APP_ID).mkdir(parents=True, exist_ok=True)
        (data_dir / APP_ID / "auth.json").write_text(json.dumps({"token": token}))
        (data_dir / APP_ID / "settings.json").write_text(json.dumps({"widgetEnabled": False}))
        run_env = {**env, "XDG_DATA_HOME": str(data_dir), "CHRONAVEL_REPORT_LOAD": "1"}
        process = subprocess.Popen([shell, "--api-base", base], env=run_env, stdout=subprocess.PIPE, text=True)
        wait_until("main page loaded", lambda: "load-finished" in process.stdout.readline(), timeout=60)
        wait_until("the main window", lambda: main_window(x11, process.pid), timeout=30)
        tray = Tray(process.pid)
        wait_until("the page knowing the timer runs", lambda: "Stop" in tray.menu(), timeout=20)
        time.sleep(2)  # the pages register their hot keys once mounted

        def stop_while_away():
            stop_service(service_holder[0])
            time.sleep(1)
            pressed = time.time() * 1000
            xdo(x11, "key", "shift+alt+s")
            # The page shows the stop at once, without the service.
            wait_until("the page stopped", lambda: list(tray.menu())[0] == "Start timer", timeout=15)
            stored = wait_until("the stop kept in the shell's store", lambda: json.loads(
                (data_dir / APP_ID / "offline.json").read_text()).get("changes"), timeout=10)
            expect(len(stored) == 1 and stored[0]["key"], stored)
            time.sleep(5)
            restarted = time.time() * 1000
            with open(service_log, "a") as log:
                log.write("--- start\n")
            service_holder[0] = start_service_at(service_binary, service_dir, port, service_log)
            entries = wait_until("the stop delivered", lambda: (page := http_json(
                "GET", base + "/api/time-entries", headers=auth)) and page["entries"][0]["endTime"] and page["entries"],
                timeout=30)
            expect(len(entries) == 1 and entries[0]["id"] == started["id"], entries)
            ended = iso_ms(entries[0]["endTime"])
            expect(abs(ended - pressed) < 1500, f"ended {entries[0]['endTime']}, pressed at {pressed}")
            expect(restarted - ended > 4000, "the entry ended at the restart, not at the key press")
            expect(http_json("GET", base + "/api/time-entries/current", headers=auth) is None, "an entry still runs")
            wait_until("nothing left waiting", lambda: json.loads(
                (data_dir / APP_ID / "offline.json").read_text()).get("changes") == [], timeout=15)
            # Nothing is sent twice: a few retry rounds later the entry is still the same.
            time.sleep(4)
            again = http_json("GET", base + "/api/time-entries", headers=auth)["entries"]
            expect(again == entries, again)

        service_holder = [service]
        check("the service stopped, Shift+Alt+S stops the timer at the press; once the service is back the "
              "entry ends at the press, not at the restart, exactly once", stop_while_away)
        service = service_holder[0]
    finally:
        if process is not None:
            try:
                if process.poll() is None:
                    Tray(process.pid).click_menu("Quit")
                process.wait(timeout=20)
            except (RuntimeError, subprocess.TimeoutExpired):
                process.kill()
                process.wait()
        stop_service(service)
        tray_host.terminate()
        tray_host.wait(timeout=10)
