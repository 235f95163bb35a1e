# qel_test(NAME <name> SOURCES <files...> [X11] [LIBS <libs...>] [TIMEOUT <s>])
#
# Builds one GoogleTest program and registers each of its tests with CTest. Every test runs
# in its own process, in a fresh empty working directory that is also its HOME (see
# tests/common/test_main.cpp). Tests marked X11 get the label "x11", run on the private
# Xvfb that the "xvfb" fixture starts, and are left out of the sanitizer build.
include(GoogleTest)
find_package(GTest REQUIRED)

function(qel_test)
  cmake_parse_arguments(T "X11" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_X11 AND QEL_SANITIZE)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE qeltestmain ${T_LIBS} qelcore GTest::gtest GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QEL_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_X11)
    list(APPEND props LABELS x11 FIXTURES_REQUIRED xvfb
         ENVIRONMENT "QEL_XVFB_FILE=${CMAKE_BINARY_DIR}/xvfb/display")
  else()
    list(APPEND props LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_NAME}."
    PROPERTIES ${props})
endfunction()
