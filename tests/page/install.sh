#!/bin/sh
# Installs the page tests' node modules from the lock file, once.
# The tests drive the system's Chromium (the chromium package); they never
# download a browser of their own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules" ]; then
  npm ci --prefix "$here" --no-audit --no-fund
fi
