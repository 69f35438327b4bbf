-- n lines of 100 pieces, s = s .. "item" .. tostring(j) .. ","; prints the total length.
local n = tonumber(arg[1])
local total = 0
for _ = 1, n do
  local s = ""
  for j = 0, 99 do s = s .. "item" .. tostring(j) .. "," end
  total = total + #s
end
print(string.format("%d", total))
