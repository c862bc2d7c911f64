# Test helpers shared by every folder under tests/.
#   vardel_native_test(NAME SOURCES ... LIBS ...)   portable GoogleTest program, run on the host
#   vardel_win_test(NAME SOURCES ... LIBS ... [TEST_PREFIX P])   Windows GoogleTest program, run
#                                                   under wine64 (P before each case's name)
include(GoogleTest)

if(VARDEL_TESTS)
  if(VARDEL_WINDOWS)
    # No MinGW GoogleTest package exists: build Debian's sources.
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

function(vardel_native_test name)
  if(VARDEL_WINDOWS OR NOT VARDEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vardel_test_fakes GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()

function(vardel_win_test name)
  if(NOT VARDEL_WINDOWS OR NOT VARDEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TEST_PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main)
  vardel_discover_win_tests(${name} TIMEOUT 120 TEST_PREFIX "${T_TEST_PREFIX}")
endfunction()

# Registers the cases of a Windows test program with ctest. Under tools/wine-tests.sh each case
# takes one Wine slot (prefix and display); the cases of one build folder run one at a time,
# since they share files beside their programs (language files, recorders). COST: the longer
# cases start first, so that they run beside the many short ones.
function(vardel_discover_win_tests name)
  cmake_parse_arguments(T "" "TIMEOUT;COST;TEST_PREFIX" "" ${ARGN})
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${T_TEST_PREFIX}" PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_COST} RESOURCE_GROUPS wine:1
    RESOURCE_LOCK ${folder})
endfunction()
