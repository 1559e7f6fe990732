-- wrk script: one user's timer, started and stopped in turn (BENCH_TOKEN). With one connection
-- every start is followed by its stop; the next request is chosen when the answer comes, so a
-- request wrk builds ahead never breaks the turn. Answers other than 200 are counted.
local token = os.getenv("BENCH_TOKEN")
local running = false
local threads = {}
failed = 0

function setup(thread)
  table.insert(threads, thread)
end

local function headers()
  return { ["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json" }
end

function request()
  if running then return wrk.format("POST", "/api/time-entries/stop", headers(), "{}") end
  return wrk.format("POST", "/api/time-entries/start", headers(), '{"description":"bench"}')
end

function response(status, headers, body)
  if status == 200 then
    running = not running
  else
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local f = 0
  for _, t in ipairs(threads) do f = f + (t:get("failed") or 0) end
  io.write(string.format("answers-not-200 %d\n", f))
end
