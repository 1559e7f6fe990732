#!/usr/bin/env bash
# Issue trackers through the service against a real Redmine on loopback (started here, stopped at
# the end, also on failure), the release build, SQLite:
#  (a) an issue search through the service next to the same search straight to Redmine, taken in
#      turns, N of each; goal: the service's median at most 1.2 times Redmine's;
#  (b) the stop of an entry linked to three Redmine connections next to the three time bookings
#      sent straight to Redmine one after another; goal: the stop's median at most 20 ms above.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
N=${N:-60}
if [ ! -x "$SERVER" ]; then
  echo "integrations: skipped, no service binary at $SERVER"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "integrations: skipped, the Redmine peer needs root (scripts/redmine/start-redmine.sh)"
  exit 0
fi
source "$ROOT/scripts/lib/redmine.sh"
start_test_redmine || { echo "integrations: Redmine did not start" >&2; exit 1; }
start_service
TOKEN=$(register_bench_user bench@example.org)

echo "integrations (Redmine ${REDMINE_URL}, $N requests of each kind taken in turns; the service on a kept-alive"
echo "  connection, Redmine on a new connection per request as the service calls it)"
echo "  load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
URL="$URL" TOKEN="$TOKEN" N="$N" REDMINE_URL="$REDMINE_URL" REDMINE_KEY="$REDMINE_USER_API_KEY" python3 - <<'PY'
import http.client, json, os, statistics, sys, time, urllib.parse
from datetime import datetime, timedelta, timezone

N = int(os.environ["N"])
service = urllib.parse.urlsplit(os.environ["URL"])
redmine = urllib.parse.urlsplit(os.environ["REDMINE_URL"])
auth = {"Authorization": "Bearer " + os.environ["TOKEN"], "X-Time-Zone": "UTC", "Content-Type": "application/json"}
key = os.environ["REDMINE_KEY"]
tracker = {"X-Redmine-API-Key": key, "Accept": "application/json", "Content-Type": "application/json"}


class Client:
    """A request answers (status, body, seconds). Keep-alive keeps one connection; without it each
    request opens its own, as the service does towards trackers. Redmine's server sends a header
    and a body in two writes: on a kept-alive connection the second waits for the client's delayed
    acknowledgement (about 40 ms), which would flatter the service; a new connection answers
    acknowledgements at once."""

    def __init__(self, parts, keep_alive=True):
        self.parts = parts
        self.keep_alive = keep_alive
        self.conn = None

    def request(self, method, path, body=None, headers=None):
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection(self.parts.hostname, self.parts.port, timeout=60)
            data = None if body is None else json.dumps(body).encode()
            started = time.perf_counter()
            try:
                self.conn.request(method, path, body=data, headers=headers or {})
                answer = self.conn.getresponse()
                payload = answer.read()
            except (http.client.HTTPException, ConnectionError):
                # A server closing a kept-alive connection: once more on a new one.
                self.conn.close()
                self.conn = None
                if attempt:
                    raise
                continue
            took = time.perf_counter() - started
            if not self.keep_alive or answer.getheader("Connection", "").lower() == "close":
                self.conn.close()
                self.conn = None
            return answer.status, payload, took


svc = Client(service)
red = Client(redmine, keep_alive=False)


def ok(status, payload, what):
    if status >= 300:
        sys.exit(f"integrations: {what} answered {status}: {payload[:300]!r}")
    return json.loads(payload) if payload else None


def ms(values):
    return statistics.median(values) * 1000


def connect(name):
    body = {"integrationId": "redmine", "name": name, "enabled": True,
            "settings": {"url": os.environ["REDMINE_URL"], "apiKey": key}}
    answer = ok(*svc.request("POST", "/api/integrations", body, auth)[:2], "connecting Redmine")
    if not answer.get("ok"):
        sys.exit(f"integrations: the connection test failed: {answer}")
    return answer["instanceId"]


instances = [connect(f"Redmine {i + 1}") for i in range(3)]

# (a) Searches, the same words both ways, in turns so both see the same load.
words = ["timeout", "export", "invoice", "crash", "mobile", "report"]
through, straight = [], []
for i in range(N + 3):
    q = words[i % len(words)]
    s, p, t1 = svc.request("GET", f"/api/integrations/{instances[0]}/issues?q={urllib.parse.quote(q)}", None, auth)
    found = ok(s, p, "the search through the service")
    s, p, t2 = red.request("GET", f"/issues.json?status_id=*&limit=25&subject=~{urllib.parse.quote(q)}", None, tracker)
    direct = ok(s, p, "the search in Redmine")
    if [x["id"] for x in found] != [str(x["id"]) for x in direct["issues"]]:
        sys.exit(f"integrations: the two searches for {q!r} found different issues")
    if i >= 3:  # the first rounds warm both sides up
        through.append(t1)
        straight.append(t2)
a, b = ms(through), ms(straight)
print(f"  (a) issue search through the service  median {a:7.2f} ms   p90 {statistics.quantiles(through, n=10)[-1]*1000:7.2f} ms")
print(f"      the same search straight to Redmine median {b:7.2f} ms   p90 {statistics.quantiles(straight, n=10)[-1]*1000:7.2f} ms")
print(f"      ratio {a / b:.2f} (goal: at most 1.2)")

# (b) Stops of an entry linked to the three connections, and three direct bookings, in turns.
stops, bookings, singles = [], [], []
start = (datetime.now(timezone.utc) - timedelta(hours=1)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
today = datetime.now(timezone.utc).strftime("%Y-%m-%d")
for i in range(N + 2):
    entry = ok(*svc.request("POST", "/api/time-entries", {"description": f"bench stop {i}", "startTime": start,
                                                          "endTime": None}, auth)[:2], "starting an entry")
    for inst in instances:
        link = {"linkType": "issue", "externalIssueId": "1", "externalIssueKey": "#1",
                "externalIssueTitle": "Login page timeout on slow networks", "activityId": 9}
        ok(*svc.request("PUT", f"/api/time-entries/{entry['id']}/links/{inst}", link, auth)[:2], "linking")
    s, p, t = svc.request("POST", "/api/time-entries/stop", None, auth)
    stopped = ok(s, p, "the stop")
    results = stopped.get("pushResults", [])
    if len(results) != 3 or not all(r.get("ok") for r in results):
        sys.exit(f"integrations: the stop did not push to all three: {results}")
    total = 0.0
    for _ in range(3):
        body = {"time_entry": {"issue_id": 1, "hours": 1.0, "spent_on": today, "comments": f"bench direct {i}",
                               "activity_id": 9}}
        s, p, took = red.request("POST", "/time_entries.json", body, tracker)
        ok(s, p, "the booking in Redmine")
        total += took
        if i >= 2:
            singles.append(took)
    if i >= 2:
        stops.append(t)
        bookings.append(total)
c, d, e = ms(stops), ms(bookings), ms(singles)
print(f"  (b) stop of an entry linked three times  median {c:7.2f} ms")
print(f"      three bookings straight to Redmine   median {d:7.2f} ms (one booking: median {e:.2f} ms)")
print(f"      the stop's median minus the three bookings' {c - d:+.2f} ms (goal: at most 20 ms)")
PY
echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
