# Schema libraries and the code generated from them.
#
# Every schema is compiled with -I on its own folder plus the folders of the
# schemas it imports, so the descriptor pool knows the files by their bare
# names ("rpc.proto", "hsdi_rpc.proto", ...), which is how the schemas import
# each other. Each schema library records its folder and its .proto files
# (with those of its dependencies) on its target, so whoever compiles a
# schema names the schema libraries it imports and nothing else.
find_program(HSD_PROTOC protoc REQUIRED NO_CMAKE_FIND_ROOT_PATH)

# hsd_proto_imports(<dirs-var> <files-var> schema-target ...)
#
# The import folders and .proto files that the given schema libraries record.
function(hsd_proto_imports dirs_var files_var)
  set(all_dirs)
  set(all_files)
  foreach(dep ${ARGN})
    get_target_property(dirs ${dep} HSD_PROTO_IMPORT_DIRS)
    get_target_property(files ${dep} HSD_PROTO_FILES)
    if(NOT dirs OR NOT files)
      message(FATAL_ERROR "hsd_protoc: ${dep} is not a schema library (hsd_proto_library)")
    endif()
    list(APPEND all_dirs ${dirs})
    list(APPEND all_files ${files})
  endforeach()
  set(${dirs_var} ${all_dirs} PARENT_SCOPE)
  set(${files_var} ${all_files} PARENT_SCOPE)
endfunction()

# hsd_protoc(PROTOS a.proto ... OUT_DIR dir OUTPUTS file ...
#            [DEPS schema-target ...]
#            [PLUGIN name executable [PLUGIN_DEPENDS file-or-target ...]
#             [PLUGIN_OPTIONS text]])
#
# Adds the build step that runs protoc over each of PROTOS (relative to the
# current source folder) into OUT_DIR and yields OUTPUTS. Without PLUGIN,
# protoc writes its own C++ classes; with PLUGIN, protoc runs the plugin
# `executable` as protoc-gen-<name> with PLUGIN_OPTIONS as its parameter.
# The import folders are the PROTOS' own folders and those of DEPS.
function(hsd_protoc)
  cmake_parse_arguments(P "" "OUT_DIR;PLUGIN_OPTIONS" "PROTOS;OUTPUTS;DEPS;PLUGIN;PLUGIN_DEPENDS" ${ARGN})
  set(import_dirs)
  set(protos)
  foreach(p ${P_PROTOS})
    get_filename_component(p ${p} ABSOLUTE)
    get_filename_component(d ${p} DIRECTORY)
    list(APPEND protos ${p})
    list(APPEND import_dirs ${d})
  endforeach()
  hsd_proto_imports(dep_dirs imported_protos ${P_DEPS})
  list(APPEND import_dirs ${dep_dirs})
  list(REMOVE_DUPLICATES import_dirs)
  set(include_args)
  foreach(d ${import_dirs})
    list(APPEND include_args -I ${d})
  endforeach()

  if(P_PLUGIN)
    list(GET P_PLUGIN 0 name)
    list(GET P_PLUGIN 1 exe)
    if(P_PLUGIN_OPTIONS)
      set(out_arg --${name}_out=${P_PLUGIN_OPTIONS}:${P_OUT_DIR})
    else()
      set(out_arg --${name}_out=${P_OUT_DIR})
    endif()
    set(gen_args --plugin=protoc-gen-${name}=${exe} ${out_arg})
    set(comment "protoc-gen-${name}")
  else()
    set(gen_args --cpp_out=${P_OUT_DIR})
    set(comment "protoc")
  endif()
  foreach(p ${protos})
    get_filename_component(n ${p} NAME)
    string(APPEND comment " ${n}")
  endforeach()

  file(MAKE_DIRECTORY ${P_OUT_DIR})
  add_custom_command(
    OUTPUT ${P_OUTPUTS}
    COMMAND ${HSD_PROTOC} ${include_args} ${gen_args} ${protos}
    DEPENDS ${protos} ${imported_protos} ${P_PLUGIN_DEPENDS} ${HSD_PROTOC}
    COMMENT "${comment}"
    VERBATIM)
endfunction()

# hsd_proto_library(<target> PROTOS a.proto ... [DEPS schema-target ...])
#
# Compiles the .proto files with the installed protoc at build time into a
# static library that links its DEPS (the schema libraries it imports).
function(hsd_proto_library target)
  cmake_parse_arguments(P "" "" "PROTOS;DEPS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/gen)
  set(srcs)
  set(hdrs)
  set(files)
  foreach(p ${P_PROTOS})
    get_filename_component(stem ${p} NAME_WE)
    set(cc ${out_dir}/${stem}.pb.cc)
    set(h ${out_dir}/${stem}.pb.h)
    hsd_protoc(PROTOS ${p} OUT_DIR ${out_dir} OUTPUTS ${cc} ${h} DEPS ${P_DEPS})
    list(APPEND srcs ${cc})
    list(APPEND hdrs ${h})
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${p})
  endforeach()
  add_library(${target} STATIC ${srcs} ${hdrs})
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf ${P_DEPS})

  # What a schema importing this one needs: its folder first, then those of
  # the schemas it imports in turn.
  hsd_proto_imports(dep_dirs dep_files ${P_DEPS})
  set(import_dirs ${CMAKE_CURRENT_SOURCE_DIR} ${dep_dirs})
  list(APPEND files ${dep_files})
  list(REMOVE_DUPLICATES import_dirs)
  list(REMOVE_DUPLICATES files)
  set_target_properties(${target} PROPERTIES
    HSD_PROTO_IMPORT_DIRS "${import_dirs}"
    HSD_PROTO_FILES "${files}")

  # Generated code is not ours to warn about, nor to instrument: protoc's
  # output for the daemon interface is some 70,000 lines, and compiling it
  # under the sanitizers and with full debug information takes several times
  # as long as plain. Our own code, the tests included, stays instrumented.
  target_compile_options(${target} PRIVATE -w -O1 -g1)
  if(HSD_SANITIZE OR HSD_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
