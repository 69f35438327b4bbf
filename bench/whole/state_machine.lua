-- 100 objects holding their step method, n frames of o:step(): the numeric state (idle, walk,
-- attack, rest) chosen by an if chain, each with a timer; prints the summed x and hits.
local function enemy_step(self)
  local s = self.state
  if s == 0 then
    self.timer = self.timer - 1
    if self.timer <= 0 then self.state = 1; self.timer = 12 end
  elseif s == 1 then
    self.x = self.x + 1
    self.timer = self.timer - 1
    if self.timer <= 0 then self.state = 2; self.timer = 3 end
  elseif s == 2 then
    self.hits = self.hits + 1
    self.timer = self.timer - 1
    if self.timer <= 0 then self.state = 3; self.timer = 5 end
  elseif s == 3 then
    self.timer = self.timer - 1
    if self.timer <= 0 then self.state = 0; self.timer = 8 end
  end
end
local function Enemy(seed)
  local e = {state = seed % 4, timer = seed % 7 + 1, x = 0, hits = 0}
  e.step = enemy_step
  return e
end
local n = tonumber(arg[1])
local enemies = {}
for i = 0, 99 do enemies[i + 1] = Enemy(i) end
for _ = 1, n do
  for i = 1, 100 do enemies[i]:step() end
end
local x, hits = 0, 0
for i = 1, 100 do
  local e = enemies[i]
  x = x + e.x
  hits = hits + e.hits
end
print(string.format("%d", x))
print(string.format("%d", hits))
