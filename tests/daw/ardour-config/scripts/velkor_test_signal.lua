ardour {
	["type"]    = "dsp",
	name        = "Velkor Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Zemdo",
	description = [[Track material for the DAW test: a swelling tone plus white noise, every channel its own.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Frequency", min = 20, max = 8000, default = 220, unit = "Hz" },
		{ ["type"] = "input", name = "Tone", min = -60, max = 0, default = -18, unit = "dB" },
		{ ["type"] = "input", name = "Noise", min = -90, max = 0, default = -40, unit = "dB" },
	}
end

local rate = 48000
local position = 0
local noise = { 12345, 67890 }

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local tone = ARDOUR.DSP.dB_to_coefficient (ctrl[2])
	local hiss = ARDOUR.DSP.dB_to_coefficient (ctrl[3]) / 1073741824
	for c = 1, #outs do
		-- the second channel a fifth higher, so left and right differ
		local w = 2 * math.pi * ctrl[1] * (1 + 0.5 * (c - 1)) / rate
		local state = noise[c] or 4242
		local a = {}
		for s = 1, n_samples do
			local k = position + s
			-- a 3 Hz swell moves the level through the drive stages
			local swell = 0.6 + 0.4 * math.sin (2 * math.pi * 3 * k / rate)
			state = (state * 1103515245 + 12345) % 2147483648
			a[s] = tone * swell * math.sin (w * k) + hiss * (state - 1073741824)
		end
		noise[c] = state
		outs[c]:set_table (a, n_samples)
	end
	position = position + n_samples
end
