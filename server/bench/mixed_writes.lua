-- wrk script: timer writes of many users at random (start, stop, a finished entry, an edit).
-- BENCH_USERS names a file of "token entry-id" lines. Counts answers of 500 and more.
local users = {}
local threads = {}
local n = 0
fivexx = 0

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  for line in io.lines(os.getenv("BENCH_USERS")) do
    local token, entry = line:match("(%S+) (%S+)")
    users[#users + 1] = { token = token, entry = entry }
  end
  math.randomseed(os.time() + #threads + math.floor(os.clock() * 1000000))
end

function request()
  n = n + 1
  local u = users[math.random(#users)]
  local h = { ["Authorization"] = "Bearer " .. u.token, ["Content-Type"] = "application/json" }
  local op = math.random(4)
  if op == 1 then
    return wrk.format("POST", "/api/time-entries/start", h, '{"description":"bench"}')
  elseif op == 2 then
    return wrk.format("POST", "/api/time-entries/stop", h, "{}")
  elseif op == 3 then
    return wrk.format("POST", "/api/time-entries", h,
      '{"startTime":"2024-01-01T10:00:00Z","endTime":"2024-01-01T11:00:00Z"}')
  else
    return wrk.format("PUT", "/api/time-entries/" .. u.entry, h, '{"description":"edited ' .. n .. '"}')
  end
end

function response(status, headers, body)
  if status >= 500 then fivexx = fivexx + 1 end
end

function done(summary, latency, requests)
  local f = 0
  for _, t in ipairs(threads) do f = f + (t:get("fivexx") or 0) end
  io.write(string.format("answers-5xx %d\n", f))
end
