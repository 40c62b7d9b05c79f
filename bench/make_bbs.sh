#!/usr/bin/env bash
# A sample BBS for the benchmarks, built from the record layouts alone.
#   make_bbs.sh host DIR COMPORT ANSI   CONFIG.SL2 and USER.SL2 in DIR
#   make_bbs.sh door DIR ENTRIES        VOUCHLN.CFG, display files, lists
# The caller screened by the benchmarks types 4165551234: home area code
# 416, allowed by the last GOODNUM.SL2 item, absent from the other lists.
set -euo pipefail

kind=${1:?host or door}
dir=${2:?directory}
mkdir -p "$dir"

case $kind in
host)
  python3 - "$dir" "${3:?com port}" "${4:?ansi flag}" <<'EOF'
import struct, sys
d, com, ansi = sys.argv[1].rstrip('/') + '/', int(sys.argv[2]), int(sys.argv[3])

def pascal(text, width):
    b = text.encode('cp437')
    return bytes([len(b)]) + b + bytes(width - 1 - len(b))

cfg = bytearray(1250)
cfg[155:155 + 46] = pascal(d, 46)                      # UserDir, ends in '/'
cfg[616:620] = struct.pack('<i', 1)                    # UserNumber
cfg[689] = 1 if com else 0                             # RemoteFlag
cfg[691] = 7                                           # RateCode: 9600 bit/s
cfg[693] = ansi                                        # AnsiFlag
cfg[709] = com                                         # ComPort
cfg[1167] = 30                                         # MinutesLeft
open(d + 'CONFIG.SL2', 'wb').write(cfg)

def user(name):
    r = bytearray(256)
    r[17:17 + 26] = pascal(name, 26)
    r[206:208] = struct.pack('<h', 10)                 # AccessLevel
    return bytes(r)

head = bytearray(140)
head[2:4] = struct.pack('<h', 256)                     # RecordSize
# Two spare records: the range rule wants more than one past the last user.
open(d + 'USER.SL2', 'wb').write(bytes(head) + user('BENCH CALLER') + bytes(512))
EOF
  ;;
door)
  python3 - "$dir" "${3:?entries}" <<'EOF'
import struct, sys
d, n = sys.argv[1].rstrip('/') + '/', int(sys.argv[2])

def field(text, width):
    return text.encode('cp437').ljust(width, b' ')

cfg = (field('Vouchline 0.09', 20) + struct.pack('<hh', 40, 3) + bytes(3) +
       field('ATDT', 20) + bytes(8) + field('416', 3) + bytes(1) + field('SYSOP', 20))
assert len(cfg) == 79
open(d + 'VOUCHLN.CFG', 'wb').write(cfg)

# Markers without blanks, so the probe finds them on its screen model.
body = ''.join('  Line %02d of the sample bulletin for the callback door.\r\n' % i
               for i in range(1, 19))
for name in ('FIRST', 'PHONE', 'LONG', 'BADNUM', 'DUPE', 'PASS', 'DISC', 'WELCOME', 'VERIFY'):
    mark = '%s-SCREEN\r\n' % name
    open(d + name + '.TXT', 'wb').write((mark + body).encode('cp437'))
    ans = '\x1b[2J\x1b[1;33m%s\x1b[0;36m%s\x1b[0m' % (mark, body)
    open(d + name + '.ANS', 'wb').write(ans.encode('cp437'))

def write_lines(path, lines):
    with open(path, 'wb') as f:
        f.write(''.join(l + '\r\n' for l in lines).encode('cp437'))

# Every list is read to its end: the one allowing item comes last.
write_lines(d + 'GOODNUM.SL2', ['%07d' % (1000000 + i) for i in range(n - 1)] + ['5551234'])
write_lines(d + 'BADNUM.SL2', ['%07d' % (3000000 + i) for i in range(n)])
verify = []
for i in range(n):
    verify += ['%07d' % (6000000 + i), '  ^-----Caller Number %d' % i]
write_lines(d + 'VERIFY.SL2', verify)
EOF
  ;;
*)
  echo "make_bbs.sh: unknown kind $kind" >&2
  exit 2
  ;;
esac
