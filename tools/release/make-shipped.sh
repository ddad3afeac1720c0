#!/usr/bin/env bash
# Rebuilds the pack manifests and patch pieces in resources/Runtime from the synthetic release: small
# deterministic stand-ins for the real pack files, the same ones the development sandbox serves. The
# storage files the manifests describe are made in a temporary folder and dropped (the sandbox makes
# its own with the same builder).
#   tools/release/make-shipped.sh [--build FOLDER]     (default build folder: build/dev)
# For a real release the network's operators run kavrel-release on the real pack files instead (see
# tools/release/README.md) and upload the storage files it writes.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir="$source_dir/build/dev"
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build_dir=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake --preset dev -B "$build_dir" >/dev/null
fi
cmake --build "$build_dir" --target kavrel-release

storage=$(mktemp -d -t kavrel-release-storage.XXXXXX)
trap 'rm -rf "$storage"' EXIT INT TERM
"$build_dir/tools/release/kavrel-release" synthetic --runtime "$source_dir/resources/Runtime" --storage "$storage"
