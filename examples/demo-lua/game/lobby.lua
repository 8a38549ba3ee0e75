-- The demo's lobby: a canvas with a column of buttons (laid out by a vertical layout group), a
-- name field, a leaderboard of 1 000 rows in a recycling scroll list, and a settings panel that
-- slides in with a tween. The player's name and play count live in the player preferences, so
-- the second run greets the player. examples/demo-lua/input.json plays it, frame by frame.
local Lobby = {}
Lobby.__index = Lobby

-- A UI object placed by its bottom-left corner in its parent (the canvas is the 1080 x 1920 screen).
local function widget(name, parent, x, y, w, h)
  local go = SceneObject.CreateUI(name, parent)
  local rt = go.rectTransform
  rt.anchorMin, rt.anchorMax, rt.pivot = Vector2(0, 0), Vector2(0, 0), Vector2(0, 0)
  rt.sizeDelta = Vector2(w, h)
  rt.anchoredPosition = Vector2(x, y)
  go:AddComponent('Image')
  return go
end

local function label(go, text)
  local t = SceneObject.CreateUI(go.name .. 'Label', go):AddComponent('Text')
  t.text = text
  t.fontSize = 40
  return t
end

local function button(lobby, parent, name, onClick)
  local go = SceneObject.CreateUI(name, parent)
  go.rectTransform.sizeDelta = Vector2(300, 100)
  go:AddComponent('Image').color = Color(0.2, 0.5, 0.9, 1)
  label(go, name)
  go:AddComponent('Button'):OnClick(function() onClick(lobby) end)
  return go
end

function Lobby.build(shop)
  local self = setmetatable({ shop = shop, shown = 0 }, Lobby)
  local canvasGo = SceneObject.CreateUI('LobbyCanvas')
  canvasGo:AddComponent('Canvas')
  local scaler = canvasGo:AddComponent('CanvasScaler')
  scaler.uiScaleMode = 'ScaleWithScreenSize'
  scaler.referenceResolution = Vector2(1080, 1920)
  self.canvas = canvasGo

  -- The column of buttons: the layout group places them 30 units apart from the top.
  local column = widget('Buttons', canvasGo, 390, 1140, 300, 360)
  column:GetComponent('Image').raycastTarget = false
  local layout = column:AddComponent('VerticalLayoutGroup')
  layout.spacing = 30
  button(self, column, 'Play', Lobby.onPlay)
  button(self, column, 'Shop', Lobby.onShop)
  button(self, column, 'Settings', Lobby.onSettings)
  LayoutRebuilder.ForceRebuildLayoutImmediate(column.rectTransform)

  -- The name field: typing goes in once it is tapped; Return submits.
  local nameGo = widget('NameField', canvasGo, 240, 1000, 600, 80)
  self.name = nameGo:AddComponent('InputField')
  self.name.characterLimit = 12
  self.name.text = PlayerPrefs.GetString('playerName', '')
  self.name:OnSubmit(function(text)
    PlayerPrefs.SetString('playerName', text)
    PlayerPrefs.Save()
    print(('demo-lua: name submitted: %s (saved to the player preferences)'):format(text))
  end)

  -- The leaderboard: 1 000 rows, only the ones in view exist.
  local view = widget('Leaderboard', canvasGo, 140, 200, 800, 600)
  local scroll = view:AddComponent('ScrollRect')
  scroll.content = SceneObject.CreateUI('Rows', view).rectTransform
  local template = SceneObject.CreateUI('Row', view)
  label(template, '')
  self.list = view:AddComponent('RecycleList')
  self.list.itemTemplate = template
  self.list:SetItemSize(100, 0)
  self.list:OnItemShown(function(row, index)
    row:GetComponentInChildren('Text').text = ('#%d  player%04d  %d pts'):format(index + 1, index, 100000 - index * 37)
    self.shown = self.shown + 1
  end)
  self.list.itemCount = 1000
  self.scroll = scroll

  -- The settings panel waits off screen.
  self.panel = widget('SettingsPanel', canvasGo, 1100, 1560, 500, 300)
  self.panelImage = self.panel:GetComponent('Image')
  self.panelImage.color = Color(0, 0, 0, 0)

  local plays = PlayerPrefs.GetInt('playCount', 0)
  local name = PlayerPrefs.GetString('playerName', '')
  if name ~= '' then
    print(('demo-lua: welcome back, %s (played %d times)'):format(name, plays))
  else
    print('demo-lua: lobby ready, no name yet')
  end
  return self
end

function Lobby:onPlay()
  local plays = PlayerPrefs.GetInt('playCount', 0) + 1
  PlayerPrefs.SetInt('playCount', plays)
  print(('demo-lua: Play clicked at frame %d (play #%d)'):format(Time.frameCount, plays))
end

function Lobby:onShop()
  print(('demo-lua: Shop clicked at frame %d, gold %d'):format(Time.frameCount, self.shop.gold))
end

function Lobby:onSettings()
  print(('demo-lua: Settings clicked at frame %d, the panel slides in'):format(Time.frameCount))
  local seq = Tween.Sequence()
  seq:Append(Tween.AnchorPos(self.panel.rectTransform, Vector2(290, 1560), 0.5):SetEase('OutBack'))
  seq:Join(Tween.Fade(self.panelImage, 0.9, 0.5):SetEase('Linear'))
  seq:AppendCallback(function()
    local p = self.panel.rectTransform.anchoredPosition
    print(('demo-lua: settings panel in at x=%.0f, alpha %.1f (frame %d)'):format(p.x, self.panelImage.color.a, Time.frameCount))
  end)
end

function Lobby:report()
  print(('demo-lua: leaderboard at row %d of %d, %d row objects, %d rows filled'):format(
    self.list.firstVisibleIndex + 1, self.list.itemCount, self.list.poolSize, self.shown))
end

return Lobby
