-- The spectral norm of the n x n matrix A(i, j) = 1 / ((i + j) * (i + j + 1) / 2 + i + 1): ten
-- rounds of u -> AtA u, each product making a new table; printed as floor(norm * 1e9).
local function eval_A(i, j)
  return 1 / ((i + j) * (i + j + 1) / 2 + i + 1)
end
local function times_v(v, n)
  local out = {}
  for i = 0, n - 1 do
    local s = 0
    for j = 0, n - 1 do s = s + eval_A(i, j) * v[j + 1] end
    out[i + 1] = s
  end
  return out
end
local function times_tv(v, n)
  local out = {}
  for i = 0, n - 1 do
    local s = 0
    for j = 0, n - 1 do s = s + eval_A(j, i) * v[j + 1] end
    out[i + 1] = s
  end
  return out
end
local function ata_v(v, n) return times_tv(times_v(v, n), n) end
local n = tonumber(arg[1])
local u = {}
for i = 1, n do u[i] = 1 end
local v
for _ = 1, 10 do
  v = ata_v(u, n)
  u = ata_v(v, n)
end
local vbv, vv = 0, 0
for i = 1, n do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print(string.format("%d", math.floor(math.sqrt(vbv / vv) * 1e9)))
