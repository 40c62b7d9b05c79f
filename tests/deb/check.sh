#!/usr/bin/env bash
# What the built package holds: the programs in /usr/bin and their manual
# pages compressed, /etc/vouchline.conf a conffile with every key commented
# out, each program answering --version with the package's own
# version from an unpacked copy, the sample door directory byte for byte,
# and lintian with no error, no warning and no hardening tag.
# Usage: tests/deb/check.sh [DIR]   (DIR: where make deb left the .deb)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$src/build-deb}
programs=(vouchln vouchset vouchrec SLMAIL)
failures=0
fail() {
  echo "deb check: $*" >&2
  failures=$((failures + 1))
}

shopt -s nullglob
debs=("$dir"/vouchline_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "deb check: want one vouchline_*.deb in $dir, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Mode and path of every entry.
dpkg-deb -c "$deb" | awk '{print $1, $6}' >"$scratch/listing"
for p in "${programs[@]}"; do
  grep -qxF -- "-rwxr-xr-x ./usr/bin/$p" "$scratch/listing" || fail "no program /usr/bin/$p"
  grep -qxF -- "-rw-r--r-- ./usr/share/man/man1/$p.1.gz" "$scratch/listing" ||
    fail "no compressed manual page $p.1.gz"
done
grep -qxF -- "-rw-r--r-- ./usr/share/man/man5/vouchline.conf.5.gz" "$scratch/listing" ||
  fail "no compressed manual page vouchline.conf.5.gz"
grep -qxF -- "-rw-r--r-- ./etc/vouchline.conf" "$scratch/listing" || fail "no /etc/vouchline.conf"
if grep -E '^[^d]' "$scratch/listing" |
  grep -vE ' \./usr/(bin|share/(man|doc/vouchline|lintian/overrides))/' |
  grep -vxF -- "-rw-r--r-- ./etc/vouchline.conf"; then
  fail "files outside /usr/bin, the manual, the doc folder, the lintian overrides and the settings"
fi
# The settings file is the sysop's once installed: a conffile, kept on upgrade.
dpkg-deb -e "$deb" "$scratch/control"
grep -qxF /etc/vouchline.conf "$scratch/control/conffiles" 2>/dev/null ||
  fail "/etc/vouchline.conf is not a conffile"

dpkg-deb -x "$deb" "$scratch/root"
version=$(dpkg-deb -f "$deb" Version)
for p in "${programs[@]}"; do
  out=$("$scratch/root/usr/bin/$p" --version 2>&1) || fail "$p --version exited $?"
  [ "$out" = "$p ${version%-*}" ] || fail "$p --version says '$out', the package is $version"
done

cmp -s "$src/share/vouchline/vouchline.conf" "$scratch/root/etc/vouchline.conf" ||
  fail "/etc/vouchline.conf differs from share/vouchline/vouchline.conf"
if grep -vE '^[[:blank:]]*(#|$)' "$scratch/root/etc/vouchline.conf"; then
  fail "/etc/vouchline.conf sets the keys above: every key must be commented out"
fi
doc=$scratch/root/usr/share/doc/vouchline
for f in copyright changelog.gz README.md.gz; do
  [ -s "$doc/$f" ] || fail "no $f in /usr/share/doc/vouchline"
done
# The display files keep their CP437 bytes and CR LF ends, uncompressed.
for f in "$src"/share/vouchline/*; do
  cmp -s "$f" "$doc/examples/${f##*/}" || fail "example ${f##*/} differs from share/vouchline"
done
[ "$(ls "$doc/examples" | wc -l)" = "$(ls "$src/share/vouchline" | wc -l)" ] ||
  fail "examples hold other files than share/vouchline"
# The setup check run from the package sends the sysop to its examples for
# a missing sample.
mkdir "$scratch/door"
out=$(cd "$scratch/door" && "$scratch/root/usr/bin/vouchln" --check /nonexistent 2>&1) || true
case $out in
  *"copy it from $doc/examples"*) ;;
  *) fail "vouchln --check does not name the package's examples: $out" ;;
esac

# Info and pedantic tags too, so that a lost hardening flag shows.
lint=0
lintian --fail-on error,warning --pedantic --display-info "$dir"/*.deb >"$scratch/lintian" 2>&1 ||
  lint=$?
grep -v '^running with root privileges' "$scratch/lintian" || true
[ "$lint" -eq 0 ] || fail "lintian exited $lint"
if grep -E '^[EW]: |hardening-' "$scratch/lintian" >/dev/null; then
  fail "lintian reports the errors, warnings or hardening tags above"
fi

if [ "$failures" -ne 0 ]; then
  echo "deb check: $failures failed for $deb" >&2
  exit 1
fi
echo "deb check: $deb passed"
