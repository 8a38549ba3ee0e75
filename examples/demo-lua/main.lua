-- The Lua demo: an entry script run by `gorse exec` inside the full host. It loads a module
-- relative to this file, keeps a small inventory as JSON in an encrypted database (so a second
-- run continues where the first stopped), counts frames and seconds, and shows how a script
-- sees a host error.
local Shop = require 'game.shop'
local Coin = require 'game.coin'
local Storage = require 'game.storage'
local Lobby = require 'game.lobby'

local shop, storage, lobby
local frames, seconds = 0, 0

function Awake()
  storage = Storage.open()
  local runs = storage:countRun()
  local saved = storage:load()
  shop = saved and Shop.load(saved) or Shop.new({ gold = 120 })
  print(('demo-lua: run %d on this device, %s'):format(runs, saved and 'save restored from the database' or 'new player'))
  print(('demo-lua: awake, json module %s'):format(type(json.encode) == 'function' and 'ready' or 'missing'))
end

function Start()
  shop:buy('sword', 100)
  shop:buy('shield', 80) -- too expensive now
  print('demo-lua: inventory ' .. shop:save())
  -- Host members check their arguments; a script sees the fixed error text.
  local _, err = pcall(PointerEventDataExt.PassClickEvent, 42)
  print('demo-lua: a wrong call gives: ' .. tostring(err))
  _, err = pcall(Time)
  print('demo-lua: and a constructor call: ' .. tostring(err))
  -- A scene object with a script-bound component: its table comes from CreateLuaComponentByName.
  SceneObject('coin'):AddLuaComponent('Coin')
  -- The lobby UI; examples/demo-lua/input.json taps, types and scrolls it.
  lobby = Lobby.build(shop)
end

function LuaUpdate(dt)
  frames = frames + 1
end

function LuaFixedUpdate() end

function LuaLateUpdate()
  if frames == 140 then lobby:report() end
  if frames % 50 == 0 then
    seconds = seconds + 1
    shop:earn(25)
    print(('demo-lua: frame %d (t=%.2fs), gold %d'):format(Time.frameCount, Time.time, shop.gold))
  end
end

function LuaOnApplicationPause(paused) print('demo-lua: pause ' .. tostring(paused)) end
function LuaOnApplicationFocus(focused) end

function LuaDestroy()
  local restored = Shop.load(shop:save())
  print(('demo-lua: %d frames, %d items restored from JSON, gold %d'):format(frames, #restored.items, restored.gold))
  print('demo-lua: saved to the encrypted database: ' .. tostring(storage:save(shop:save())))
  storage:close()
end

local classes = { Coin = Coin }
function CreateLuaComponentByName(go, name)
  local class = classes[name]
  return class and class.new(go, shop) or nil
end
