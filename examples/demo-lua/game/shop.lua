-- A tiny shop: gold and items, saved and restored as JSON.
local Shop = {}
Shop.__index = Shop

function Shop.new(state)
  return setmetatable({ gold = state.gold or 0, items = state.items or json.array({}) }, Shop)
end

function Shop.load(text)
  local state, err = json.decode(text)
  assert(state, err)
  return Shop.new(state)
end

function Shop:buy(item, price)
  if self.gold < price then
    print(('demo-lua: cannot buy %s for %d (gold %d)'):format(item, price, self.gold))
    return false
  end
  self.gold = self.gold - price
  self.items[#self.items + 1] = { name = item, price = price }
  return true
end

function Shop:earn(amount) self.gold = self.gold + amount end

function Shop:save() return json.encode({ gold = self.gold, items = self.items }, { sort_keys = true }) end

return Shop
