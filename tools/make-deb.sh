#!/usr/bin/env bash
# make deb: the Debian package, built from a copy of the source under
# build-deb/ so that what dpkg-buildpackage writes beside the source (the
# .deb, .buildinfo and .changes) lands there too and nothing of an earlier
# build gets in. Usage: tools/make-deb.sh OUTDIR JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-deb}
jobs=${2:-2}

rm -rf "$out"
stage=$out/stage/vouchline
mkdir -p "$stage"
# The build folders (build-deb among them) stay behind.
tar --exclude-vcs --exclude='./build' --exclude='./build-*' --exclude='./obj-*' -cf - . |
  tar -xf - -C "$stage"
(cd "$stage" && dpkg-buildpackage -us -uc -b -J"$jobs")
mv "$out"/stage/*.deb "$out"/stage/*.buildinfo "$out"/stage/*.changes "$out"/
rm -rf "$out/stage"
ls -l "$out"
