cmake_minimum_required(VERSION 3.25)
# Fails when a layer's static library uses a symbol that only a library it may not reach defines:
# one above it or a sibling in the layer order (layer_order.cmake), or one it does not link.
# The include check cannot see a call made through a declaration written locally; this one reads
# what the compiled archives define and need.
# Run as: cmake -DNM=<nm> [-DCXXFILT=<c++filt>] -DKR_LIBS=<name>,... -DKR_<name>=<archive>
#         -DKR_<name>_FOLDERS=<folder>,... -DKR_<name>_DEPS=<name>,... -P check_symbols.cmake
# Only strong definitions (T, D, B, R ...) name a symbol's owner: inline functions, templates and
# their statics are defined weakly (W, V, u) in every archive that instantiates them, and a weak
# definition in the user's own archive or one it may reach satisfies the use.
include(${CMAKE_CURRENT_LIST_DIR}/layer_order.cmake)

string(REPLACE "," ";" libs "${KR_LIBS}")
set(violations "")

# ---- What each archive defines and needs ----
# def_<symbol>: the libraries defining it in any way; strong_<symbol>: those defining it
# strongly; need_<lib>: the symbols the library's members leave undefined.
macro(nm_entries archive filter out)
  execute_process(COMMAND ${NM} -g -P -p ${filter} "${archive}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Layering: ${NM} could not read ${archive}: ${err}")
  endif()
  # POSIX format: a line "name type [value size]" per symbol, and "archive[member]:" before
  # each member's lines. Each entry becomes "name type".
  string(REGEX MATCHALL "\n[^ \n]+ [A-Za-z]" ${out} "\n${listing}")
  list(TRANSFORM ${out} REPLACE "^\n" "")
endmacro()

macro(read_archive lib)
  nm_entries("${KR_${lib}}" --defined-only entries)
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^(.+) (.)$" _ "${entry}")
    set(symbol "${CMAKE_MATCH_1}")
    list(APPEND def_${symbol} ${lib})
    if(NOT CMAKE_MATCH_2 MATCHES "^[WwVvuC]$")
      list(APPEND strong_${symbol} ${lib})
    endif()
  endforeach()
  nm_entries("${KR_${lib}}" --undefined-only need_${lib})
  list(TRANSFORM need_${lib} REPLACE " .$" "")
  list(REMOVE_DUPLICATES need_${lib})
endmacro()

foreach(lib IN LISTS libs)
  string(REPLACE "," ";" folders_${lib} "${KR_${lib}_FOLDERS}")
  string(REPLACE "," ";" deps_${lib} "${KR_${lib}_DEPS}")
  foreach(f IN LISTS folders_${lib})
    if(NOT DEFINED rank_${f})
      list(APPEND violations "kr_${lib}: folder '${f}' has no place in the layer table")
    endif()
  endforeach()
  read_archive(${lib})
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layering:\n  ${text}")
endif()

# ---- Which libraries each may reach ----
# linked_<lib>: every library it links, directly or through another.
foreach(lib IN LISTS libs)
  set(linked ${deps_${lib}})
  set(todo ${deps_${lib}})
  while(todo)
    list(POP_FRONT todo next)
    foreach(d IN LISTS deps_${next})
      if(NOT d IN_LIST linked)
        list(APPEND linked ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(linked_${lib} ${linked})
endforeach()

# Sets 'out' to the reason 'lib' may not use what 'other' defines, or to "" when it may.
function(why_not lib other out)
  foreach(from IN LISTS folders_${lib})
    foreach(to IN LISTS folders_${other})
      layer_allows(${from} ${to} allowed)
      if(NOT allowed)
        if(rank_${to} EQUAL rank_${from})
          set(${out} "${to} is a sibling of ${from}" PARENT_SCOPE)
        else()
          set(${out} "${to} is above ${from}" PARENT_SCOPE)
        endif()
        return()
      endif()
    endforeach()
  endforeach()
  if(NOT other IN_LIST linked_${lib})
    set(${out} "kr_${lib} does not link kr_${other}" PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()

foreach(lib IN LISTS libs)
  set(reachable ${lib})
  foreach(other IN LISTS libs)
    if(NOT other STREQUAL lib)
      why_not(${lib} ${other} reason)
      if(reason STREQUAL "")
        list(APPEND reachable ${other})
      else()
        set(reason_${lib}_${other} "${reason}")
      endif()
    endif()
  endforeach()
  set(reachable_${lib} ${reachable})
endforeach()

# ---- The uses ----
set(count 0)
set(checked 0)  # uses of a symbol some other layer library defines
foreach(lib IN LISTS libs)
  set(found "")
  foreach(symbol IN LISTS need_${lib})
    if(NOT DEFINED def_${symbol})
      continue()  # the system's or a third-party library's
    endif()
    if(lib IN_LIST def_${symbol})
      continue()  # another member of the same library defines it
    endif()
    math(EXPR checked "${checked} + 1")
    set(satisfied FALSE)
    foreach(owner IN LISTS def_${symbol})
      if(owner IN_LIST reachable_${lib})
        set(satisfied TRUE)
        break()
      endif()
    endforeach()
    if(satisfied OR NOT DEFINED strong_${symbol})
      continue()
    endif()
    list(GET strong_${symbol} 0 owner)
    list(APPEND found "${symbol}|${owner}")
  endforeach()
  if(NOT found)
    continue()
  endif()
  list(SORT found)
  list(APPEND violations "kr_${lib} (${KR_${lib}}):")
  foreach(use IN LISTS found)
    string(REPLACE "|" ";" use "${use}")
    list(GET use 0 symbol)
    list(GET use 1 owner)
    set(shown "${symbol}")
    if(CXXFILT)
      execute_process(COMMAND ${CXXFILT} "${symbol}" OUTPUT_VARIABLE shown
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    list(APPEND violations "  ${shown}  defined in kr_${owner} (${reason_${lib}_${owner}})")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layering: ${count} symbol uses against the layer order:\n  ${text}")
endif()
list(LENGTH libs n)
message(STATUS "Layering: ${checked} uses of another layer library's symbols in the ${n} "
               "layer libraries, each of a library below the user that it links")
