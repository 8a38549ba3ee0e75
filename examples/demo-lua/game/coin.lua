-- A script-bound component: spins its object and pays into the shop once a second.
local Coin = {}
Coin.__index = Coin

function Coin.new(go, shop) return setmetatable({ go = go, shop = shop, turns = 0 }, Coin) end

function Coin:Awake() print('demo-lua: coin awake on ' .. self.go.name) end
function Coin:Update(dt) self.go.transform:Rotate(Vector3(0, 0, 90 * dt)) end
function Coin:UpdatePerSecond()
  self.turns = self.turns + 1
  self.shop:earn(1)
end
function Coin:OnDestroy()
  print(('demo-lua: coin paid %d times, now at %.0f degrees'):format(self.turns, self.go.transform.localEulerAngles.z))
end

return Coin
