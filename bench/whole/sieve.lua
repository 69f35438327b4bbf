-- A sieve of booleans up to n: flags[i] = true, the multiples of each prime up to sqrt(n) set
-- false, the primes counted.
local n = tonumber(arg[1])
local flags = {}
for i = 1, n do flags[i] = true end
local i = 2
while i * i <= n do
  if flags[i] then
    for j = i * i, n, i do flags[j] = false end
  end
  i = i + 1
end
local count = 0
for k = 2, n do
  if flags[k] then count = count + 1 end
end
print(string.format("%d", count))
