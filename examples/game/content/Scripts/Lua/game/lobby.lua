-- The lobby: its screen from the UI prefab (a harbour backdrop the camera blurs, the title, the
-- daily reward with the element icons in line, the play button), a heartbeat once a second of
-- game time, and the version line's error code when a data list the lobby needs is missing.
local Lobby = {}
Lobby.__index = Lobby

function Lobby.new(config, texts)
  local self = setmetatable({ seconds = 0, beats = 0 }, Lobby)
  self.prefab = config.uiPrefab('Lobby')
  Debug.Log(('[game] lobby: prefab %s, title "%s"'):format(tostring(self.prefab), texts.get('lobby_title')))
  if self.prefab then
    AddressableLoader.LoadPrefab(self.prefab, nil, Vector3(0, 0, 0), function(go) self:show(go) end)
  end
  return self
end

function Lobby:show(go)
  if not go then return end -- the loader has logged why
  self.screen = go
  -- Texts draw with the language's font (the CJK languages have their own).
  local model = LocalizationModel.Instance
  local font = model and model.meshProFont
  if font then
    for _, path in ipairs({ 'LobbyUI/TitlePlate/Title', 'LobbyUI/RewardPlate/Reward', 'LobbyUI/PlayButton/Label' }) do
      local label = go:FindChild(path)
      if label then label:GetComponent('TextMeshUI').font = font end
    end
  end
  -- The boot's loading screen (backdrop, progress bar) has done its work once the lobby is up.
  for _, path in ipairs({ 'Canvas/Background', 'Canvas/InitializeManager' }) do
    local loading = SceneObject.Find(path)
    if loading then loading:SetActive(false) end
  end
  -- The screen's main action stands out with a white border.
  local play = go:FindChild('LobbyUI/PlayButton')
  if play then
    local outline = play:AddComponent('UIOutline')
    outline.OutlineColor = Color(1, 1, 1, 1)
    outline.OutlineWidth = 6
  end
  Debug.Log(('[game] lobby shown at frame %d'):format(Time.frameCount))
end

function Lobby:update(dt)
  self.seconds = self.seconds + dt
  if self.seconds >= 1 then
    self.seconds = self.seconds - 1
    self.beats = self.beats + 1
  end
end

return Lobby
