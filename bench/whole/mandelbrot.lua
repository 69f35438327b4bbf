-- The points of an n x n grid over [-1.5, 0.5] x [-1, 1] whose orbit stays within radius 2 for
-- 50 iterations.
local n = tonumber(arg[1])
local count = 0
for y = 0, n - 1 do
  local ci = 2.0 * y / n - 1.0
  for x = 0, n - 1 do
    local cr = 2.0 * x / n - 1.5
    local zr, zi = 0.0, 0.0
    local k = 0
    while k < 50 do
      local tr = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = tr
      if zr * zr + zi * zi > 4.0 then break end
      k = k + 1
    end
    if k == 50 then count = count + 1 end
  end
end
print(string.format("%d", count))
