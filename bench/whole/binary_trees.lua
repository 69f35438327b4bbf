-- Binary trees of tables {left, right}, leaves holding nil: a stretch tree of depth n + 1, a
-- long-lived tree of depth n, and for depths 4, 6 .. n, 2^(n - d + 4) trees made and checked.
local function make(d)
  if d > 0 then return {left = make(d - 1), right = make(d - 1)} end
  return {left = nil, right = nil}
end
local function check(t)
  if t.left == nil then return 1 end
  return check(t.left) + check(t.right) + 1
end
local n = tonumber(arg[1])
print(string.format("%d", check(make(n + 1))))
local long = make(n)
for d = 4, n, 2 do
  local c = 0
  for _ = 1, 1 << (n - d + 4) do c = c + check(make(d)) end
  print(string.format("%d", c))
end
print(string.format("%d", check(long)))
