-- Counts boots: of this install (player prefs) and of this process, so the log tells a cold
-- start from a restart into the start-up scene.
local Boot = {}

local number = 0

function Boot.count()
  -- Time.frameCount keeps counting across restarts: a small one means the process just started.
  if Time.frameCount < 5 then PlayerPrefs.SetInt('pebble_boots_this_run', 0) end
  number = PlayerPrefs.GetInt('pebble_boots_this_run', 0) + 1
  PlayerPrefs.SetInt('pebble_boots_this_run', number)
  PlayerPrefs.SetInt('pebble_boots_total', PlayerPrefs.GetInt('pebble_boots_total', 0) + 1)
end

function Boot.number() return number end

return Boot
