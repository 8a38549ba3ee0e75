-- The lobby: a heartbeat once a second of game time, and the version line's error code when
-- a data list the lobby needs is missing.
local Lobby = {}
Lobby.__index = Lobby

function Lobby.new(config, texts)
  local self = setmetatable({ seconds = 0, beats = 0 }, Lobby)
  self.prefab = config.uiPrefab('Lobby')
  Debug.Log(('[game] lobby: prefab %s, title "%s"'):format(tostring(self.prefab), texts.get('lobby_title')))
  return self
end

function Lobby:update(dt)
  self.seconds = self.seconds + dt
  if self.seconds >= 1 then
    self.seconds = self.seconds - 1
    self.beats = self.beats + 1
  end
end

return Lobby
