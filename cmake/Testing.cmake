# hsd_add_gtest(<name> SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...])
#
# One GoogleTest binary; every TEST becomes its own ctest case, so each case
# runs in a fresh process (process-wide state such as the trace settings or
# the logger's first line is never shared between cases). Discovery happens
# when ctest runs, so a cross build can list its tests through the emulator.
#
# The time limit of a case only stops one that hangs. The slowest cases take
# about 5 s on a quiet machine and up to ten times that on a busy one (under
# ASan, or under qemu); the limit lies well above both.
function(hsd_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# hsd_add_fuzzer(<name> SOURCES a.cpp ... [LIBS lib ...] [SECONDS n])
#
# A libFuzzer target (clang only; skipped elsewhere). It also becomes a ctest
# case that fuzzes for a bounded time from an empty corpus and fails on any
# crash, leak or time-out the fuzzer reports.
#
# The time-out of one input is far above what a legitimate input takes on a
# busy machine (a reply that makes protobuf reserve 50 MB takes 0.1 s under
# ASan on a quiet machine, several seconds under load), and still catches an
# input that never ends: the fuzzer checks every 61 s, so it reports one
# within about 3 minutes, before the test's own limit.
function(hsd_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT HSD_BUILD_FUZZERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=120 -rss_limit_mb=1024)
  math(EXPR limit "${F_SECONDS} + 300")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit} LABELS fuzz)
endfunction()
