#!/usr/bin/env bash
# make demo: builds a sample BBS under build/demo and runs one local
# callback verification on it, then shows what the door changed.
#
#   tools/demo.sh              in the terminal when stdin and stdout are one;
#                              otherwise the scripted session below
#   tools/demo.sh --scripted   the session typed by a tmux pane (as CI runs it)
#   tools/demo.sh --setup      only build the sample BBS
#
# VL_BIN (default build/bin) names the programs, VL_DEMO_DIR (default
# build/demo) the place of the sample BBS; it is made afresh on every run.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${VL_BIN:-$src/build/bin}
demo=${VL_DEMO_DIR:-$src/build/demo}
rec=$bin/vouchrec

caller=3 # Robin Vance, a new caller
phone=4165550199
password=Harbour7

if [[ -t 1 ]]; then
  bold=$'\e[1m' dim=$'\e[2m' off=$'\e[0m'
else
  bold="" dim="" off=""
fi
say() { printf '%s\n' "$*"; }
heading() { printf '\n%s== %s ==%s\n' "$bold" "$*" "$off"; }

# The scripted session's private tmux server, ended on every way out: kept
# here, not in the function that starts it, so the EXIT trap still sees it
# after that function has returned; a signal ends the script through it.
tm=()
tmdir=""
end_tmux() {
  ((${#tm[@]})) && "${tm[@]}" kill-server >/dev/null 2>&1
  tm=()
  [[ -z $tmdir ]] || rm -rf "$tmdir"
  tmdir=""
}
trap end_tmux EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# vouchrec without its "wrote ..." lines; its complaints still show.
make_rec() { "$rec" "$@" >/dev/null; }

setup() {
  local p
  for p in vouchln vouchrec; do
    [[ -x $bin/$p ]] || { say "demo: $bin/$p is missing; run make first" >&2; exit 1; }
  done
  rm -rf "$demo"
  mkdir -p "$demo"/door "$demo"/bbs "$demo"/bin "$demo"/before

  # The host's record of the call: a local ANSI session (no COM port), half
  # an hour left, and the profile the sysop gives verified callers. UserDir
  # is relative to the door directory, where the door runs.
  make_rec new-host "$demo/bbs/CONFIG.SL2" --user-dir ../bbs/ --user-number $caller \
    --remote-flag 0 --com-port 0 --rate-code 0 --ansi-flag 1 \
    --minutes-left 30 --session-time-limit 30 \
    --upgrade-expiry-days 90 --upgrade-profile-bytes "12 34 56 78" \
    --upgrade-access-level 50 --upgrade-access-level2 20 --upgrade-ul-dl-ratio 5 \
    --upgrade-time-limit 90 --upgrade-profile-extra 7

  # The user file: the sysop, a verified member, the caller and one more
  # new caller. The caller's account runs out in a week, and its three
  # settings differ from the door's defaults so the upgrade shows.
  local users=$demo/bbs/USER.SL2 soon
  soon=$(date -d '+7 days' '+%-m %-d %y')
  read -r m d y <<<"$soon"
  make_rec new-users "$users"
  make_rec add-user "$users" SYSOP 255 255 --time-limit 999 --ul-dl-ratio 0
  make_rec add-user "$users" "Ada Quill" 50 20 --time-limit 90 --ul-dl-ratio 5 \
    --profile-bytes "12 34 56 78" --profile-extra 7
  make_rec add-user "$users" "Robin Vance" 5 0 --time-limit 20 --ul-dl-ratio 1 \
    --expiry-year "$((10#$y))" --expiry-month "$m" --expiry-day "$d" \
    --file-list-format 2 --subboard-disposition 1 --mail-disposition 1
  make_rec add-user "$users" "Sam Okafor" 5 0 --time-limit 20 --ul-dl-ratio 1

  # The door's settings: the defaults of a new file, with the mail on.
  make_rec new-cfg "$demo/door/VOUCHLN.CFG" --generate-sysop-mail 1

  # The sample bad list refuses the N11 service exchanges and 976.
  cp "$src"/share/vouchline/*.ANS "$src"/share/vouchline/*.TXT \
    "$src"/share/vouchline/BADNUM.SL2 "$src"/share/vouchline/VERIFY.SL2 "$demo/door/"

  cp "$src/tools/slmail-demo" "$demo/bin/SLMAIL"
  chmod 755 "$demo/bin/SLMAIL"

  cp "$demo/bbs/CONFIG.SL2" "$demo/bbs/USER.SL2" "$demo/before/"
}

describe() {
  heading "Sample BBS in ${demo#"$src"/}"
  say "  door/   VOUCHLN.CFG, the 18 display files, VERIFY.SL2 (empty) and BADNUM.SL2,"
  say "          which refuses the exchanges 211 311 411 511 611 711 811 911 976"
  say "  bbs/    CONFIG.SL2 (local session, user $caller), USER.SL2, mailbox/ for SLMAIL"
  say "  bin/    SLMAIL, a stand-in that files each mail in bbs/mailbox/"
  say ""
  "$rec" list-users "$demo/bbs/USER.SL2" | sed 's/^/  /'
}

door_command() {
  printf 'cd %q && PATH=%q:"$PATH" %q ../bbs' "$demo/door" "$demo/bin" "$bin/vouchln"
}

run_here() {
  heading "The door"
  say "  You are Robin Vance, calling in. Type:"
  say "    Y                      to go on"
  say "    $phone             a local number (area code 416)"
  say "    a password, twice      for example $password"
  say "    Y                      to be 'called back' (a local session skips the dial)"
  say "    the password again,    then SPACE at the summary"
  say "  The status line at the bottom shows the caller, the access levels and"
  say "  the time of day; N at the first question leaves the door (Ctrl-C is a"
  say "  key to the door, as on DOS)."
  say ""
  read -r -p "  Press ENTER to start the door... " _
  (eval "$(door_command)") || true
}

# Types the session into a tmux pane of 80x25 and prints what it showed.
run_scripted() {
  if ! command -v tmux >/dev/null; then
    heading "The door"
    say "  tmux is not installed, so no session is typed here (make deps installs it)."
    say "  The sample BBS is ready; run the door by hand:"
    say "    $(door_command)"
    exit 0
  fi
  # A private server on a socket of its own, in a short directory (a path
  # under a deep checkout could pass the length a unix socket allows). Not
  # a name in the shared /tmp/tmux-UID: one made of the pid comes again with
  # the pid, and reaches whatever server a killed run left under it.
  tmdir=$(mktemp -d /tmp/vldemo.XXXXXX)
  tm=(tmux -S "$tmdir/s" -f /dev/null)
  {
    door_command
    printf '\necho "[exit $?]"\nsleep 600\n'
  } >"$demo/run-door.sh"
  "${tm[@]}" new-session -d -s demo -x 80 -y 25 -e TERM=xterm-256color "bash $(printf %q "$demo/run-door.sh")"
  "${tm[@]}" set-option -g status off >/dev/null

  # Each wait is for what the door shows, bounded only as a guard against a
  # door that hangs; none is a fixed time, so a busy machine only slows it.
  local guard=300
  screen() { "${tm[@]}" capture-pane -p -t demo; }
  shown=""   # the screen that held the text last waited for
  awaited=""
  take() { # into $taken; a server that is gone ends the demo
    taken=$(screen) || { say "demo: the tmux server of the session is gone" >&2; exit 1; }
  }
  waitfor() { # TEXT
    local end=$((SECONDS + guard))
    awaited=$1
    while ((SECONDS < end)); do
      take
      if [[ $taken == *"$1"* ]]; then
        shown=$taken
        return 0
      fi
      sleep 0.1
    done
    say "demo: the door never showed '$1'; its screen:" >&2
    screen >&2
    exit 1
  }
  keys() { "${tm[@]}" send-keys -t demo -l -- "$1"; }
  enter() { "${tm[@]}" send-keys -t demo Enter; }
  print_screen() {
    # Trailing blank rows say nothing; the rows above keep their places.
    printf '%s\n' "$shown" | sed -e 's/[[:space:]]*$//' | awk '/^$/ { n++; next } { while (n) { print "  |"; n-- } print "  | " $0 }'
  }
  # The screen waited for, once the status line is back on it: a display
  # file clears it, and the carrier watch draws it again within its second.
  # A screen the door has already left (the hang-up stands two seconds) is
  # shown as it was found.
  show() { # TITLE
    local end=$((SECONDS + guard))
    while [[ $shown != *"User: "* ]] && ((SECONDS < end)); do
      take
      [[ $taken == *"$awaited"* ]] || break
      shown=$taken
      sleep 0.1
    done
    heading "$1"
    print_screen
  }

  local field
  field="(${phone:0:3}) ${phone:3:3}-${phone:6}"

  waitfor "Do you wish to continue?"
  show "The opening screen: Y goes on, N leaves the door"
  say "  (Row 25 is the door's status line: the caller, the access levels and the"
  say "  time of day.)"
  keys y
  waitfor "Backspace takes a digit back"
  keys "$phone"
  waitfor "$field"
  show "The phone number field: digits only, the door draws ( ) and -"
  enter
  waitfor "PW:"
  keys "$password"
  enter
  waitfor "Please type again"
  show "The callback password, one star a letter, asked twice"
  keys "$password"
  enter
  waitfor "Are you SURE"
  show "The last question before the door hangs up"
  keys y
  waitfor "Disconnecting..."
  show "The hang-up: a local session dials nothing, it waits two seconds"
  say "  On a remote line the door hangs the modem up and dials back here, and the"
  say "  local screen goes on with each attempt:"
  say "  | Disconnecting...Attempt # 1 Dropping DTR"
  say "  | Raising DTR"
  say "  | Dialing ${phone:3}..."
  waitfor "Welcome back"
  waitfor "PW:"
  show "The welcome after the call back: the password once more"
  keys "$password"
  enter
  waitfor "UL/DL Ratio"
  show "The summary the caller sees"
  keys " "
  waitfor "[exit "
  heading "The local screen when the door has ended"
  print_screen
  end_tmux
}

report() {
  heading "What the door changed"
  if cmp -s "$demo/before/USER.SL2" "$demo/bbs/USER.SL2"; then
    say "  USER.SL2 is as it was: the door ended before the upgrade."
  fi
  say "The caller's record, user $caller of bbs/USER.SL2:"
  "$rec" compare-user "$demo/before/USER.SL2" "$demo/bbs/USER.SL2" $caller | sed 's/^/  /'
  say ""
  say "The host's record of the call, bbs/CONFIG.SL2:"
  "$rec" compare-host "$demo/before/CONFIG.SL2" "$demo/bbs/CONFIG.SL2" |
    grep -E '^(  Offset|\*|\()' | sed 's/^/  /'

  say ""
  say "door/VERIFY.SL2, the numbers verified so far:"
  if [[ -s $demo/door/VERIFY.SL2 ]]; then
    sed -e 's/\r$//' -e 's/^/  | /' "$demo/door/VERIFY.SL2"
  else
    say "  (empty)"
  fi

  local mail found=0
  for mail in "$demo"/bbs/mailbox/*.msg; do
    [[ -e $mail ]] || continue
    found=1
    say ""
    say "The mail in bbs/mailbox/${mail##*/}, as the sysop reads it on the host:"
    if [[ -t 1 ]]; then "$rec" show-mail "$mail"; else "$rec" show-mail --plain "$mail"; fi |
      sed 's/^/  | /'
  done
  ((found)) || { say ""; say "No mail was filed."; }
  [[ -e $demo/door/TEMP.TXT ]] && say "note: door/TEMP.TXT was left behind"
  say ""
  say "${dim}Run it again with make demo; the sample BBS is made afresh each time.${off}"
}

case ${1:-} in
  --setup)
    setup
    describe
    ;;
  --scripted)
    setup
    describe
    run_scripted
    report
    ;;
  "")
    setup
    describe
    if [[ -t 0 && -t 1 ]]; then run_here; else run_scripted; fi
    report
    ;;
  *)
    say "usage: tools/demo.sh [--setup|--scripted]" >&2
    exit 2
    ;;
esac
