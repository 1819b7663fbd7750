-- SPDX-License-Identifier: GPL-3.0-or-later
-- Drives Ardour for the DAW test, run by ardour7-lua on the Dummy backend:
--   ardour7-lua velkor_session.lua <command> key=value ...
-- material: a new session with three tracks of generated audio routed into a bus, saved.
-- plugins:  loads it, puts the plug-ins on it and sets their parameters, stops at checkpoints so the test can
--           read the console table while one insert is deactivated and activated again, and saves.
-- reopen:   loads the saved session, reports its parameters, stops at a checkpoint and saves a snapshot.
-- export:   loads a session, bypasses or deactivates every plug-in insert if asked, exports the master and quits.
-- Exports run in processes of their own: Debian's Ardour 7.3 now and then crashes in or after an export, and
-- the test retries only those. Lines starting with "VELKOR " are read by the test; the rest is Ardour's.

local command = arg[1]
local opt = {}
for i = 2, #arg do
	local key, value = arg[i]:match ("^([%w_]+)=(.*)$")
	assert (key, "argument is not key=value: " .. arg[i])
	opt[key] = value
end

local rate = 48000
local length = 2 * rate
local session_name = "velkor"
local export_preset = "0b7d52c4-3f5e-4a8e-9c61-7d2a1b9e4c02" -- velkor-float.preset in the private config

local tracks = {
	{ name = "Mono", channels = 1, frequency = 110, tone = -14, noise = -40 },
	{ name = "Stereo 1", channels = 2, frequency = 330, tone = -18, noise = -34 },
	{ name = "Stereo 2", channels = 2, frequency = 1250, tone = -22, noise = -30 },
}
local bus_name = "Mix Bus"

-- Parameter settings as fractions of each control's range, so the same table serves every plug-in format
-- (VST3 controls run 0..1 in Ardour, LV2 ones in their own units). Every fraction falls on a value of its
-- control in both (a choice's own steps), so both formats end up with the same settings.
local settings = {
	["Mono"] = { ["Drive"] = 0.75, ["Channel DNA"] = 0.8 },
	["Stereo 1"] = { ["Drive"] = 0.375, ["Operating Level"] = 1.0 },
	["Stereo 2"] = { ["Operating Level"] = 0.0, ["Channel DNA"] = 0.1 },
	[bus_name] = { ["Drive"] = 0.625, ["Output Trim"] = 0.4375 },
}

local function report (...)
	print ("VELKOR " .. table.concat ({ ... }, " "))
	io.stdout:flush ()
end

local function file_exists (path)
	local f = io.open (path, "r")
	if f then f:close () end
	return f ~= nil
end

-- Tells the test where we are and waits until it has looked (it writes NAME.go).
local function checkpoint (name)
	local f = assert (io.open (opt.sync .. "/" .. name .. ".reached", "w"))
	f:close ()
	local waited = 0
	while not file_exists (opt.sync .. "/" .. name .. ".go") do
		sleep (0.02)
		waited = waited + 0.02
		assert (waited < 60, "the test never answered checkpoint " .. name)
	end
end

local function export (session, name)
	local e = session:simple_export ()
	assert (e:set_preset (export_preset), "export preset missing from the private config")
	e:set_folder (opt.exports)
	e:set_name (name)
	e:set_range (0, length)
	report ("exporting", name)
	assert (e:run_export (), "Ardour aborted the export")
	assert (file_exists (opt.exports .. "/" .. name .. ".wav"), "the export wrote no file")
	report ("exported", name)
end

local function route (session, name)
	local r = session:route_by_name (name)
	assert (not r:isnil (), "no route " .. name)
	return r
end

-- The plug-in inserts of the test, in route order.
local function inserts (session)
	local list = {}
	for _, t in ipairs (tracks) do
		list[#list + 1] = { route = t.name, proc = route (session, t.name):nth_plugin (0) }
	end
	list[#list + 1] = { route = bus_name, proc = route (session, bus_name):nth_plugin (0) }
	for _, i in ipairs (list) do
		assert (not i.proc:isnil (), "no plug-in on " .. i.route)
	end
	return list
end

-- Calls fn (label, lower, upper, set, get) for each parameter of the plug-in that Ardour lets us set. A VST3
-- plug-in's parameters are control ports, counted the way LuaAPI's set/get_processor_param count them. JUCE's LV2
-- plug-ins have patch properties instead (besides their enabled and free-wheeling ports): Ardour sends a property's
-- value to the plug-in but keeps no value from it (it takes only file paths back), so get is nil for those.
local function each_parameter (proc, fn)
	local plugin = proc:to_insert ():plugin (0)
	local which = 0
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (i) then
			if plugin:parameter_is_input (i) then
				local _, pd = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
				local n = which
				fn (plugin:parameter_label (i), pd[2].lower, pd[2].upper,
				    function (value) return ARDOUR.LuaAPI.set_processor_param (proc, n, value) end,
				    function () return ARDOUR.LuaAPI.get_processor_param (proc, n) end)
			end
			which = which + 1
		end
	end
	local automatable = proc:to_automatable ()
	for p in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (p, false)
		-- Lua has no name for Ardour's PluginPropertyAutomation; such controls are named "property-<uri>"
		if p:type () ~= ARDOUR.AutomationType.PluginAutomation and control:name ():find ("^property%-") then
			local pd = control:desc ()
			fn (pd.label, pd.lower, pd.upper,
			    function (value) control:set_value (value, PBD.GroupControlDisposition.NoGroup) return true end, nil)
		end
	end
end

local function apply_settings (list)
	for _, i in ipairs (list) do
		local wanted = settings[i.route]
		local applied = 0
		each_parameter (i.proc, function (label, lower, upper, set)
			if wanted[label] then
				assert (set (lower + wanted[label] * (upper - lower)), "cannot set " .. label .. " on " .. i.route)
				applied = applied + 1
			end
		end)
		local expected = 0
		for _ in pairs (wanted) do expected = expected + 1 end
		assert (applied == expected, "not every setting found a control on " .. i.route)
	end
end

-- The values Ardour reads back from the plug-ins, as fractions of each range.
local function report_parameters (list)
	for _, i in ipairs (list) do
		each_parameter (i.proc, function (label, lower, upper, set, get)
			if get then
				report ("param", (i.route:gsub (" ", "_")), (label:gsub (" ", "_")), string.format ("%.6f", (get () - lower) / (upper - lower)))
			end
		end)
	end
end

local function open_session ()
	if opt.vst3_path and opt.vst3_path ~= "" then
		-- read when the engine starts, from the scan cache the test made beforehand
		ARDOUR.config ():set_plugin_path_vst3 (opt.vst3_path)
	end
	local session = load_session (opt.session, session_name)
	assert (session, "cannot load the session in " .. opt.session)
	return session
end

local function make_material ()
	local session = create_session (opt.session, session_name, rate)
	assert (session, "cannot create a session in " .. opt.session)

	local bus = session:new_audio_route (2, 2, nil, 1, bus_name, ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order):front ()
	bus:set_strict_io (true)
	for _, t in ipairs (tracks) do
		local track = session:new_audio_track (t.channels, 2, nil, 1, t.name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		-- as Ardour's own new tracks: an insert keeps the track's channel count (mono stays mono)
		track:set_strict_io (true)
		-- the generator runs once, into a region: every later export plays the same samples
		local generator = ARDOUR.LuaAPI.new_luaproc (session, "Velkor Test Signal")
		assert (not generator:isnil (), "the test signal script is missing from the private config")
		track:add_processor_by_index (generator, 0, nil, true)
		ARDOUR.LuaAPI.set_processor_param (generator, 0, t.frequency)
		ARDOUR.LuaAPI.set_processor_param (generator, 1, t.tone)
		ARDOUR.LuaAPI.set_processor_param (generator, 2, t.noise)
		local region = track:to_track ():bounce_range (0, length, ARDOUR.InterThreadInfo (), generator, true, t.name, false)
		assert (not region:isnil (), "bounce of " .. t.name .. " failed")
		track:remove_processor (generator, nil, true)
		track:to_track ():playlist ():add_region (region, Temporal.timepos_t (0), 1, false)
		-- the tone of each side, so the test can find every track in a mix
		report ("tone", (t.name:gsub (" ", "_")), t.frequency, t.channels == 2 and 1.5 * t.frequency or t.frequency)
	end

	-- Ardour connects new routes to the master on a thread of its own: let it finish, then reroute.
	sleep (0.5)
	for _, t in ipairs (tracks) do
		-- nothing but the regions: a live input would reach the inserts before each export starts
		route (session, t.name):input ():disconnect_all (nil)
		local out = route (session, t.name):output ()
		out:disconnect_all (nil)
		for c = 0, 1 do
			out:connect (out:nth (c), bus:input ():nth (c):name (), nil)
		end
	end
	sleep (0.2)
	for _, t in ipairs (tracks) do
		local port = route (session, t.name):output ():nth (0)
		assert (port:connected_to (bus:input ():nth (0):name ()), t.name .. " does not feed the bus")
		assert (not port:connected_to (session:master_out ():input ():nth (0):name ()), t.name .. " still feeds the master")
	end
	assert (bus:output ():nth (0):connected_to (session:master_out ():input ():nth (0):name ()), "the bus does not feed the master")

	session:save_state ("", false, false, false, false, false)
	close_session ()
end

local function add_plugins ()
	local session = open_session ()
	local type = ARDOUR.PluginType[opt.type]
	assert (type, "unknown plug-in type " .. tostring (opt.type))
	local function insert (route_name, id)
		local proc = ARDOUR.LuaAPI.new_plugin (session, id, type, "")
		assert (not proc:isnil (), "Ardour does not know " .. id)
		assert (route (session, route_name):add_processor_by_index (proc, 0, nil, true) == 0, "cannot insert on " .. route_name)
	end
	for _, t in ipairs (tracks) do
		insert (t.name, opt.channel)
	end
	insert (bus_name, opt.bus)

	local list = inserts (session)
	apply_settings (list)
	for _, i in ipairs (list) do
		local pi = i.proc:to_insert ()
		report ("insert", (i.route:gsub (" ", "_")), "in", pi:input_streams ():n_audio (), "out", pi:output_streams ():n_audio (),
		        "latency", pi:signal_latency ())
	end
	sleep (0.3) -- the plug-ins see the new values with the next cycles

	checkpoint ("all-active")
	list[1].proc:deactivate ()
	checkpoint ("one-deactivated")
	list[1].proc:activate ()
	checkpoint ("reactivated")

	session:save_state ("", false, false, false, false, false)
	report_parameters (list)
	close_session ()
end

local function reopen ()
	local session = open_session ()
	report_parameters (inserts (session))
	checkpoint ("reopened")
	session:save_state ("reopened", false, false, false, false, false)
	close_session ()
end

local function export_mix ()
	local session = open_session ()
	if opt.mode ~= "plain" then
		for _, i in ipairs (inserts (session)) do
			local pi = i.proc:to_insert ()
			if opt.mode == "bypassed" then
				-- The host's bypass: PluginInsert::enable drives the plug-in's designated bypass control.
				pi:enable (false)
				assert (not pi:enabled (), "the bypass did not take on " .. i.route)
			elseif opt.mode == "deactivated" then
				i.proc:deactivate ()
			else
				error ("unknown mode " .. tostring (opt.mode))
			end
		end
		sleep (0.3) -- past the plug-ins' bypass crossfade
	end
	export (session, opt.name)
	close_session ()
end

local commands = { material = make_material, plugins = add_plugins, reopen = reopen, export = export_mix }
assert (commands[command], "unknown command " .. tostring (command))
commands[command] ()
report ("done", command)
