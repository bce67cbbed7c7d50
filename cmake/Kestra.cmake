# kestra_library(<name> [DEPS <targets>...] [EXCLUDE <subfolders>...])
# One static library per source folder; every .cpp in the folder (and its subfolders) belongs to it,
# except in the subfolders named by EXCLUDE, which build targets of their own.
function(kestra_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  # A folder whose first source has not landed yet still gives its dependents a target to name.
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kestra_tests(<folder> [WRAPPER <program>] [LABEL <label>] DEPS <targets>...
#              [EXCLUDE <subfolders>...] [ENVIRONMENT <VAR=value>...])
# One GoogleTest program per tested folder, built from tests/<folder>/*.cpp but for the
# subfolders named by EXCLUDE. A WRAPPER program runs it, for listing and for every test
# (umockdev-wrapper preloads its library); ENVIRONMENT is set for every test of the program. The
# label is the folder's name unless given (a folder's second program, run under a wrapper, keeps
# its folder's label).
function(kestra_tests folder)
  cmake_parse_arguments(ARG "" "WRAPPER;LABEL" "DEPS;EXCLUDE;ENVIRONMENT" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/tests/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${dir}/${sub}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "${folder}")
  set(label ${name})
  if(ARG_LABEL)
    set(label ${ARG_LABEL})
  endif()
  set(exe test_${name})
  add_executable(${exe} ${sources})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test file includes the test framework; parsing it once per program saves most of the
  # test build time.
  target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  # Test files share most of what they instantiate from it too: compiled eight to a unit, a test
  # program takes less than half the processor time to build. Helpers in a test file's anonymous
  # namespace therefore need names of their own within the folder.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON)
  # g++ takes the test files a unit includes for headers, and a fixture in a header's anonymous
  # namespace for a mistake; here each is the only file that sees it.
  target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_compile_definitions(${exe} PRIVATE
    KESTRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_WRAPPER)
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  set(properties LABELS ${label})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
