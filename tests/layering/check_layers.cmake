cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a folder above its own layer.
# Run as: cmake -DSRC_DIR=<repo>/src -P check_layers.cmake
# The order, bottom to top. Folders on one line form one layer and may include each other; a
# folder may include any folder on a lower line and none on a higher one (not even a peer of the
# same rank on another line).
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

# Upward edges still waiting for their move, as "from -> to" folder pairs (none are left: a new
# upward call goes through a hooks table the lower layer owns).
set(kExceptions
)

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

file(GLOB_RECURSE sources "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp" "${SRC_DIR}/*.inc")
set(violations "")
set(used_exceptions "")
foreach(path IN LISTS sources)
  file(RELATIVE_PATH rel "${SRC_DIR}" "${path}")
  if(NOT rel MATCHES "^([a-z_]+)/")
    continue()  # main.cpp links everything
  endif()
  set(from ${CMAKE_MATCH_1})
  if(NOT DEFINED rank_${from})
    list(APPEND violations "${rel}: folder '${from}' has no place in the layer table")
    continue()
  endif()
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
  foreach(inc IN LISTS includes)
    string(REGEX MATCH "\"([a-z_]+)/" _ "${inc}")
    set(to ${CMAKE_MATCH_1})
    if(to STREQUAL from)
      continue()
    endif()
    if(NOT DEFINED rank_${to})
      list(APPEND violations "${rel}: includes unknown folder '${to}'")
      continue()
    endif()
    set(allowed FALSE)
    if(rank_${to} LESS rank_${from})
      set(allowed TRUE)
    elseif(rank_${to} EQUAL rank_${from} AND NOT DEFINED group_${from})
      set(allowed TRUE)  # the two folders of one layer
    endif()
    if(NOT allowed)
      if("${from} -> ${to}" IN_LIST kExceptions)
        list(APPEND used_exceptions "${from} -> ${to}")
      else()
        string(STRIP "${inc}" inc)
        list(APPEND violations "${rel}: ${inc} (${from} may not include ${to})")
      endif()
    endif()
  endforeach()
endforeach()

foreach(e IN LISTS kExceptions)
  if(NOT e IN_LIST used_exceptions)
    list(APPEND violations "exception '${e}' is no longer needed: delete it")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layering: include edges against the layer order:\n  ${text}")
endif()
message(STATUS "Layering: every include follows the layer order")
