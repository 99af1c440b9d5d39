-- ardour7-lua ardour_idle.lua: what untouched instances' workers cost while Ardour
-- runs its engine. A session with INSTANCES stereo tracks, the plug-in PLUGIN_NAME on
-- each, transport stopped (the Dummy backend still runs every track, so the plug-ins
-- process silence); after SETTLE_SECONDS the threads the insertions started (the
-- workers) are timed for MEASURE_SECONDS through their scheduler statistics.
-- Arguments come from the environment: SESSION_DIR, PLUGIN_NAME, INSTANCES,
-- SETTLE_SECONDS, MEASURE_SECONDS.
local dir = os.getenv("SESSION_DIR")
local plugin = os.getenv("PLUGIN_NAME") or "Tessary"
local instances = tonumber(os.getenv("INSTANCES") or "8")
local settle = tonumber(os.getenv("SETTLE_SECONDS") or "3")
local measure = tonumber(os.getenv("MEASURE_SECONDS") or "10")

local function pid()
  local f = assert(io.open("/proc/self/stat"))
  local line = f:read("*l")
  f:close()
  return line:match("^(%d+)")
end
local self = pid()

local function tasks()
  local set = {}
  local p = assert(io.popen("ls /proc/" .. self .. "/task"))
  for tid in p:lines() do set[tid] = true end
  p:close()
  return set
end

-- Nanoseconds on a CPU, the first field of schedstat.
local function onCpu(tid)
  local f = io.open("/proc/" .. self .. "/task/" .. tid .. "/schedstat")
  if not f then return nil end
  local ns = f:read("*n")
  f:close()
  return ns
end

local function now()
  local f = assert(io.open("/proc/uptime"))
  local up = f:read("*n")
  f:close()
  return up
end

ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_device_name("Silence")
AudioEngine:set_sample_rate(48000)
Session = create_session(dir, "idle", 48000)
assert(Session, "no session")
local tracks = Session:new_audio_track(2, 2, nil, instances, "Track", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)

local before = tasks()
for track in tracks:iter() do
  local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.LXVST, "")
  assert(not proc:isnil(), "plug-in " .. plugin .. " not found")
  assert(track:add_processor_by_index(proc, 0, nil, true))
end
ARDOUR.LuaAPI.usleep(settle * 1000000)

local started, cpu0 = {}, {}
for tid in pairs(tasks()) do
  if not before[tid] then
    started[#started + 1] = tid
    cpu0[tid] = onCpu(tid)
  end
end
local t0 = now()
ARDOUR.LuaAPI.usleep(measure * 1000000)
local elapsed = now() - t0
local total = 0
for _, tid in ipairs(started) do
  local ns = onCpu(tid)
  if ns and cpu0[tid] then total = total + (ns - cpu0[tid]) end
end
print(string.format("threads started by %d insertions: %d", instances, #started))
print(string.format("their CPU: %.3f ms per s in all, %.3f ms per s per instance",
                    total / 1e6 / elapsed, total / 1e6 / elapsed / instances))
close_session()
