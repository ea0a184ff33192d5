#!/usr/bin/env bash
# Installs the browser test's npm package (playwright-core, at the version
# that package-lock.json pins) into a folder of the build tree:
#   install.sh DEST     -> DEST/node_modules
# Only the driver comes from npm; the browser is Debian's chromium. Nothing
# is downloaded when DEST already holds the locked version.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?usage: install.sh DEST}
mkdir -p "$dest"
if [ -d "$dest/node_modules/playwright-core" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
# The driver must not fetch browsers of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
