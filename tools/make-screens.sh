#!/usr/bin/env bash
# Writes the nine sample display files, FIRST ... VERIFY, as .ANS (ANSI
# colours, CP437 boxes and blocks) and .TXT (plain ASCII), into DIR.
# The art is written here in UTF-8 with {colour} marks; iconv turns it into
# the CP437 bytes a DOS caller's terminal expects, and every line ends CR LF.
#
#   tools/make-screens.sh [DIR]     (default: share/vouchline beside tools/)
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../share/vouchline}
mkdir -p "$out"
command -v iconv >/dev/null || { echo "make-screens: iconv is missing" >&2; exit 1; }

# Lines stay within 79 columns: ANSI.SYS wraps on writing column 80, so an
# 80-column line followed by CR LF would leave a blank row.
readonly WIDTH=79 INNER=72

mode=ans # or txt, while a screen is written

rep() { # CHAR COUNT
  local s="" i
  for ((i = 0; i < $2; i++)); do s+=$1; done
  printf '%s' "$s"
}
visible() { sed -E 's/\{[^}]*\}//g' <<<"$1"; }
pad() { # TEXT WIDTH: TEXT filled with blanks to WIDTH visible columns
  local v
  v=$(visible "$1")
  printf '%s%s' "$1" "$(rep ' ' $(($2 - ${#v})))"
}
center() { # TEXT WIDTH: indented to stand in the middle
  local v
  v=$(visible "$1")
  printf "%s%s" "$(rep " " $((($2 - ${#v}) / 2)))" "$1"
}

# Box of INNER columns, indented by three; in .TXT drawn with + - |.
box_top() {
  if [[ $mode == ans ]]; then echo "   {$1}╔$(rep ═ $((INNER + 2)))╗"; else echo "   +$(rep - $((INNER + 2)))+"; fi
}
box_sep() {
  if [[ $mode == ans ]]; then echo "   {$1}╟$(rep ─ $((INNER + 2)))╢"; else echo "   |$(rep - $((INNER + 2)))|"; fi
}
box_bot() {
  if [[ $mode == ans ]]; then echo "   {$1}╚$(rep ═ $((INNER + 2)))╝{0}"; else echo "   +$(rep - $((INNER + 2)))+"; fi
}
box_row() { # COLOUR TEXT
  if [[ $mode == ans ]]; then
    echo "   {$1}║ {w}$(pad "$2" $INNER) {$1}║"
  else
    echo "   | $(pad "$2" $INNER) |"
  fi
}
# A short notice for the screening outcomes, in single lines.
note_top() { # COLOUR TITLE
  if [[ $mode == ans ]]; then
    local t="┤ {W}$2{$1} ├"
    local v
    v=$(visible "$t")
    echo "   {$1}┌──$t$(rep ─ $((INNER - ${#v})))┐"
  else
    local v="[ $2 ]"
    echo "   +--$v$(rep - $((INNER - ${#v})))+"
  fi
}
note_row() { # COLOUR TEXT
  if [[ $mode == ans ]]; then echo "   {$1}│ {w}$(pad "$2" $INNER) {$1}│"; else echo "   | $(pad "$2" $INNER) |"; fi
}
note_bot() {
  if [[ $mode == ans ]]; then echo "   {$1}└$(rep ─ $((INNER + 2)))┘{0}"; else echo "   +$(rep - $((INNER + 2)))+"; fi
}

# The bar on top of each step: board name, step, what the step is about.
bar() { # STEP TITLE
  if [[ $mode == ans ]]; then
    echo "{cls}   {b}▐{W}{_b}$(pad " VOUCHLINE {C}│{W} $1 {C}│{Y} $2" $((INNER + 2))){0}{b}▌{0}"
    echo "    {K}$(rep ▀ $((INNER + 2))){0}"
  else
    echo "   VOUCHLINE | $1 | $2"
    echo "   $(rep = $((INNER + 2)))"
  fi
}

# Block letters, three rows each, drawn with full and half blocks.
declare -A F1 F2 F3
glyph() { F1[$1]=$2; F2[$1]=$3; F3[$1]=$4; }
glyph V '█ █' '█ █' ' ▀ '
glyph O '█▀█' '█ █' '▀▀▀'
glyph U '█ █' '█ █' '▀▀▀'
glyph C '█▀▀' '█  ' '▀▀▀'
glyph H '█ █' '█▀█' '▀ ▀'
glyph L '█  ' '█  ' '▀▀▀'
glyph I '█' '█' '▀'
glyph N '█▄ █' '█ ▀█' '▀  ▀'
glyph E '█▀▀' '█▀▀' '▀▀▀'
glyph R '█▀█' '█▀▄' '▀ ▀'
glyph F '█▀▀' '█▀ ' '▀  '
glyph D '█▀▄' '█ █' '▀▀ '
glyph W '█   █' '█ █ █' ' ▀ ▀ '
glyph M '█▄ ▄█' '█ ▀ █' '▀   ▀'
glyph ' ' '  ' '  ' '  '
glyph '!' '█' '▀' '▀'

widen() { sed 's/./&&/g' <<<"$1"; }
banner() { # WORD DOUBLE(0/1) COLOUR1 COLOUR2 COLOUR3
  local r1="" r2="" r3="" ch
  for ((k = 0; k < ${#1}; k++)); do
    ch=${1:k:1}
    r1+="${F1[$ch]} " r2+="${F2[$ch]} " r3+="${F3[$ch]} "
  done
  if [[ $2 == 1 ]]; then r1=$(widen "$r1") r2=$(widen "$r2") r3=$(widen "$r3"); fi
  echo "{$3}$(center "$r1" $WIDTH)"
  echo "{$4}$(center "$r2" $WIDTH)"
  echo "{$5}$(center "$r3" $WIDTH){0}"
}

screen_first() {
  if [[ $mode == ans ]]; then
    echo "{cls}"
    banner VOUCHLINE 1 W C c
    echo ""
    echo "$(center "{b}░▒▓{W}{_b} Harbourfront BBS · callback verification {0}{b}▓▒░" $WIDTH)"
  else
    echo ""
    echo "$(center "V O U C H L I N E" $WIDTH)"
    echo "$(center "Harbourfront BBS - callback verification" $WIDTH)"
  fi
  echo ""
  box_top B
  box_row B "{Y}Get your full account in two minutes."
  box_row B ""
  box_row B "We call you back at the number you give us. If you answer that line"
  box_row B "and type the password you chose, your account is upgraded at once:"
  box_row B "more time on line, a higher access level and a better upload ratio."
  box_sep B
  box_row B "{C}1{w}  Type your phone number           {C}3{w}  We hang up and call you back"
  box_row B "{C}2{w}  Choose a callback password       {C}4{w}  Type that password again"
  box_bot B
  echo ""
  echo "{K}$(center "Local numbers only: area code 416.  Have your modem answer: ATS0=1" $WIDTH){0}"
}

screen_phone() {
  bar "Step 1 of 4" "Your phone number"
  echo ""
  box_top B
  box_row B "Type the {W}ten digits{w} of the number to call back: the area code first,"
  box_row B "then the seven-digit number.                {K}For example 416 555 0199"
  box_row B "{Y}Give the line your modem is on{w}: that line has to answer our call."
  box_row B "Backspace takes a digit back; ENTER sends the number."
  box_bot B
  echo ""
}

screen_long() {
  note_top y "Long distance"
  note_row y "We can only call numbers in area code 416, the board's own: a call"
  note_row y "anywhere else would be long distance. Try again with a local number."
  note_bot y
}

screen_badnum() {
  note_top r "Number refused"
  note_row r "That number cannot be called back: it is on the sysop's list of refused"
  note_row r "numbers, or it is no number we may dial. The sysop has been told."
  note_bot r
}

screen_dupe() {
  note_top m "Already verified"
  note_row m "That number has verified an account before, and each number verifies"
  note_row m "one account. If this is a mistake, leave the sysop a note."
  note_bot m
}

screen_pass() {
  bar "Step 2 of 4" "Your callback password"
  echo ""
  box_top B
  box_row B "Choose a password of up to {W}30 characters{w}. You type it twice now and"
  box_row B "once more when we have called you back, so pick one you will remember."
  box_row B "Capital and small letters count the same."
  box_bot B
  echo ""
}

screen_disc() {
  bar "Step 3 of 4" "We call you back"
  echo ""
  box_top B
  box_row B "When you answer {W}Y{w} below, we hang up and dial your number within the"
  box_row B "minute. Stay at your computer and let your modem answer the ring:"
  box_row B ""
  box_row B "     {C}ATA{w}      answers it by hand, as soon as it rings"
  box_row B "     {C}ATS0=1{w}   type it now, and the modem answers by itself"
  box_row B ""
  box_row B "Answer {W}N{w} to go back to the start."
  box_bot B
}

screen_welcome() {
  bar "Step 4 of 4" "Welcome back"
  echo ""
  if [[ $mode == ans ]]; then
    banner "WELCOME" 0 G G g
  fi
  echo ""
  box_top G
  box_row G "Our call got through. Type the password you chose before we hung up;"
  box_row G "you have three tries."
  box_bot G
}

screen_verify() {
  bar "Done" "Account verified"
  echo ""
  if [[ $mode == ans ]]; then
    banner "VERIFIED!" 1 Y y y
    echo ""
  fi
  box_top G
  box_row G "{W}Thank you!{w} Your number is on record and your account has been raised"
  box_row G "at once. From now on it stands at:"
  box_bot G
}

# Colour marks to ANSI.SYS sequences. Every one starts from 0 so a screen
# never inherits a background; {_x} sets only the background.
marks_to_ansi() {
  local e=$'\e'
  sed -E \
    -e "s/\{cls\}/${e}[0m${e}[2J${e}[1;1H/g" -e "s/\{0\}/${e}[0m/g" \
    -e "s/\{K\}/${e}[0;1;30m/g" -e "s/\{w\}/${e}[0;37m/g" -e "s/\{W\}/${e}[0;1;37m/g" \
    -e "s/\{b\}/${e}[0;34m/g" -e "s/\{B\}/${e}[0;1;34m/g" \
    -e "s/\{g\}/${e}[0;32m/g" -e "s/\{G\}/${e}[0;1;32m/g" \
    -e "s/\{c\}/${e}[0;36m/g" -e "s/\{C\}/${e}[0;1;36m/g" \
    -e "s/\{r\}/${e}[0;31m/g" -e "s/\{R\}/${e}[0;1;31m/g" \
    -e "s/\{m\}/${e}[0;35m/g" -e "s/\{M\}/${e}[0;1;35m/g" \
    -e "s/\{y\}/${e}[0;33m/g" -e "s/\{Y\}/${e}[0;1;33m/g" \
    -e "s/\{_b\}/${e}[44m/g"
}

write() { # NAME
  local name=$1 fn=screen_${1,,} text
  mode=ans
  # The x keeps trailing blank lines, which $( ) would drop.
  text=$(
    $fn
    printf x
  )
  text=${text%x}
  if grep -q '{[^}]*}' <<<"$(marks_to_ansi <<<"$text")"; then
    echo "make-screens: $name.ANS has an unknown colour mark" >&2
    exit 1
  fi
  printf "%s" "$text" | marks_to_ansi | iconv -f UTF-8 -t CP437 | sed 's/$/\r/' >"$out/$name.ANS"
  mode=txt
  text=$(
    $fn
    printf x
  )
  text=${text%x}
  printf "%s" "$text" | sed -E "s/\{[^}]*\}//g" | sed 's/ *$//; s/$/\r/' >"$out/$name.TXT"
  if LC_ALL=C grep -q '[^ -~[:cntrl:]]' "$out/$name.TXT"; then
    echo "make-screens: $name.TXT is not plain ASCII" >&2
    exit 1
  fi
  # Columns as the caller sees them: escapes take none, a CP437 byte one.
  local widest
  widest=$(LC_ALL=C sed -E $'s/\e\\[[0-9;]*[A-Za-z]//g; s/\r$//' "$out/$name.ANS" "$out/$name.TXT" |
    LC_ALL=C awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }')
  if ((widest > WIDTH)); then
    echo "make-screens: $name is $widest columns wide" >&2
    exit 1
  fi
}

for name in FIRST PHONE LONG BADNUM DUPE PASS DISC WELCOME VERIFY; do write "$name"; done
echo "make-screens: 18 display files in $out"
