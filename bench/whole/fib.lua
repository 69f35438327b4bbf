-- fib(n), recursive calls: the calibration row of the call path.
local function fib(n)
  if n <= 1 then return n end
  return fib(n - 1) + fib(n - 2)
end
print(string.format("%d", fib(tonumber(arg[1]))))
