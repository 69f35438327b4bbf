-- n two-member table literals p = {x = i, y = i + 1}, their members summed.
local n = tonumber(arg[1])
local s = 0
for i = 0, n - 1 do
  local p = {x = i, y = i + 1}
  s = s + (p.x + p.y)
end
print(string.format("%d", s))
