#!/usr/bin/env python3
"""Start-up time and memory of the desktop shell beside a bare WebKitGTK window showing the same pages.

usage: bench_shell.py SHELL BARE [SERVICE] [ROUNDS]
Run inside `dbus-run-session`. For each program and round: a fresh Xvfb, the time from starting the
process to the main page's load-finished, then the proportional memory (PSS) of the process and all
its descendants (web, network processes) after 10 s idle. Prints medians side by side.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent.parent / "real"))
from desktop import unwind_on_terminate, wait_until  # noqa: E402
from test_real_shell import start_service, start_xvfb  # noqa: E402

IDLE_SECONDS = 10


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue  # gone while reading
        children.setdefault(ppid, []).append(int(entry.name))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def pss_kib(pid):
    total = 0
    detail = os.environ.get("BENCH_DETAIL")
    for member in descendants(pid):
        if detail:
            try:
                name = Path(f"/proc/{member}/comm").read_text().strip()
                pss = [l for l in Path(f"/proc/{member}/smaps_rollup").read_text().splitlines() if l.startswith("Pss:")]
                print(f"  {name}: {pss}", flush=True)
            except OSError:
                pass
        try:
            for line in Path(f"/proc/{member}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def one_run(command, env):
    display, xvfb = start_xvfb()
    try:
        run_env = {**env, "DISPLAY": display, "CHRONAVEL_REPORT_LOAD": "1"}
        started = time.time()
        process = subprocess.Popen(command, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = wait_until("load-finished", lambda: process.stdout.readline(), timeout=60)
            while "load-finished" not in line:
                line = process.stdout.readline()
            start_ms = int(line.split()[1]) - started * 1000
            time.sleep(IDLE_SECONDS)
            memory = pss_kib(process.pid)
        finally:
            process.terminate()
            process.wait(timeout=10)
        return start_ms, memory / 1024
    finally:
        xvfb.terminate()
        xvfb.wait()


def main():
    unwind_on_terminate()
    shell, bare = sys.argv[1], sys.argv[2]
    service = sys.argv[3] if len(sys.argv) > 3 else ""
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    work = Path(tempfile.mkdtemp(prefix="chronavel-shell-bench-"))
    results = {"shell": [], "bare": []}
    try:
        base, service_process, _ = start_service(service, work / "service")
        env = {**os.environ, "HOME": str(work), "XDG_DATA_HOME": str(work / "data"),
               "XDG_CACHE_HOME": str(work / "cache"), "XDG_CONFIG_HOME": str(work / "config")}
        try:
            for _ in range(rounds):  # interleaved, so drift on a busy machine hits both alike
                results["shell"].append(one_run([shell, "--api-base", base], env))
                results["bare"].append(one_run([bare], env))
        finally:
            service_process.terminate()
            service_process.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    median = {name: (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
              for name, runs in results.items()}
    print(f"shell benchmark ({rounds} rounds each, medians; PSS after {IDLE_SECONDS} s idle, whole process tree)")
    print(f"{'':24}{'start to load-finished':>24}{'PSS':>12}")
    for name, label in (("shell", "chronavel (2 windows)"), ("bare", "bare WebKitGTK window")):
        print(f"{label:24}{median[name][0]:>21.0f} ms{median[name][1]:>9.1f} MB")
    print(f"{'ratio shell / bare':24}{median['shell'][0] / median['bare'][0]:>24.2f}"
          f"{median['shell'][1] / median['bare'][1]:>12.2f}   (goal: start <= 1.20, memory <= 1.10)")
    print("all runs (ms, MB): " + "; ".join(f"{n}: " + ", ".join(f"{s:.0f}/{m:.0f}" for s, m in runs)
                                            for n, runs in results.items()))


if __name__ == "__main__":
    main()
