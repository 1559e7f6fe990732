#!/usr/bin/env python3
"""What a running timer costs, and how soon the window shows something.

usage: bench_timer_cpu.py SHELL BARE SERVICE [SECONDS]
Run inside `dbus-run-session`.

1. CPU time (user + system) of the shell's whole process tree over SECONDS (default 30) with the
   floating widget off, a timer running against none, main window shown and hidden (started with
   --hidden). Goal: running / none <= 1.5 in both.
2. First non-blank paint: from the start of the process to the first screenshot of its window that
   holds more than one colour, the shell against the bare WebKitGTK window. Goal: <= 1.5.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent.parent / "real"))
from desktop import http_json, wait_until  # noqa: E402
from test_real_shell import APP_ID, start_service, start_xvfb  # noqa: E402
from bench_widget_cpu import cpu_of_run  # noqa: E402

SETTLE_SECONDS = 8


def cpu_run(shell, base, env, hidden, seconds):
    return cpu_of_run([shell, "--api-base", base] + (["--hidden"] if hidden else []), env, seconds, load_timeout=90)


def colours(display, window):
    out = subprocess.run(["import", "-window", str(window), "-format", "%k", "info:"],
                         env={**os.environ, "DISPLAY": display}, capture_output=True, text=True)
    return int(out.stdout.strip()) if out.returncode == 0 and out.stdout.strip().isdigit() else 0


def first_paint_run(command, env):
    display, xvfb = start_xvfb()
    try:
        run_env = {**env, "DISPLAY": display}
        started = time.time()
        process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def painted():
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                                       env=run_env, capture_output=True, text=True).stdout.split()
                for window in found:
                    if colours(display, window) > 1:
                        return time.time()
                return None
            at = wait_until("a painted window", painted, timeout=90, step=0.05)
            return (at - started) * 1000
        finally:
            process.terminate()
            process.wait(timeout=10)
    finally:
        xvfb.terminate()
        xvfb.wait()


def main():
    shell, bare, service = sys.argv[1], sys.argv[2], sys.argv[3]
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    rounds = int(os.environ.get("TIMER_BENCH_ROUNDS", "1"))
    work = Path(tempfile.mkdtemp(prefix="chronavel-timer-bench-"))
    base, service_process, real = start_service(service, work / "service")
    env = {**os.environ, "HOME": str(work), "XDG_DATA_HOME": str(work / "data"),
           "XDG_CACHE_HOME": str(work / "cache"), "XDG_CONFIG_HOME": str(work / "config")}
    try:
        paint = {"shell": [], "bare": []}
        for _ in range(max(rounds, 3)):
            paint["shell"].append(first_paint_run([shell, "--api-base", base], env))
            paint["bare"].append(first_paint_run([bare], env))
        s, b = statistics.median(paint["shell"]), statistics.median(paint["bare"])
        print(f"first non-blank paint (median of {len(paint['shell'])})")
        print(f"  chronavel: {s:.0f} ms   bare WebKitGTK window: {b:.0f} ms   ratio {s / b:.2f}   (goal: <= 1.50)")
        if not real:
            print("timer CPU benchmark: needs the built service, skipped")
            return
        token = http_json("POST", base + "/api/auth/register",
                          {"name": "Bench", "email": "timer-bench@example.org", "password": "correct horse 42"})["token"]
        auth = {"Authorization": f"Bearer {token}"}
        (work / "data" / APP_ID).mkdir(parents=True, exist_ok=True)
        (work / "data" / APP_ID / "auth.json").write_text(json.dumps({"token": token}))
        (work / "data" / APP_ID / "settings.json").write_text(json.dumps({"widgetEnabled": False}))
        cpu = {}
        for _ in range(rounds):
            for hidden in (False, True):
                for running in (True, False):
                    if running:
                        http_json("POST", base + "/api/time-entries/start", {"description": "bench"}, headers=auth)
                    else:
                        http_json("POST", base + "/api/time-entries/stop", headers=auth)
                    cpu.setdefault((hidden, running), []).append(cpu_run(shell, base, env, hidden, seconds))
        print(f"CPU of the whole process tree over {seconds} s, widget off (median of {rounds})")
        for hidden in (False, True):
            r, n = statistics.median(cpu[(hidden, True)]), statistics.median(cpu[(hidden, False)])
            where = "hidden" if hidden else "shown "
            print(f"  window {where}: timer running {r:.2f} s, none {n:.2f} s, ratio {r / n if n else float('inf'):.2f}"
                  "   (goal: <= 1.50)")
    finally:
        service_process.terminate()
        service_process.wait()


if __name__ == "__main__":
    main()
