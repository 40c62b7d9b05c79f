#!/usr/bin/env bash
# A sample BBS for the benchmarks; the records are made by vouchrec, with the
# door's own record code.
#   make_bbs.sh host DIR COMPORT ANSI   CONFIG.SL2 and USER.SL2 in DIR
#   make_bbs.sh door DIR ENTRIES        VOUCHLN.CFG, display files, lists
# VOUCHREC names the tool (default build/bin/vouchrec). The caller screened
# by the benchmarks types 4165551234: home area code 416, allowed by the last
# GOODNUM.SL2 item, absent from the other lists.
set -euo pipefail

kind=${1:?host or door}
dir=${2:?directory}
rec=${VOUCHREC:-build/bin/vouchrec}
[ -x "$rec" ] || { echo "make_bbs.sh: no vouchrec at $rec (set VOUCHREC)" >&2; exit 1; }
mkdir -p "$dir"
dir=${dir%/}/

case $kind in
host)
  com=${3:?com port}
  ansi=${4:?ansi flag}
  remote=0
  [ "$com" != 0 ] && remote=1
  # RateCode 7 is 9600 bit/s; nothing else set, so the upgrade changes little.
  "$rec" new-host "${dir}CONFIG.SL2" --force --user-dir "$dir" --user-number 1 \
    --remote-flag "$remote" --rate-code 7 --ansi-flag "$ansi" --com-port "$com" \
    --minutes-left 30 --session-time-limit 0 --upgrade-expiry-days 0 \
    --upgrade-access-level 0 --upgrade-access-level2 0 --upgrade-ul-dl-ratio 0 \
    --upgrade-time-limit 0 >/dev/null
  "$rec" new-users "${dir}USER.SL2" --force >/dev/null
  # add-user leaves the free records the range rule wants past the last user.
  "$rec" add-user "${dir}USER.SL2" "BENCH CALLER" 10 --ul-dl-ratio 0 --time-limit 0 >/dev/null
  ;;
door)
  n=${3:?entries}
  "$rec" new-cfg "${dir}VOUCHLN.CFG" --force >/dev/null

  # Markers without blanks, so the probe finds them on its screen model.
  body=
  for i in $(seq -w 1 18); do
    body+="  Line $i of the sample bulletin for the callback door."$'\r\n'
  done
  for name in FIRST PHONE LONG BADNUM DUPE PASS DISC WELCOME VERIFY; do
    mark="$name-SCREEN"$'\r\n'
    printf '%s%s' "$mark" "$body" >"${dir}$name.TXT"
    printf '\033[2J\033[1;33m%s\033[0;36m%s\033[0m' "$mark" "$body" >"${dir}$name.ANS"
  done

  # Every list is read to its end: the one allowing item comes last. Past
  # two million entries the numbers repeat, so none reaches 555-1234.
  awk -v n="$n" 'BEGIN { for (i = 0; i < n - 1; i++) printf "%07d\r\n", 1000000 + i % 2000000
    printf "5551234\r\n" }' >"${dir}GOODNUM.SL2"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "%07d\r\n", 3000000 + i % 2000000 }' \
    >"${dir}BADNUM.SL2"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++)
    printf "%07d\r\n  ^-----Caller Number %d\r\n", 6000000 + i % 2000000, i }' >"${dir}VERIFY.SL2"
  ;;
*)
  echo "make_bbs.sh: unknown kind $kind" >&2
  exit 2
  ;;
esac
