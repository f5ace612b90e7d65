# Shared helpers for the project's modules.
#
#   zr_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#     A static library `zr_<name>` whose public headers live in src/<name>/;
#     include them as "<name>/header.h".
#
#   zr_test(<module> SOURCES ... [DEPS ...])
#     One GoogleTest program `<module>_tests`; every test it holds carries the
#     CTest label <module>, so `ctest -L <module>` runs exactly those.
#
#   zr_test_uses_simulator(<module>)
#     Those tests start the exchange simulator and reach it with libcurl.
#
#   zr_test_labels(<label>...)
#     Gives every test of the current tests/ folder these labels too: the
#     name of each src/ folder it tests, so `ctest -L <folder>` runs them.

function(zr_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # No -Wnull-dereference: with GCC 12 at -O2 it fires inside the standard
    # library and Asio on paths that cannot happen, so optimised builds would
    # not compile; the sanitizer builds catch real null dereferences instead.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
                                             -Wformat=2)
    if(ZR_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

function(zr_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(zr_${name} STATIC ${ARG_SOURCES})
  target_include_directories(zr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(zr_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zr_warnings(zr_${name})
endfunction()

function(zr_test module)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ZR_BUILD_TESTS)
    return()
  endif()
  add_executable(${module}_tests ${ARG_SOURCES})
  target_link_libraries(${module}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${module}_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  zr_warnings(${module}_tests)
  # Test names without the raw bytes of a case value (they change per build).
  gtest_discover_tests(${module}_tests NO_PRETTY_VALUES PROPERTIES LABELS ${module} DISCOVERY_TIMEOUT 60)
endfunction()

# A module's tests that start the exchange simulator (its demo board) and
# reach it with libcurl: tests/common/maker_sim.h.
function(zr_test_uses_simulator module)
  if(NOT TARGET ${module}_tests)
    return()
  endif()
  find_package(CURL REQUIRED)
  add_dependencies(${module}_tests exchange-sim)
  target_link_libraries(${module}_tests PRIVATE zr_exchange_sim CURL::libcurl)
  target_compile_definitions(${module}_tests PRIVATE
    ZR_SIM_BINARY="$<TARGET_FILE:exchange-sim>"
    ZR_SIM_SCENARIO="${PROJECT_SOURCE_DIR}/tools/exchange-sim/scenarios/demo-board.json")
endfunction()

function(zr_test_labels)
  set_property(DIRECTORY APPEND PROPERTY LABELS ${ARGN})
endfunction()

# Adds every direct sub-folder of the current source folder that has a
# CMakeLists.txt, in name order, so a new module needs no edit here.
function(zr_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
