# The layer order of src/, bottom to top, shared by the include check and the symbol check.
# Folders on one line form one layer and may use each other; a folder may use any folder on a
# lower line and none on a higher one (not even a peer of the same rank on another line).
# After include(): rank_<folder> is each folder's rank, group_<folder> the sibling group of the
# folders that belong to one, and layer_allows() the rule.
set(kLayers
  "platform"
  "host"
  "render"
  "value vm"
  "sprite"
  "draw"
  "audio"
  "input"
  "data"
  "sequence"
  "instance"
  "room"
  "net"
  "physics"
  "skeleton"
  "rollback"
  "extension"
  "game")
# Images and textures (sprite) sit under the other services, since drawing, fonts and particles
# are made of textures and sprites. The other services (draw .. sequence) and the late peers
# (net .. extension) sit side by side: a folder of either group reaches only the layers under the
# group, never a sibling.
set(kServices draw audio input data sequence)
set(kLatePeers net physics skeleton rollback extension)

set(rank 0)
foreach(line IN LISTS kLayers)
  string(REPLACE " " ";" folders "${line}")
  foreach(f IN LISTS folders)
    set(rank_${f} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
# Siblings of a group take the group's lowest rank, so that none may include another.
foreach(group kServices kLatePeers)
  list(GET ${group} 0 first)
  foreach(f IN LISTS ${group})
    set(rank_${f} ${rank_${first}})
    set(group_${f} ${group})
  endforeach()
endforeach()

# Sets 'out' to TRUE when folder 'from' may use folder 'to' (both in the table), else FALSE.
function(layer_allows from to out)
  set(allowed FALSE)
  if(to STREQUAL from OR rank_${to} LESS rank_${from})
    set(allowed TRUE)
  elseif(rank_${to} EQUAL rank_${from} AND NOT DEFINED group_${from})
    set(allowed TRUE)  # the two folders of one layer
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()
