-- 1000 particles made by a constructor, moved n steps in a 640 x 480 box, each bouncing off its
-- walls; prints four times the sum of the final coordinates.
local function Particle(x, y, vx, vy) return {x = x, y = y, vx = vx, vy = vy} end
local n = tonumber(arg[1])
local ps = {}
for i = 0, 999 do
  ps[i + 1] = Particle((i * 37) % 640, (i * 91) % 480, i % 7 - 3 + 0.5, i % 5 - 2 + 0.25)
end
for _ = 1, n do
  for i = 1, 1000 do
    local p = ps[i]
    p.x = p.x + p.vx
    if p.x < 0 then p.vx = -p.vx end
    if p.x > 640 then p.vx = -p.vx end
    p.y = p.y + p.vy
    if p.y < 0 then p.vy = -p.vy end
    if p.y > 480 then p.vy = -p.vy end
  end
end
local total = 0
for i = 1, 1000 do
  local p = ps[i]
  total = total + p.x + p.y
end
print(string.format("%d", total * 4))
