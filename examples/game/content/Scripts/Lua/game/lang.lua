-- The player's language through the language model: the current one, and the first-boot
-- choice from the device's language (stored, so it is made once per install).
local Lang = {}

local byDevice = { ja = 'JA', ko = 'KO', zh = 'ZH_CN', es = 'ES', fr = 'FR', de = 'DE', ru = 'RU', pt = 'PT', it = 'IT' }

local function model()
  return LocalizationModel and LocalizationModel.Instance or nil
end

function Lang.current()
  local m = model()
  if m then return m:GetCurLanguageInString() end
  return PlayerPrefs.GetString('LanguageKey', 'EN_US')
end

-- True when this is the first boot of the install and a language was chosen now.
function Lang.chooseFirstTime()
  if PlayerPrefs.HasKey('LanguageKey') then return false end
  local device = Tandem.PlatformInterface.Instance:GetCurrentLanguage() or 'en'
  local choice = byDevice[string.sub(device, 1, 2)] or 'EN_US'
  local m = model()
  if m then m:ChangeLanguageWithString(choice) else PlayerPrefs.SetString('LanguageKey', choice) end
  PlayerPrefs.Save()
  return true
end

return Lang
