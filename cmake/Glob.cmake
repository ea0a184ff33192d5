# hsd_glob_library(<target> DIRS src ... INCLUDE include [DEPS ...])
#
# A static library made of every .c/.cpp file in the given folders (picked up
# again whenever a file is added), with a public include folder. Used by the
# platform layer and the logger, whose folders grow one unit at a time.
function(hsd_glob_library target)
  cmake_parse_arguments(G "" "" "DIRS;INCLUDE;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${G_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  set(incs)
  foreach(i ${G_INCLUDE})
    list(APPEND incs ${CMAKE_CURRENT_SOURCE_DIR}/${i})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${incs})
    target_link_libraries(${target} PUBLIC ${G_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${incs})
    target_link_libraries(${target} INTERFACE ${G_DEPS})
  endif()
endfunction()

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
