-- The particle benchmark's anchor: the same scene as the runner's particle benchmark. N live
-- particles of one 64 x 64 white disk image drawn at scale 0.25, spread uniformly over an
-- 800 x 600 window, each moving at up to one pixel a frame in a random direction, living longer
-- than the run; one ParticleSystem updated and drawn each frame.
-- "bunnymark start" is printed in frame 30's update and, in frame 150's, the mean frame time
-- over frames 30 to 150 as "bunnymark: <ms>"; the benchmark times the two lines from outside.
-- Usage: love DIR COUNT
local kWidth, kHeight = 800, 600
local system
local frame = 0
local t0

local function DiskPixel(x, y)
  local dx, dy = x + 0.5 - 32, y + 0.5 - 32
  if dx * dx + dy * dy < 29 * 29 then return 1, 1, 1, 1 end
  return 1, 1, 1, 0
end

function love.load(args)
  local count = tonumber(args[1]) or 100000
  local data = love.image.newImageData(64, 64)
  data:mapPixel(DiskPixel)
  local image = love.graphics.newImage(data)
  love.math.setRandomSeed(1)
  system = love.graphics.newParticleSystem(image, count)
  system:setParticleLifetime(100000, 100000)
  system:setEmissionArea("uniform", kWidth / 2, kHeight / 2)
  system:setPosition(kWidth / 2, kHeight / 2)
  system:setSpeed(0, 60)
  system:setSpread(2 * math.pi)
  system:setSizes(0.25)
  system:emit(count)
end

function love.update(dt)
  system:update(1 / 60)
  frame = frame + 1
  if frame == 30 then
    print("bunnymark start")
    io.stdout:flush()
    t0 = love.timer.getTime()
  elseif frame == 150 then
    print(string.format("bunnymark: %.3f", (love.timer.getTime() - t0) * 1000 / 120))
    io.stdout:flush()
    love.event.quit(0)
  end
end

function love.draw()
  love.graphics.draw(system)
end
