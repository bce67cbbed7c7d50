# The headers most sources of the libraries include, parsed once a tree instead of once a source;
# the libraries that draw parse the widget headers they share the same way.
set(KESTRA_COMMON_HEADERS <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <deque> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <sstream> <stdexcept> <string> <string_view>
    <thread> <vector>)
set(KESTRA_WIDGET_HEADERS <QApplication> <QComboBox> <QLabel> <QLineEdit> <QPushButton> <QTabWidget> <QTimer>
    <QWidget>)

# kestra_precompile(<target>): the target's sources start from the precompiled common headers. A
# library without Qt uses the copy of the first such library: their flags are the same. Qt's flags
# differ, so a library with Qt gets a copy of its own, with the widget headers when it links them.
function(kestra_precompile target)
  get_target_property(links ${target} LINK_LIBRARIES)
  if("${links}" MATCHES "Qt6::Widgets")
    target_precompile_headers(${target} PRIVATE ${KESTRA_COMMON_HEADERS} ${KESTRA_WIDGET_HEADERS})
  elseif("${links}" MATCHES "Qt6::")
    target_precompile_headers(${target} PRIVATE ${KESTRA_COMMON_HEADERS})
  else()
    get_property(donor GLOBAL PROPERTY KESTRA_PRECOMPILED_LIBRARY)
    if(donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    else()
      set_property(GLOBAL PROPERTY KESTRA_PRECOMPILED_LIBRARY ${target})
      target_precompile_headers(${target} PRIVATE ${KESTRA_COMMON_HEADERS})
    endif()
  endif()
endfunction()

# kestra_library(<name> [UNITY] [DEPS <targets>...] [EXCLUDE <subfolders>...])
# One static library per source folder; every .cpp in the folder (and its subfolders) belongs to it,
# except in the subfolders named by EXCLUDE, which build targets of their own. UNITY: see
# kestra_unity.
function(kestra_library name)
  cmake_parse_arguments(ARG "UNITY" "" "DEPS;EXCLUDE" ${ARGN})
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
  kestra_precompile(${name})
  if(ARG_UNITY)
    kestra_unity(${name})
  endif()
endfunction()

# kestra_unity(<target>): the target's sources compiled eight to a unit, which parses the headers
# they share once instead of eight times. Names in a source's anonymous namespace therefore need
# to differ from those of the other sources of its folder.
function(kestra_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
endfunction()

# kestra_test_precompile(<program> <deps>): every test file includes the test framework; parsing
# it once saves most of the test build time. A program that links Qt brings flags of its own
# (position-independent code, definitions), and one that links a library found by pkg-config
# definitions of its own, with which the plain programs' copy would not be taken: each of these
# kinds shares a copy of its own, made by its first program.
function(kestra_test_precompile exe deps)
  if("${deps}" MATCHES "Qt6::")
    set(kind QT)
  elseif("${deps}" MATCHES "PkgConfig::")
    set(kind PKGCONFIG)
  else()
    set(kind PLAIN)
  endif()
  get_property(donor GLOBAL PROPERTY KESTRA_PRECOMPILED_TESTS_${kind})
  if(donor)
    target_precompile_headers(${exe} REUSE_FROM ${donor})
  else()
    set_property(GLOBAL PROPERTY KESTRA_PRECOMPILED_TESTS_${kind} ${exe})
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# kestra_tests(<folder> [WRAPPER <program>] [LABEL <label>] [SHARDS <count>] DEPS <targets>...
#              [EXCLUDE <subfolders>...] [ENVIRONMENT <VAR=value>...])
# One GoogleTest program per tested folder, built from tests/<folder>/*.cpp but for the
# subfolders named by EXCLUDE. A WRAPPER program runs it, for listing and for every test
# (umockdev-wrapper preloads its library); ENVIRONMENT is set for every test of the program. The
# label is the folder's name unless given (a folder's second program, run under a wrapper, keeps
# its folder's label). SHARDS: in a tree that shards its tests, this program's count of shares
# where it is more than KESTRA_TEST_SHARDS.
function(kestra_tests folder)
  cmake_parse_arguments(ARG "" "WRAPPER;LABEL;SHARDS" "DEPS;EXCLUDE;ENVIRONMENT" ${ARGN})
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
  kestra_test_precompile(${exe} "${ARG_DEPS}")
  # Test files share most of what they instantiate from it too: compiled eight to a unit, a test
  # program takes less than half the processor time to build. Helpers in a test file's anonymous
  # namespace therefore need names of their own within the folder.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON)
  # g++ takes the test files a unit includes for headers, and a fixture in a header's anonymous
  # namespace for a mistake; here each is the only file that sees it.
  target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # The code under test keeps the tree's optimisation; the test files themselves, mostly assertions
  # run once, build in half the time without the optimiser's costlier passes.
  target_compile_options(${exe} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  target_compile_definitions(${exe} PRIVATE
    KESTRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_WRAPPER)
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  if(KESTRA_TEST_SHARDS GREATER 0)
    kestra_test_shards(${exe} ${label} "${ARG_ENVIRONMENT}" "${ARG_SHARDS}")
    return()
  endif()
  # A test that has not ended after fifteen minutes hangs; its waits only catch a hang too.
  set(properties LABELS ${label} TIMEOUT 900)
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# kestra_test_shards(<program> <label> <environment> <shards>): the program's cases as
# KESTRA_TEST_SHARDS tests, or <shards> where that is more, each a share of them run in one
# process. A sanitizer's process takes long to start and to end, so a case a process would cost
# more than many of the cases themselves.
function(kestra_test_shards exe label environment shards)
  if(NOT shards OR shards LESS KESTRA_TEST_SHARDS)
    set(shards ${KESTRA_TEST_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${exe}.${index} COMMAND ${exe})
    set_tests_properties(${exe}.${index} PROPERTIES LABELS ${label} TIMEOUT 1800
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
