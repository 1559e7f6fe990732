#!/usr/bin/env python3
"""CPU time of the desktop shell's process tree over 60 s with a timer running, widget shown and hidden.

usage: bench_widget_cpu.py SHELL SERVICE [SECONDS]
Run inside `dbus-run-session`. One person is signed in and has a running entry; the shell starts once
with the floating widget shown (no stored preference) and once with it hidden ("widgetEnabled" false),
interleaved on fresh X servers. After the pages have settled, the CPU time (user + system, from
/proc/PID/stat) of the shell and all its descendants is read over the measuring window.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent.parent / "real"))
from desktop import http_json, unwind_on_terminate, wait_until  # noqa: E402
from test_real_shell import APP_ID, start_service, start_xvfb  # noqa: E402
from bench_shell import descendants  # noqa: E402

SETTLE_SECONDS = 8
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    total = 0
    for member in descendants(pid):
        try:
            fields = Path(f"/proc/{member}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICKS


def cpu_of_run(command, env, seconds, load_timeout=60):
    """CPU seconds of `command`'s process tree over `seconds`, on a fresh X server, once its pages
    have loaded and settled."""
    display, xvfb = start_xvfb()
    try:
        run_env = {**env, "DISPLAY": display, "CHRONAVEL_REPORT_LOAD": "1"}
        process = subprocess.Popen(command, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            wait_until("load-finished", lambda: "load-finished" in process.stdout.readline(), timeout=load_timeout)
            time.sleep(SETTLE_SECONDS)
            before = cpu_seconds(process.pid)
            time.sleep(seconds)
            return cpu_seconds(process.pid) - before
        finally:
            process.terminate()
            process.wait(timeout=10)
    finally:
        xvfb.terminate()
        xvfb.wait()


def one_run(shell, base, env, data_dir, widget_shown, seconds):
    store = data_dir / APP_ID / "settings.json"
    if widget_shown:
        store.unlink(missing_ok=True)
    else:
        store.write_text(json.dumps({"widgetEnabled": False}))
    return cpu_of_run([shell, "--api-base", base], env, seconds)


def main():
    unwind_on_terminate()
    shell, service = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rounds = int(os.environ.get("WIDGET_BENCH_ROUNDS", "1"))
    work = Path(tempfile.mkdtemp(prefix="chronavel-widget-bench-"))
    try:
        measure(shell, service, seconds, rounds, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(shell, service, seconds, rounds, work):
    base, service_process, real = start_service(service, work / "service")
    if not real:
        service_process.terminate()
        service_process.wait()
        print("widget CPU benchmark: needs the built service, skipped")
        return
    try:
        answer = http_json("POST", base + "/api/auth/register",
                           {"name": "Bench", "email": "bench@example.org", "password": "correct horse 42"})
        token = answer["token"]
        started = http_json("POST", base + "/api/time-entries/start", {"description": "benchmark"},
                            headers={"Authorization": f"Bearer {token}"})
        assert isinstance(started, dict) and started.get("id"), started
        data_dir = work / "data"
        (data_dir / APP_ID).mkdir(parents=True)
        (data_dir / APP_ID / "auth.json").write_text(json.dumps({"token": token}))
        env = {**os.environ, "HOME": str(work), "XDG_DATA_HOME": str(data_dir),
               "XDG_CACHE_HOME": str(work / "cache"), "XDG_CONFIG_HOME": str(work / "config")}
        shown, hidden = [], []
        for _ in range(rounds):
            shown.append(one_run(shell, base, env, data_dir, True, seconds))
            hidden.append(one_run(shell, base, env, data_dir, False, seconds))
    finally:
        service_process.terminate()
        service_process.wait()
    s, h = sorted(shown)[len(shown) // 2], sorted(hidden)[len(hidden) // 2]
    print(f"widget CPU ({seconds} s, timer running, whole process tree, median of {rounds})")
    print(f"  widget shown:  {s:.2f} s CPU")
    print(f"  widget hidden: {h:.2f} s CPU")
    print(f"  ratio shown / hidden: {s / h if h else float('inf'):.2f}   (goal: <= 1.50)")


if __name__ == "__main__":
    main()
