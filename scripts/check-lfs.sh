#!/usr/bin/env bash
# Fails when an object of a (32-bit) build references a file call with 32-bit
# offsets. Every unit is compiled with _FILE_OFFSET_BITS=64, which makes glibc
# bind open, stat, readdir, statvfs, lseek, ... to their 64-bit variants
# (open64, stat64, ...). A unit built without it still links and still passes
# its tests under qemu-user on a 64-bit host, but on the 32-bit NAS it cannot
# open a file of 2 GiB or more, write beyond 2 GiB - 1 or measure a volume of
# more than 2^32 blocks.
#
# Usage: scripts/check-lfs.sh <build dir> [nm program]
# The nm program defaults to the build's own (CMAKE_NM in its CMakeCache.txt),
# so a cross build is read with the cross nm.
set -euo pipefail

build=${1:?usage: check-lfs.sh <build dir> [nm program]}
nm=${2:-}
if [ -z "$nm" ] && [ -f "$build/CMakeCache.txt" ]; then
  nm=$(sed -n 's/^CMAKE_NM:[A-Z]*=//p' "$build/CMakeCache.txt")
fi
nm=${nm:-arm-linux-gnueabihf-nm}

# The names that _FILE_OFFSET_BITS=64 redirects to a 64-bit variant (the
# fortified and the older __xstat forms included).
bad_names='
open openat creat __open_2 __openat_2
fopen freopen tmpfile fgetpos fsetpos fseeko ftello
stat lstat fstat fstatat __xstat __lxstat __fxstat __fxstatat
statfs fstatfs statvfs fstatvfs
readdir readdir_r scandir scandirat alphasort versionsort getdirentries
glob globfree ftw nftw fts_open fts_read fts_children fts_set fts_close
lseek pread pwrite preadv pwritev preadv2 pwritev2 __pread_chk
truncate ftruncate mmap sendfile lockf fcntl
posix_fallocate posix_fadvise fallocate
mkstemp mkostemp mkstemps mkostemps
getrlimit setrlimit prlimit
aio_read aio_write aio_error aio_return aio_suspend aio_cancel aio_fsync lio_listio
'

# The project's objects only: CMake puts them below CMakeFiles/<target>.dir/;
# its own compiler probes live elsewhere.
mapfile -d '' objects < <(find "$build" -path '*/CMakeFiles/*.dir/*' -name '*.o' -print0 | sort -z)
if [ ${#objects[@]} -eq 0 ]; then
  echo "check-lfs: no objects below $build (not built?)" >&2
  exit 2
fi

# "nm -A -u -P" prints "<object>: <symbol> U" for every undefined symbol.
report=$(printf '%s\0' "${objects[@]}" | xargs -0 "$nm" -A -u -P |
  awk -v names="$bad_names" -v root="$build/" '
    BEGIN { n = split(names, list); for (i = 1; i <= n; i++) bad[list[i]] = 1 }
    {
      obj = $1; sub(/:$/, "", obj)
      if (!($2 in bad)) next
      # <dir>/CMakeFiles/<target>.dir/<source>.o -> target and source unit
      rel = obj; if (index(rel, root) == 1) rel = substr(rel, length(root) + 1)
      target = rel; sub(/^.*CMakeFiles\//, "", target); sub(/\.dir\/.*$/, "", target)
      unit = rel; sub(/CMakeFiles\/[^\/]*\.dir\//, "", unit); sub(/\.o$/, "", unit)
      # A source from another folder of the tree (the platform library is
      # built from vpl/ and vuvev/) is kept below "__/" for each step up.
      while (unit ~ /(^|\/)[^\/]+\/__\//) sub(/[^\/]+\/__\//, "", unit)
      printf "%s (target %s): %s\n", unit, target, $2
    }')

if [ -n "$report" ]; then
  echo "check-lfs: units built without 64-bit file offsets (_FILE_OFFSET_BITS=64)"
  echo "check-lfs: unit (target): 32-bit file call it references"
  echo "$report"
  exit 1
fi
echo "check-lfs: ${#objects[@]} objects, none references a 32-bit file call"
