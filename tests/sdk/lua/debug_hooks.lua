-- A game's sign-in, rewarded video and install referrer, as content scripts write them: every
-- result arrives through Tandem.SDKManager's events, subscribed with "+" and dropped with "-".
-- Written as the example game's test hooks (game.debug_hooks: start, update), and driven by
-- sdk_flow.lua under `gorse exec`.
local Hooks = {}

local mgr
local state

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

function Hooks.start()
  -- Once per install: a restart into the start-up scene does not sign in again.
  if PlayerPrefs.GetInt('sdk_flow_started', 0) == 1 then return end
  PlayerPrefs.SetInt('sdk_flow_started', 1)
  mgr = Tandem.SDKManager.Instance
  state = { logins = 0, ready = 0, shown = false, frames = 0, reported = false }
  mgr:LuaOnLogin("+", onAnyLogin)
  mgr:LuaOnLogin("+", onFirstLogin)
  mgr:LuaOnAdReady("+", onReady)
  mgr:LuaOnAdClose("+", onClose)
  mgr:LuaOnInstallReferrerReceived("+", onReferrer)
  Tandem.FacebookManager.Instance:Login(true)
  Tandem.InstallReferrerClient.Instance:Start()
end

-- True once every result is in (the summary is printed once).
function Hooks.update()
  if not state then return false end
  state.frames = state.frames + 1
  local s = state
  if not (s.firstLogin and s.refusal and s.close and s.referrer) then return false end
  if not s.reported then
    s.reported = true
    local l = s.firstLogin
    print(string.format("sdk flow: login %s %s %s %s", tostring(l.Result), l.UserId, l.Name, l.Email))
    print(string.format("sdk flow: refusal %s %s", tostring(s.refusal.Result), s.refusal.Log))
    print(string.format("sdk flow: logins %d signed in %s", s.logins, tostring(Tandem.FacebookManager.Instance:isLogined())))
    print(string.format("sdk flow: ad ready %d close reward %d message '%s'", s.ready, s.close.reward, s.close.message))
    print(string.format("sdk flow: referrer %d %s", s.referrer.code, s.referrer.data))
    print(string.format("sdk flow: done after %d frames", s.frames))
  end
  return true
end

return Hooks
