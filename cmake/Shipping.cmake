# The shipped form of the two programs, made by a plain Release build
# (cmake -DCMAKE_BUILD_TYPE=Release). The web server starts zuFiles.cgi once
# per request on a small ARM board, where start-up is most of its cost
# (loading shared libraries and relocating them took about 40% of a page
# request), and the NAS's firmware carries whatever libraries it carries. So
# in a Release build:
#
# - protobuf, libcrypto and zlib come from their static archives (every
#   target of the build links them so);
# - every unit is compiled with a section per function and per object, and
#   the programs (hsd_shipped_program) are linked fully static, C++ runtime
#   and glibc too, with unused sections dropped: no loader, no shared
#   libraries, no symbol relocations at start, a fifth less code.
#
# A static glibc still loads its name-service modules (host lookups, user and
# group databases) as shared libraries at run time, from the glibc version it
# was linked with. Neither program makes such a lookup: the only ones in the
# code base (VPLNet_GetAddr and IPCSocket_GetAddress, for a system-log server
# and a host name; VPL_GetOSUserName through getlogin_r) are on no path of
# theirs. The linker still warns about getaddrinfo and gethostbyname, as it
# warns before it drops the unused sections; after the link a check fails
# the build if a lookup function is left in a program.
#
# Position-independent static programs (-static-pie) were measured too: they
# relocate themselves at start, which made a page request about 5% slower.
# Link-time optimisation and -Os did not change the start-up time; they made
# the ARM programs 1.3% and 0.2% smaller (nearly all of the code and of the
# start-up work is protobuf's and the C libraries'), not worth LTO's slower
# builds, so neither is used.
#
# Sanitized and fuzzing builds stay as they are (dynamic).
set(HSD_SHIPPING OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT HSD_SANITIZE AND NOT HSD_BUILD_FUZZERS)
  set(HSD_SHIPPING ON)
endif()

# A build folder that switches between the two forms finds its libraries
# again (their paths are cached), as does one made before this file.
if(NOT DEFINED HSD_SHIPPING_FOUND OR NOT HSD_SHIPPING_FOUND STREQUAL HSD_SHIPPING)
  foreach(v Protobuf_LIBRARY_RELEASE Protobuf_LIBRARY_DEBUG
            Protobuf_LITE_LIBRARY_RELEASE Protobuf_LITE_LIBRARY_DEBUG
            Protobuf_PROTOC_LIBRARY_RELEASE Protobuf_PROTOC_LIBRARY_DEBUG
            OPENSSL_CRYPTO_LIBRARY OPENSSL_SSL_LIBRARY)
    unset(${v} CACHE)
  endforeach()
endif()
set(HSD_SHIPPING_FOUND ${HSD_SHIPPING} CACHE INTERNAL "Form whose libraries the cache holds")

if(HSD_SHIPPING)
  set(Protobuf_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS ON)
  find_library(HSD_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# Name-service lookups of glibc, public and internal (every lookup ends in
# __nss_lookup_function).
set(HSD_NAME_SERVICE_SYMBOLS
  "getaddrinfo|getnameinfo|gethostby[a-z0-9_]*|gethostent[a-z_]*|getpw[a-z_]*|getgr[a-z_]*|getsp[a-z_]*|initgroups|getservby[a-z_]*|getprotoby[a-z_]*|getnetby[a-z_]*|getrpcby[a-z_]*|getlogin[a-z_]*|__nss_lookup_function")

# hsd_shipped_program(<target>): links an installed program in its shipped
# form (Release builds only) and checks that it makes no name-service lookup.
function(hsd_shipped_program target)
  if(NOT HSD_SHIPPING)
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${HSD_ZLIB_ARCHIVE})
  target_link_options(${target} PRIVATE -static -Wl,--gc-sections)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh -c "if \"$0\" \"$1\" | grep -E \" [TW] _*(${HSD_NAME_SERVICE_SYMBOLS})$\"; then echo \"$1: a static program with glibc name-service lookups (above): these need glibc's shared modules at run time\" >&2; rm -f \"$1\"; exit 1; fi"
            ${CMAKE_NM} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
