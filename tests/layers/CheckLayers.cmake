# Reads every #include "..." under a source tree and fails on one that breaks
# the layer order written in <src>/CMakeLists.txt (QMR_LIB_DIRS):
#   - a folder may include its own headers and those of folders listed
#     before it, never after it (up) ...
#   - ... and only folders its target links, directly or through them, so two
#     siblings in the order (ai and catering) cannot reach into each other;
#   - every folder under <src> must be listed, so a new folder is covered;
#   - app/ (the composition root) may include every listed folder.
# Includes without a folder ("qmr_version.h") are generated headers.
#
# Usage: cmake -DQMR_SRC=<path to src> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT QMR_SRC)
  message(FATAL_ERROR "layers: QMR_SRC must name the source folder")
endif()
get_filename_component(QMR_SRC "${QMR_SRC}" ABSOLUTE)
if(NOT IS_DIRECTORY "${QMR_SRC}")
  message(FATAL_ERROR "layers: ${QMR_SRC} is not a folder")
endif()

file(READ "${QMR_SRC}/CMakeLists.txt" top)
if(NOT top MATCHES "set\\(QMR_LIB_DIRS([^)]*)\\)")
  message(FATAL_ERROR "layers: no set(QMR_LIB_DIRS ...) in ${QMR_SRC}/CMakeLists.txt")
endif()
string(REGEX REPLACE "[ \t\r\n]+" ";" order "${CMAKE_MATCH_1}")
list(FILTER order EXCLUDE REGEX "^$")

# Direct dependencies of each listed folder, from the qmr_* names in its
# qmr_library(...) and target_link_libraries(...) calls.
foreach(dir IN LISTS order)
  set(deps_${dir} "")
  if(NOT EXISTS "${QMR_SRC}/${dir}/CMakeLists.txt")
    continue()
  endif()
  file(READ "${QMR_SRC}/${dir}/CMakeLists.txt" body)
  string(REGEX MATCHALL "(qmr_library|target_link_libraries)\\([^)]*\\)" calls "${body}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^[a-z_]+\\(|\\)$" "" call "${call}")
    string(REGEX REPLACE "[ \t\r\n]+" ";" words "${call}")
    foreach(w IN LISTS words)
      if(w MATCHES "^qmr_([a-z0-9_]+)$" AND NOT CMAKE_MATCH_1 STREQUAL dir)
        list(APPEND deps_${dir} ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
endforeach()

# Everything a folder reaches through its links.
foreach(dir IN LISTS order)
  set(reach_${dir} ${deps_${dir}})
  set(todo ${deps_${dir}})
  while(todo)
    list(POP_FRONT todo d)
    foreach(n IN LISTS deps_${d})
      if(NOT n IN_LIST reach_${dir})
        list(APPEND reach_${dir} ${n})
        list(APPEND todo ${n})
      endif()
    endforeach()
  endwhile()
endforeach()

set(errors "")
file(GLOB entries RELATIVE "${QMR_SRC}" "${QMR_SRC}/*")
foreach(e IN LISTS entries)
  if(IS_DIRECTORY "${QMR_SRC}/${e}" AND NOT e STREQUAL "app" AND NOT e IN_LIST order)
    list(APPEND errors "src/${e}/: folder is not in QMR_LIB_DIRS")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE "${QMR_SRC}" "${QMR_SRC}/*.h" "${QMR_SRC}/*.hpp" "${QMR_SRC}/*.cpp")
list(SORT files)
foreach(f IN LISTS files)
  string(REGEX MATCH "^[^/]+" dir "${f}")
  if(dir STREQUAL f)
    continue() # a file directly under src/ belongs to no layer
  endif()
  list(FIND order "${dir}" dirIndex)
  file(STRINGS "${QMR_SRC}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
    if(NOT inc MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target "${inc}")
    if(target STREQUAL dir)
      continue()
    endif()
    list(FIND order "${target}" targetIndex)
    if(targetIndex LESS 0)
      list(APPEND errors "src/${f}: includes \"${inc}\": ${target} is not a layer in QMR_LIB_DIRS")
    elseif(dir STREQUAL "app" OR dirIndex LESS 0)
      continue() # app may use every layer; an unlisted folder is reported above
    elseif(targetIndex GREATER dirIndex)
      list(APPEND errors "src/${f}: includes \"${inc}\": ${target} comes after ${dir} in QMR_LIB_DIRS")
    elseif(NOT target IN_LIST reach_${dir})
      list(APPEND errors "src/${f}: includes \"${inc}\": qmr_${dir} does not link qmr_${target}")
    endif()
  endforeach()
endforeach()

if(errors)
  list(LENGTH errors n)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "layers: ${n} include(s) against the layer order:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "layers: ${n} files follow the layer order")
