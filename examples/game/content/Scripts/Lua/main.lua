-- Pebble Isles, the example game: the entry module. The start-up scene's LuaManager runs
-- `require 'main'`; from here the scripts drive the game. Each boot logs its steps, reads the
-- data lists, shows a greeting in the player's language, and on the very first boot of an
-- install chooses a language from the device and restarts so the boot screens show it.
local Boot = require 'game.boot'
local Lang = require 'game.lang'
local Texts = require 'game.texts'
local Config = require 'game.config'
local Crash = require 'game.crash'
local Lobby = require 'game.lobby'

-- Test builds may ship extra hooks (error storms, quick restarts); shipped builds have none.
local hasHooks, Hooks = pcall(require, 'game.debug_hooks')
if not hasHooks then Hooks = nil end

local lobby
local frames = 0

function Awake()
  Boot.count()
  -- Every boot gets a new environment: nothing of an earlier boot's globals is left.
  local fresh = PEBBLE_ENVIRONMENT == nil
  PEBBLE_ENVIRONMENT = Boot.number()
  Debug.Log(('[game] Awake: boot %d of this run, language %s, fresh environment: %s'):format(
    Boot.number(), Lang.current(), tostring(fresh)))
end

function Start()
  local lists = Config.check()
  Debug.Log(('[game] Start: %d data lists, %d entries'):format(lists.count, lists.entries))
  Debug.Log('[game] ' .. Texts.get('welcome', { Lang.current() }))
  lobby = Lobby.new(Config, Texts)
  if Hooks and Hooks.start then Hooks.start() end
end

function LuaUpdate(dt)
  frames = frames + 1
  lobby:update(dt)
  if Hooks and Hooks.update then Hooks.update(frames) end
  -- The first boot of an install picks a language and restarts once to show it.
  if frames == 30 and Lang.chooseFirstTime() then
    Debug.Log('[game] first boot: language chosen, restarting')
    ApplicationManager.Instance:Restart()
  end
end

function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaOnApplicationPause(paused) Debug.Log('[game] paused: ' .. tostring(paused)) end
function LuaOnApplicationFocus(focused) end

function LuaDestroy()
  Debug.Log(('[game] LuaDestroy after %d frames of boot %d'):format(frames, Boot.number()))
  Crash.report()
end
