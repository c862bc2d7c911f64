# Test helpers shared by every folder under tests/.
#   vardel_native_test(NAME SOURCES ... LIBS ...)   portable GoogleTest program, run on the host
#   vardel_win_test(NAME SOURCES ... LIBS ...)      Windows GoogleTest program, run under wine64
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
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120)
endfunction()
