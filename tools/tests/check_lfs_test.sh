#!/usr/bin/env bash
# The large-file check (scripts/check-lfs.sh) names a unit of a 32-bit build
# compiled without 64-bit file offsets, with the 32-bit calls it references,
# and passes the same unit compiled with them.
# Usage: check_lfs_test.sh <C compiler of the 32-bit build> <its nm>
set -u
cc=$1
nm=$2
check=$(dirname "$0")/../../scripts/check-lfs.sh
fail() { echo "FAIL: $*"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/part/CMakeFiles/part.dir/src"
cat > "$tree/probe.c" <<'EOF'
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
long probe(const char* path)
{
    struct stat st;
    struct statvfs vfs;
    int fd = open(path, O_RDONLY);
    long n = fstat(fd, &st) + statvfs(path, &vfs) + (long)lseek(fd, 0, SEEK_END);
    DIR* d = opendir(path);
    n += readdir(d) != NULL;
    FILE* f = fopen(path, "r");
    return n + (f != NULL);
}
EOF
obj=$tree/part/CMakeFiles/part.dir/src/probe.c.o

"$cc" -c -o "$obj" "$tree/probe.c" || fail "cannot compile the probe"
out=$(bash "$check" "$tree" "$nm")
rc=$?
echo "$out"
[ $rc = 1 ] || fail "a unit without 64-bit offsets passed (rc $rc)"
for sym in open fstat statvfs lseek readdir fopen; do
  echo "$out" | grep -qx "part/src/probe.c (target part): $sym" || fail "$sym not named"
done

# A target built from another folder as well: its object sits below "__/";
# the unit is named from the tree's root all the same.
mkdir -p "$tree/lib/CMakeFiles/lib.dir/__/other/src"
other=$tree/lib/CMakeFiles/lib.dir/__/other/src/probe.c.o
"$cc" -c -o "$other" "$tree/probe.c" || fail "cannot compile the probe"
out=$(bash "$check" "$tree" "$nm")
echo "$out"
echo "$out" | grep -qx "other/src/probe.c (target lib): open" || fail "unit of another folder not named from the root"
rm -f "$other"

"$cc" -D_FILE_OFFSET_BITS=64 -c -o "$obj" "$tree/probe.c" || fail "cannot compile the probe"
out=$(bash "$check" "$tree" "$nm")
rc=$?
echo "$out"
[ $rc = 0 ] || fail "the unit with 64-bit offsets was refused (rc $rc)"

rm -f "$obj"
bash "$check" "$tree" "$nm" >/dev/null 2>&1
[ $? = 2 ] || fail "an empty tree passed"
echo PASS
