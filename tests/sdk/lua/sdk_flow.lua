-- The SDK flow of debug_hooks.lua as the entry script of `gorse exec`.
local Hooks = require 'debug_hooks'
local frames = 0

function Awake() Hooks.start() end
function Start() end

function LuaUpdate(dt)
  frames = frames + 1
  if Hooks.update() then os.exit(0) end
  if frames > 200 then
    print("sdk flow: timed out")
    os.exit(3)
  end
end

function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaOnApplicationPause(paused) end
function LuaOnApplicationFocus(focused) end
function LuaDestroy() end
