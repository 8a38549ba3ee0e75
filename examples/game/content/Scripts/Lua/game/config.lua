-- The data lists the boot loaded before the scripts ran (DataResource.ConfigMap).
local Config = {}

local names = { 'UIPrefabConfig', 'SceneConfig', 'IslandPrefabConfig', 'TextAssetConfig', 'ImageFileConfig',
                'AudioFileConfig', 'ElementViewConfig', 'TextureFileConfig' }

function Config.check()
  local count, entries = 0, 0
  for _, name in ipairs(names) do
    local list = DataResource.ConfigMap[name]
    if list then
      count = count + 1
      entries = entries + #list.resConfigList
    else
      Debug.LogError('[game] data list missing: ' .. name)
    end
  end
  return { count = count, entries = entries }
end

-- The content key of a UI prefab by its short name.
function Config.uiPrefab(shortName)
  local list = DataResource.ConfigMap['UIPrefabConfig']
  local entry = list and list:GetConfig(shortName)
  return entry and entry.fileKey or nil
end

return Config
