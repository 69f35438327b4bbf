-- fannkuch-redux(n): every permutation of 0 .. n-1 in the counting order, its pancake flips
-- counted; prints the checksum and the most flips. Arrays are 1-based: perm[i + 1] holds
-- element i.
local n = tonumber(arg[1])
local perm, perm1, count = {}, {}, {}
for i = 0, n - 1 do perm1[i + 1] = i; perm[i + 1] = 0; count[i + 1] = 0 end
local maxflips, checksum, permcount = 0, 0, 0
local r = n
while true do
  while r ~= 1 do count[r] = r; r = r - 1 end
  for i = 1, n do perm[i] = perm1[i] end
  local flips = 0
  local k = perm[1]
  while k ~= 0 do
    local i, j = 0, k
    while i < j do
      local t = perm[i + 1]
      perm[i + 1] = perm[j + 1]
      perm[j + 1] = t
      i = i + 1
      j = j - 1
    end
    flips = flips + 1
    k = perm[1]
  end
  if flips > maxflips then maxflips = flips end
  if permcount % 2 == 0 then checksum = checksum + flips else checksum = checksum - flips end
  local done = false
  while true do
    if r == n then done = true; break end
    local perm0 = perm1[1]
    for i = 0, r - 1 do perm1[i + 1] = perm1[i + 2] end
    perm1[r + 1] = perm0
    count[r + 1] = count[r + 1] - 1
    if count[r + 1] > 0 then break end
    r = r + 1
  end
  if done then break end
  permcount = permcount + 1
end
print(string.format("%d", checksum))
print(string.format("%d", maxflips))
