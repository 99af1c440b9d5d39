-- ardour7-lua ardour_session.lua: a session with one stereo track holding a recorded
-- region (Dummy backend input, which ardour_export.py replaces by the test file) played
-- without fades, and the plug-in PLUGIN on it with parameter PARAM at normalised VALUE.
-- Arguments come from the environment: SESSION_DIR, SESSION_NAME, PLUGIN_NAME,
-- PARAM_INDEX, PARAM_VALUE, RECORD_SECONDS.
local dir = os.getenv("SESSION_DIR")
local name = os.getenv("SESSION_NAME")
local plugin = os.getenv("PLUGIN_NAME") or "Tessary"
local pindex = tonumber(os.getenv("PARAM_INDEX") or "1")
local pvalue = tonumber(os.getenv("PARAM_VALUE") or "1.0")
local seconds = tonumber(os.getenv("RECORD_SECONDS") or "31")

ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_device_name("Sine Wave")
AudioEngine:set_sample_rate(48000)
Session = create_session(dir, name, 48000)
assert(Session, "no session")

local tl = Session:new_audio_track(2, 2, nil, 1, "Click", ARDOUR.PresentationInfo.max_order,
                                   ARDOUR.TrackMode.Normal, true)
local track = tl:front()
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:goto_start(false)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(seconds * 1000000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
print("recorded regions:", track:playlist():region_list():size())
-- Ardour fades every region in and out over 64 samples. A file that sounds from its
-- first sample would reach the plug-in faded, and at Mix 100 % the reverb carries that
-- through its whole tail: the plug-in is to hear the file as other hosts play it.
for region in track:playlist():region_list():iter() do
  local audio = region:to_audioregion()
  audio:set_fade_in_active(false)
  audio:set_fade_out_active(false)
  assert(not audio:fade_in_active() and not audio:fade_out_active(), "region fades still on")
end

local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.LXVST, "")
assert(not proc:isnil(), "plug-in " .. plugin .. " not found")
assert(track:add_processor_by_index(proc, 0, nil, true))
print("set param", pindex, pvalue, ARDOUR.LuaAPI.set_processor_param(proc, pindex, pvalue))
print("param now", ARDOUR.LuaAPI.get_processor_param(proc, pindex, true))
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
