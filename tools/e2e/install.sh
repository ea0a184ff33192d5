#!/usr/bin/env bash
# Installs the browser tests' npm packages (playwright-core and
# puppeteer-core, at the versions that package-lock.json pins) into a folder
# of the build tree:
#   install.sh DEST     -> DEST/node_modules
# Only the drivers come from npm; the browsers are Debian's chromium and
# firefox-esr. Nothing is downloaded when DEST already holds the locked
# versions.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?usage: install.sh DEST}
mkdir -p "$dest"
if [ -d "$dest/node_modules/playwright-core" ] && [ -d "$dest/node_modules/puppeteer-core" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
# The drivers must not fetch browsers of their own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
