# hsd_proto_library(<target> PROTOS a.proto ... [IMPORT_DIRS dir ...] [DEPS target ...])
#
# Compiles the .proto files with the installed protoc at build time into a
# static library. Each schema is compiled with -I on its own folder (plus
# the folders of the schemas it imports), so the descriptor pool knows the
# files by their bare names ("rpc.proto", "hsdi_rpc.proto", ...), which is
# how the schemas import each other.
find_program(HSD_PROTOC protoc REQUIRED NO_CMAKE_FIND_ROOT_PATH)

function(hsd_proto_library target)
  cmake_parse_arguments(P "" "" "PROTOS;IMPORT_DIRS;DEPS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/gen)
  file(MAKE_DIRECTORY ${out_dir})
  set(include_args -I ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d ${P_IMPORT_DIRS})
    list(APPEND include_args -I ${d})
  endforeach()
  set(srcs)
  set(hdrs)
  foreach(p ${P_PROTOS})
    get_filename_component(stem ${p} NAME_WE)
    set(cc ${out_dir}/${stem}.pb.cc)
    set(h ${out_dir}/${stem}.pb.h)
    add_custom_command(
      OUTPUT ${cc} ${h}
      COMMAND ${HSD_PROTOC} ${include_args} --cpp_out=${out_dir} ${CMAKE_CURRENT_SOURCE_DIR}/${p}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${p} ${HSD_PROTOC}
      COMMENT "protoc ${p}"
      VERBATIM)
    list(APPEND srcs ${cc})
    list(APPEND hdrs ${h})
  endforeach()
  add_library(${target} STATIC ${srcs} ${hdrs})
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf ${P_DEPS})
  # Generated code is not ours to warn about, nor to instrument: protoc's
  # output for the daemon interface is some 70,000 lines, and compiling it
  # under the sanitizers and with full debug information takes several times
  # as long as plain. Our own code, the tests included, stays instrumented.
  target_compile_options(${target} PRIVATE -w -O1 -g1)
  if(HSD_SANITIZE OR HSD_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
