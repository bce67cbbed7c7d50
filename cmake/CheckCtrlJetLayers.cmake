# cmake -DROOT=<tree> [-DSTAMP=<file>] -P CheckCtrlJetLayers.cmake
# The local job (ctrlJet/local/) and the remote job (ctrlJet/remote/) share only what lies in
# ctrlJet/ itself: no file of one includes a file of the other. Fails naming every such include;
# touches STAMP when there is none, so the build runs the check again only after a change.

function(forbidden_includes folder other result)
  file(GLOB_RECURSE files ${ROOT}/ctrlJet/${folder}/*.h ${ROOT}/ctrlJet/${folder}/*.cpp
       ${ROOT}/ctrlJet/${folder}/*.inc)
  set(found "")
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

forbidden_includes(local remote localToRemote)
forbidden_includes(remote local remoteToLocal)
set(crossings ${localToRemote} ${remoteToLocal})
if(crossings)
  list(JOIN crossings "\n  " text)
  message(FATAL_ERROR "ctrlJet/local/ and ctrlJet/remote/ include each other; what both use "
                      "belongs in ctrlJet/:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
