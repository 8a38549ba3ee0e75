-- Game texts through the game-text model; the key itself while there is none.
local Texts = {}

function Texts.get(key, args)
  if GameTextModel and GameTextModel.Instance then return GameTextModel.Instance:GetText(key, args or {}) end
  return key
end

return Texts
