-- A game's sign-in, rewarded video and install referrer, as content scripts write them: every
-- result arrives through Tandem.SDKManager's events, subscribed with "+" and dropped with "-".
local mgr = Tandem.SDKManager.Instance
local state = { logins = 0, firstLogin = nil, refusal = nil, ready = 0, shown = false, close = nil, referrer = nil }
local frames = 0

local function onAnyLogin(sender, r)
  state.logins = state.logins + 1
  if r.Log == "Not Support." then state.refusal = r end
end

local function onFirstLogin(sender, r)
  state.firstLogin = r
  -- Only the first result: later ones go to onAnyLogin alone.
  mgr:LuaOnLogin("-", onFirstLogin)
  Tandem.LoginClient.Instance:Login("account")
end

local function onReady(sender, r)
  state.ready = state.ready + 1
  if r.Ready and not state.shown then state.shown = mgr.adManager:ShowRV() end
end

local function onClose(sender, r)
  state.close = { reward = r.Reward, message = r.Message }
  mgr:LuaOnAdClose("-", onClose)
end

local function onReferrer(sender, r)
  state.referrer = { code = r.Code, data = r.Data }
end

function Awake()
  mgr:LuaOnLogin("+", onAnyLogin)
  mgr:LuaOnLogin("+", onFirstLogin)
  mgr:LuaOnAdReady("+", onReady)
  mgr:LuaOnAdClose("+", onClose)
  mgr:LuaOnInstallReferrerReceived("+", onReferrer)
  assert(not Tandem.FacebookManager.Instance:isLogined())
  Tandem.FacebookManager.Instance:Login(true)
  Tandem.InstallReferrerClient.Instance:Start()
end

function LuaUpdate(dt)
  frames = frames + 1
  local s = state
  if s.firstLogin and s.refusal and s.close and s.referrer then
    local l = s.firstLogin
    print(string.format("sdk flow: login %s %s %s %s", tostring(l.Result), l.UserId, l.Name, l.Email))
    print(string.format("sdk flow: refusal %s %s", tostring(s.refusal.Result), s.refusal.Log))
    print(string.format("sdk flow: logins %d signed in %s", s.logins, tostring(Tandem.FacebookManager.Instance:isLogined())))
    print(string.format("sdk flow: ad ready %d close reward %d message '%s'", s.ready, s.close.reward, s.close.message))
    print(string.format("sdk flow: referrer %d %s", s.referrer.code, s.referrer.data))
    print(string.format("sdk flow: done at frame %d", frames))
    os.exit(0)
  end
  if frames > 200 then
    print("sdk flow: timed out")
    os.exit(3)
  end
end

function Start() end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaOnApplicationPause(paused) end
function LuaOnApplicationFocus(focused) end
function LuaDestroy() end
