-- The player's save kept on the device: the shop state in the encrypted database (one row),
-- and a run counter in a protected dictionary file. Both live under the writable directory.
local Storage = {}
Storage.__index = Storage

local DB = SQLiteHelper.SQLiteDatabase
local Column = SQLiteHelper.ColumnInfo

function Storage.open()
  local self = setmetatable({}, Storage)
  self.db = DB.Create('demo_save.db')
  assert(self.db:IsOpen(), 'the save database did not open')
  assert(self.db:SyncTable('save', { Column('slot', 'INTEGER', true), Column('state', 'TEXT', false) }))
  self.dict = EncryptedStringDict.Create('demo_profile.dict')
  return self
end

-- Counts this run and returns how many runs the device has seen.
function Storage:countRun()
  local runs = tonumber(self.dict:Get('runs')) or 0
  runs = runs + 1
  self.dict:Set('runs', tostring(runs))
  assert(self.dict:Serialize(), 'the profile did not save')
  return runs
end

-- The saved shop state as JSON text, or nil on the first run.
function Storage:load()
  local q = self.db:Query('SELECT state FROM save WHERE slot = :slot', { self.db:CreateInt32Parameter(':slot', 1) })
  if q and q.Rows > 0 then return q:GetData(0, 0) end
  return nil
end

function Storage:save(stateJson)
  return self.db:Transaction(function()
    return self.db:Execute('INSERT OR REPLACE INTO save(slot, state) VALUES(:slot, :state)', {
      self.db:CreateInt32Parameter(':slot', 1), self.db:CreateTextParameter(':state', stateJson) }) == 1
  end)
end

function Storage:close() self.db:Close() end

return Storage
