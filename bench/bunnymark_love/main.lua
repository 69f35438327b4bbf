-- The bunnymark anchor: the same scene as the runner's bunnymark benchmark. N bunnies of a
-- 26 x 37 image (made here with the same pixels as the benchmark's sprite) in an 800 x 600
-- window; each frame x += vx, y += vy, vy += 0.75, bouncing off the edges (vy x -0.85 at the
-- bottom); drawn with nearest filtering, one draw call per bunny (batched by the framework).
-- "bunnymark start" is printed in frame 30's update and, in frame 150's, the mean frame time
-- over frames 30 to 150 as "bunnymark: <ms>"; the benchmark times the two lines from outside.
-- Usage: love DIR COUNT
local kWidth, kHeight = 800, 600
local kBunnyW, kBunnyH = 26, 37
local maxX, maxY = kWidth - kBunnyW, kHeight - kBunnyH

local bunnies = {}
local image
local frame = 0
local t0

-- The benchmark sprite's pixels: a transparent top row and left column, the body opaque.
local function BunnyPixel(x, y, r, g, b, a)
  if x == 0 or y == 0 then return 0, 0, 0, 0 end
  return 240 / 255, 200 / 255, 220 / 255, 1
end

function love.load(args)
  local count = tonumber(args[1]) or 10000
  love.graphics.setDefaultFilter("nearest", "nearest")
  local data = love.image.newImageData(kBunnyW, kBunnyH)
  data:mapPixel(BunnyPixel)
  image = love.graphics.newImage(data)
  love.math.setRandomSeed(1)
  for i = 0, count - 1 do
    bunnies[i + 1] = {x = (i * 37) % maxX, y = (i * 53) % maxY,
                      vx = love.math.random() * 10, vy = love.math.random() * 10 - 5}
  end
end

function love.update()
  for _, b in ipairs(bunnies) do
    b.x = b.x + b.vx
    b.y = b.y + b.vy
    b.vy = b.vy + 0.75
    if b.x > maxX then
      b.vx = -b.vx
      b.x = maxX
    elseif b.x < 0 then
      b.vx = -b.vx
      b.x = 0
    end
    if b.y > maxY then
      b.vy = b.vy * -0.85
      b.y = maxY
    elseif b.y < 0 then
      b.vy = 0
      b.y = 0
    end
  end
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
  for _, b in ipairs(bunnies) do
    love.graphics.draw(image, b.x, b.y)
  end
end
