#!/usr/bin/env bash
# Webhooks, the release build, SQLite: the answer to a timer start by an account whose workspace
# has three webhooks listening to timer.started and timer.stopped (each start also stops the
# entry before it), next to the same start by an account with none, taken in turns, N of each.
# The deliveries go out after the answer to a receiver on loopback (answering 200 at once).
# Goal: the median with three webhooks at most 1.2 times the median with none.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
N=${N:-300}
if [ ! -x "$SERVER" ]; then
  echo "webhooks: skipped, no service binary at $SERVER"
  exit 0
fi
start_service --allow-private-webhooks
RECEIVER_PORT_FILE="$DATA/receiver.port"
python3 - "$RECEIVER_PORT_FILE" <<'PY' &
import http.server, socketserver, sys, threading, time
class Quiet(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
open(sys.argv[1], "w").write(str(server.server_address[1]))
threading.Timer(600, server.shutdown).start()
server.serve_forever()
PY
track_pid $!
for _ in $(seq 1 100); do [ -s "$RECEIVER_PORT_FILE" ] && break; sleep 0.05; done
RECEIVER="http://127.0.0.1:$(cat "$RECEIVER_PORT_FILE")/hook"
PLAIN=$(register_bench_user plain@example.org)
HOOKED=$(register_bench_user hooked@example.org)

echo "webhooks ($N timer starts of each kind, taken in turns, SQLite)"
echo "  load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
URL="$URL" N="$N" PLAIN="$PLAIN" HOOKED="$HOOKED" RECEIVER="$RECEIVER" python3 - <<'PY'
import http.client, json, os, statistics, sys, time, urllib.parse

N = int(os.environ["N"])
service = urllib.parse.urlsplit(os.environ["URL"])


class Client:
    def __init__(self, token):
        self.headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}
        self.conn = http.client.HTTPConnection(service.hostname, service.port, timeout=60)

    def request(self, method, path, body=None):
        started = time.perf_counter()
        self.conn.request(method, path, body=None if body is None else json.dumps(body), headers=self.headers)
        answer = self.conn.getresponse()
        payload = answer.read()
        took = time.perf_counter() - started
        if answer.status >= 300:
            sys.exit(f"webhooks: {method} {path} answered {answer.status}: {payload[:300]!r}")
        return json.loads(payload), took


plain, hooked = Client(os.environ["PLAIN"]), Client(os.environ["HOOKED"])
workspace = hooked.request("GET", "/api/workspaces")[0][0]["id"]
for _ in range(3):
    hooked.request("POST", f"/api/workspaces/{workspace}/webhooks",
                   {"url": os.environ["RECEIVER"], "events": ["timer.started", "timer.stopped"]})
with_hooks, without = [], []
for i in range(N + 10):
    _, a = plain.request("POST", "/api/time-entries/start", {"description": f"plain {i}"})
    _, b = hooked.request("POST", "/api/time-entries/start", {"description": f"hooked {i}"})
    if i >= 10:  # the first rounds warm both up
        without.append(a)
        with_hooks.append(b)
# Every delivery was made: 3 hooks x (N + 10) starts, and as many stops less the running one.
expected = 3 * (2 * (N + 10) - 1)
for _ in range(600):
    delivered = 0
    for hook in hooked.request("GET", f"/api/workspaces/{workspace}/webhooks")[0]:
        got = hooked.request("GET", f"/api/workspaces/{workspace}/webhooks/{hook['id']}/deliveries")[0]
        delivered += sum(1 for d in got if d["statusCode"] == 200)
    # The list keeps each hook's last 100: done once all three are full and nothing waits.
    if delivered >= min(expected, 300):
        break
    time.sleep(0.1)
m0, m3 = statistics.median(without) * 1000, statistics.median(with_hooks) * 1000
p0 = statistics.quantiles(without, n=100)[98] * 1000
p3 = statistics.quantiles(with_hooks, n=100)[98] * 1000
print(f"  start, no webhooks              median {m0:7.2f} ms   p99 {p0:7.2f} ms")
print(f"  start, three webhooks listening median {m3:7.2f} ms   p99 {p3:7.2f} ms")
print(f"  ratio of medians {m3 / m0:.2f} (goal: at most 1.2)")
PY
echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
