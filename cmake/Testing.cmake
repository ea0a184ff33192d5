# hsd_add_gtest(<name> SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...])
#
# One GoogleTest binary; every TEST becomes its own ctest case, so each case
# runs in a fresh process (process-wide state such as the trace settings or
# the logger's first line is never shared between cases). Discovery happens
# when ctest runs, so a cross build can list its tests through the emulator.
function(hsd_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
