# hsd_glob_tests(<name> DIR tests LIBS ...): one GoogleTest binary of every
# *_test.cpp in the folder.
function(hsd_glob_tests name)
  cmake_parse_arguments(G "" "DIR" "LIBS" ${ARGN})
  if(NOT HSD_BUILD_TESTS)
    return()
  endif()
  file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${G_DIR}/*_test.cpp)
  if(s)
    hsd_add_gtest(${name} SOURCES ${s} LIBS ${G_LIBS})
  endif()
endfunction()
