-- s += i over n passes of a plain loop: the calibration row of the loop path.
local n = tonumber(arg[1])
local s = 0
for i = 0, n - 1 do s = s + i end
print(string.format("%d", s))
