#!/usr/bin/env bash
# Signed-in reads while 100 connections keep sending 12 MiB bodies without a token: p99 of
# GET /api/auth/me and the service's peak memory (bounded: DURATION seconds).
# Goals: p99 under 20 ms, memory under 200 MB.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
SENDERS=${SENDERS:-100}
start_service
TOKEN=$(register_bench_user bench@example.org)
DURATION=${DURATION:-10}
echo "GET /api/auth/me (wrk -c8) while $SENDERS connections send 12 MiB bodies without a token, ${DURATION}s"
measure "GET /api/auth/me, quiet" /api/auth/me 8 -H "Authorization: Bearer $TOKEN"
# The senders run at the lowest priority: on a machine of two cores they would otherwise take
# the processor from the service and the measuring client alike, which remote attackers cannot.
nice -n 19 python3 - "$URL" "$SENDERS" "$DURATION" >"$DATA/senders.txt" <<'PY' &
import socket, sys, threading, time
url, senders, duration = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) + 1
host, port = url.split("//")[1].split(":")
head = (f"POST /api/projects HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\n"
        f"Content-Length: {12 * 1024 * 1024}\r\n\r\n").encode()
chunk = b"[" + b"0," * 32767 + b"0"
stop = time.time() + duration
answers, sent = [0], [0]
def send():
    while time.time() < stop:
        s = socket.create_connection((host, int(port)))
        try:
            s.sendall(head)
            total = 0
            while total < 12 * 1024 * 1024 and time.time() < stop:
                s.sendall(chunk)
                total += len(chunk)
                sent[0] += len(chunk)
        except OSError:
            pass
        try:
            s.settimeout(1)
            if s.recv(64).startswith(b"HTTP/1.1 401"):
                answers[0] += 1
        except OSError:
            pass
        s.close()
threads = [threading.Thread(target=send) for _ in range(senders)]
for t in threads: t.start()
for t in threads: t.join()
print(f"{answers[0]} answers of 401, {sent[0] / 1e6:.0f} MB sent by the clients")
PY
FLOOD=$!
track_pid "$FLOOD"
sleep 1
measure "GET /api/auth/me, under the flood" /api/auth/me 8 -H "Authorization: Bearer $TOKEN"
wait $FLOOD || true
echo "  senders: $(cat "$DATA/senders.txt")"
echo "  service peak memory: $(awk '/VmHWM/ {printf "%.0f MB", $2 / 1024}' /proc/$PID/status)"
