-- wrk script: one user's timer, started and stopped in turn (BENCH_TOKEN). Each connection
-- alternates, so with one connection every start is followed by its stop.
local token = os.getenv("BENCH_TOKEN")
local started = false

function request()
  started = not started
  local h = { ["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json" }
  if started then return wrk.format("POST", "/api/time-entries/start", h, '{"description":"bench"}') end
  return wrk.format("POST", "/api/time-entries/stop", h, "{}")
end
