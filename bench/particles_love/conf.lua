-- The particle benchmark anchor's window: 800 x 600, no vertical sync, nothing the scene does not use.
function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  t.window.title = "particles"
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
end
