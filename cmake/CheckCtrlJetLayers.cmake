# cmake -DROOT=<tree> [-DSTAMP=<file>] -P CheckCtrlJetLayers.cmake
# The local job (ctrlJet/local/) and the remote job (ctrlJet/remote/) share only what lies in
# ctrlJet/ itself: no file of one includes a file of the other, and ctrlJet/ itself includes
# neither. Fails naming every such include; touches STAMP when there is none, so the build runs
# the check again only after a change.

# The includes of ctrlJet/<other>/ in the files matched by the globs, appended to the result.
function(forbidden_includes result other)
  file(GLOB_RECURSE files ${ARGN})
  set(found ${${result}})
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ctrlJet/${other}/")
    file(RELATIVE_PATH name ${ROOT} ${file})
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND found "${name}: ${line}")
    endforeach()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

set(jet ${ROOT}/ctrlJet)
set(crossings "")
forbidden_includes(crossings remote ${jet}/local/*.h ${jet}/local/*.cpp ${jet}/local/*.inc)
forbidden_includes(crossings local ${jet}/remote/*.h ${jet}/remote/*.cpp ${jet}/remote/*.inc)
# Not recursive: the files of ctrlJet/ itself.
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
