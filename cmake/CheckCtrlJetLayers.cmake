# cmake -DROOT=<tree> [-DSTAMP=<file>] -P CheckCtrlJetLayers.cmake
# The local job (ctrlJet/local/) and the remote job (ctrlJet/remote/) share only what lies in
# ctrlJet/ itself: no file of one includes a file of the other, and ctrlJet/ itself includes
# neither. Fails naming every such include; touches STAMP when there is none, so the build runs
# the check again only after a change.

# Where an include may land: below the tree's root (the include path), and for a quoted name also
# beside the including file, where the compiler looks first. Both are resolved, ".." included, so
# "../remote/RemoteStatus.h" and "ctrlJet/local/../remote/RemoteStatus.h" land where they climb.
function(include_landings result file name quote)
  cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${ROOT} NORMALIZE OUTPUT_VARIABLE fromRoot)
  set(landings ${fromRoot})
  if(quote STREQUAL "\"")
    cmake_path(GET file PARENT_PATH folder)
    cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE fromFolder)
    list(APPEND landings ${fromFolder})
  endif()
  set(${result} ${landings} PARENT_SCOPE)
endfunction()

# The includes that land in ctrlJet/<other>/ from the files given, appended to the result.
function(forbidden_includes result other)
  set(include "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
  cmake_path(APPEND jet ${other} OUTPUT_VARIABLE forbidden)
  set(found ${${result}})
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "${include}")
    file(RELATIVE_PATH name ${ROOT} ${file})
    foreach(line ${lines})
      string(REGEX MATCH "${include}" matched "${line}")
      include_landings(landings ${file} "${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
      foreach(landing ${landings})
        cmake_path(IS_PREFIX forbidden ${landing} crossing)
        if(crossing)
          string(STRIP "${line}" line)
          list(APPEND found "${name}: ${line}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

cmake_path(SET jet NORMALIZE ${ROOT}/ctrlJet)
set(crossings "")
file(GLOB_RECURSE local ${jet}/local/*.h ${jet}/local/*.cpp ${jet}/local/*.inc)
forbidden_includes(crossings remote ${local})
file(GLOB_RECURSE remote ${jet}/remote/*.h ${jet}/remote/*.cpp ${jet}/remote/*.inc)
forbidden_includes(crossings local ${remote})
# Not recursive: the files of ctrlJet/ itself, and no file of a subfolder that shares a name with
# one of them.
file(GLOB shared ${jet}/*.h ${jet}/*.cpp ${jet}/*.inc)
foreach(other local remote)
  forbidden_includes(crossings ${other} ${shared})
endforeach()
if(crossings)
  list(JOIN crossings "\n  " text)
  message(FATAL_ERROR "ctrlJet/local/ and ctrlJet/remote/ use what ctrlJet/ holds, never each "
                      "other, and ctrlJet/ uses neither:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
