#!/bin/bash
# run.sh BUILD_DIR [--machine NAME] - runs PLATFORM.COM
# (tests/dos/platform/platform_test.cpp) in one boot of a DOS machine
# (tools/tarn-run/machine.py; default its first) and compares, byte for byte, the
# files it and the programs it started left behind.
#
# C: is a fresh folder, D: an empty folder beside it, A: a 360 KB FAT floppy image
# with one free cluster of 512 bytes. PLATCHLD.COM and BIN\PCHILD2.COM are
# copies of PLATFORM.COM, programs for execlp to find. SCRDUMP and KEYS
# are the DOS machines' tools (tools/tarn-run/dosmachine/dos_tools),
# KEYLEFT one of the tests' own (tests/dos/tools).
#
# What DOSBox 0.74 cannot show, so nothing here pretends to:
#   - a file created without S_IWRITE being read-only: DOSBox ignores the
#     attribute (on host folders and on FAT images alike);
#   - the 260-character path limit of execlp: DOSBox refuses paths over 80;
#   - NUL as empty input: DOSBox's NUL returns zero-filled bytes.
# The host tests (tests/host/platform_*_test.cpp) cover those on the POSIX port.
#
# What differs between the machines is set below where it is expected.
# Needs mkfs.fat and mcopy/mdir and the machine's own programs; exit status
# 77 (skipped) when the machine cannot run here, 1 when a comparison fails.
# KEEP_WORK=1 keeps the folder.
set -eu

build=$(realpath "${1:?usage: run.sh BUILD_DIR [--machine NAME]}")
here=$(dirname "$(realpath "$0")")
dos_machine=$here/../../../tools/tarn-run/machine.py
# Where the machines' box cannot be made, the suite runs them without it
# (tests/dos/suite.py); machine.py --summary says so.
no_sandbox=$(PYTHONPATH=$here/../../../tools/tarn-run python3 -c \
    'from dosmachine import sandbox; print("--no-sandbox" if sandbox.problem() else "")')
machine=$(python3 "$dos_machine" --list | python3 -c 'import json, sys; print(next(iter(json.load(sys.stdin))))')
[ "${2:-}" != --machine ] || machine=${3:?--machine needs a name}

PATH=$PATH:/usr/sbin:/sbin
for program in mkfs.fat mdir mcopy; do
    command -v "$program" >/dev/null ||
        { echo "dos_platform: $program is missing (scripts/setup installs dosfstools and mtools)" >&2; exit 1; }
done

work=$(mktemp -d)
[ "${KEEP_WORK:-}" = 1 ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
# The machine's own messages, outside C:, which it rewrites.
mkdir "$work/c"
machine_says=$work/machine.txt
cd "$work/c"

cp "$build/PLATFORM.COM" PLATFORM.COM
cp PLATFORM.COM PLATCHLD.COM
mkdir BIN SUB ../d
cp PLATFORM.COM BIN/PCHILD2.COM
cp "$build"/dos-tools/{SCRDUMP,KEYS,KEYLEFT}.COM .
printf 'old contents\r\n' > OLD.TXT
printf 'keep' > KEEP.TXT
printf 'trunc me' > TRUNC.TXT
python3 -c "import sys; sys.stdout.buffer.write(bytes(97 + i % 26 for i in range(70000)))" > BIG.DAT
printf '@ECHO OFF\r\nECHO got %%1 %%2\r\n' > HELLO.BAT
printf 'ab\r\ncd\r\nx\ry\n\377\200\r\n' > INPUT.TXT
: > EMPTY.TXT

# A: with exactly one free cluster (512 bytes).
mkfs.fat -C A.IMG 360 -s 1 >/dev/null
free=$(mdir -i A.IMG :: | grep 'bytes free' | tr -dc 0-9)
if ! [[ "$free" =~ ^[0-9]+$ ]] || [ "$free" -le 512 ] || [ "$free" -gt 368640 ]; then
    echo "dos_platform: cannot tell the free space of A.IMG ('$free')" >&2
    exit 1
fi
truncate -s $((free - 512)) FILL.BIN
mcopy -i A.IMG FILL.BIN ::
rm FILL.BIN

# The machine's own command processor and the PATH it starts with.
field() { python3 "$dos_machine" --machine "$machine" --field "$1"; }
shell=$(field shell) path=$(field path) last_drive=$(field last_drive) writes_what_fits=$(field writes_what_fits)
blank_line_first=$(field blank_line_first) zero_write_truncates=$(field zero_write_truncates)
status=0
python3 "$dos_machine" --machine "$machine" $no_sandbox --build "$build" --timeout 120 \
    --folder D=../d --floppy A=A.IMG "$work/c" 2>"$machine_says" <<EOF || status=$?
@ECHO OFF
PLATFORM FILES
PLATFORM STDOUT > STDOUT.TXT
CLS
PLATFORM STDOUT
SCRDUMP SCREEN.TXT
PLATFORM DUP > DUP.TXT
PLATFORM FULL A:\FULL.TXT
PLATFORM GETC 0 GETC1.TXT < INPUT.TXT
PLATFORM GETC 0 GETC2.TXT < EMPTY.TXT
PLATFORM HELD HELD.TXT < INPUT.TXT
KEYS abc~de~
PLATFORM GETC 2 GETC3.TXT
KEYLEFT KEYS3.TXT
PLATFORM EXEC EXEC1.TXT PLATCHLD CHILD 42 x y
@RC RC1.TXT
PLATFORM EXEC EXEC2.TXT HELLO one two > BAT1.TXT
PLATFORM EXEC EXEC3.TXT $shell /c HELLO.BAT three four > BAT2.TXT
PLATFORM EXEC EXEC4.TXT NOSUCH
@RC RC4.TXT
SET COMSPEC=
PLATFORM EXEC EXEC5.TXT HELLO
@RC RC5.TXT
SET COMSPEC=$shell
SET PATH=C:\BIN
PLATFORM EXEC EXEC6.TXT PCHILD2 CHILD 5 p
@RC RC6.TXT
PLATFORM EXEC EXEC7.TXT SUB\PCHILD2 CHILD 6
@RC RC7.TXT
SET PATH=$path
PLATFORM TAIL TAIL.TXT
@RC RC8.TXT
EOF
if [ $status -eq 77 ]; then
    echo "dos_platform: skipped: $(cat "$machine_says")"
    exit 77
fi
[ $status -eq 0 ] || { echo "FAIL: $machine did not run the batch to its end: $(cat "$machine_says")"; exit 1; }

pass=0 fail=0
# expect FILE: FILE must hold exactly standard input, each line ending CR LF.
expect() {
    sed 's/$/\r/' > _want
    compare "$1"
}
# expect_bytes FILE FORMAT: FILE holds exactly what printf FORMAT gives.
expect_bytes() {
    # shellcheck disable=SC2059
    printf "$2" > _want
    compare "$1"
}
compare() {
    if cmp -s _want "$1"; then
        pass=$((pass + 1))
    else
        fail=$((fail + 1))
        echo "FAIL: $1 differs (- wanted, + got):"
        diff -u <(cat -A _want) <(cat -A "$1" 2>&1) | tail -n +3
    fi
}
x80=$(printf '%080d' 0 | tr 0 x)
x40=${x80:0:40}

# Drive 26 is Z:, there only where the machine's drives go up to Z:
# (DOSBox's own drive); real DOS has drives up to E: only.
drive26='0 errno 99, current 26'
# O_TRUNC without O_CREAT truncates by a write of 0 bytes (AH=40h, CX=0),
# which DOSBox's FAT driver ignores.
truncated=0 trunc_left=
[ "$zero_write_truncates" = true ] || truncated=8 trunc_left='trunc me'
[ "$last_drive" = Z ] || drive26='-1 errno 99, current 3'
expect FILES.TXT <<EOF
report handle 5
create-truncate existing: handle 6, length 0
text write: 4, length 6
create-truncate new, binary: handle 7, write 3, length 3
close: 0 0
OLD.TXT holds a<CR><LF>b<CR><LF>
NEW.TXT holds a<LF>b
create keeps: handle 6, length 4
truncate: handle 7, length $truncated
lowest free handle: 6
missing file: -1 errno 2
missing folder: -1 errno 2
missing drive: -1 errno 2
NUL: handle 6, write 5, close 0
closed handle: write -1 errno 9, close -1 errno 9, filelength -1 errno 9
filelength: 70000, then read defg
chdir SUB: 0, \: 0, C:\SUB: 0, ..: 0, NOSUCH: -1 errno 2
SUB\HERE.TXT holds 
current drive 3
select drive 4: 0 errno 99, current 4
select drive 3: 0 errno 99, current 3
select drive 26: $drive26
select drive 1: 0 errno 99, current 1
select drive 10: -1 errno 99, current 1
select drive 27: -1 errno 99, current 1
select drive 0: -1 errno 99, current 1
select drive 3: 0 errno 99, current 3
tolower: 97 122 64 91 142 -114
sprintf 64: [-2147483648] [2147483647] [07] [123] [007] [-07] [-5] [] [text]
sprintf 5: 65536
EOF
expect_bytes OLD.TXT 'a\r\nb\r\n'
expect_bytes NEW.TXT 'a\nb'
expect_bytes KEEP.TXT 'keep'
expect_bytes TRUNC.TXT "$trunc_left"
expect_bytes SUB/HERE.TXT ''
expect ../d/ON_D.TXT <<'EOF'
d
EOF

# Standard output to a file: printf held until a flush, a full 512-byte
# buffer or exit, while the direct writes go out at once.
expect STDOUT.TXT <<EOF
two one three
four
$x80$x80$x80$x80$x80$x80${x80:0:32}|mark|xxxxxxxx
EOF
# To the console: each printf out before the next direct write.
{
    printf 'one two three\nfour\n'
    for i in 1 2 3 4 5 6; do echo "$x80"; done
    printf '%s|mark|\n' "$x40"
    for i in $(seq 16); do echo; done
} > _screen
expect SCREEN.TXT < _screen

expect DUP.TXT <<'EOF'
out
err
end
EOF
expect_bytes DUPB.TXT 'out\nerr\n'

# 512 bytes of room: 100 lines (500 bytes), then 10 of the caller's bytes
# in the last 12, then nothing. A DOS that stores nothing of a write that
# does not fit whole (MS-DOS, the Enhanced DR-DOS kernel) makes the second
# one the disk full.
second='write 10 errno 99, length 512'
[ "$writes_what_fits" = true ] || second='write -1 errno 28'
expect FULLREP.TXT <<EOF
write 400 errno 99, length 500
$second
write -1 errno 28
EOF

expect GETC1.TXT <<'EOF'
a b <LF> c d <LF> x <CR> y <LF> <255> <128> <LF> EOF EOF
EOF
expect GETC2.TXT <<'EOF'
EOF EOF
EOF
expect HELD.TXT <<'EOF'
a (close 0) b <LF> c d <LF> x <CR> y <LF> <255> <128> <LF> EOF EOF
EOF
# From the console one read takes one line: "de~" stays for the next program.
expect GETC3.TXT <<'EOF'
a b 
EOF
expect KEYS3.TXT <<'EOF'
de~
EOF

# PLATCHLD found as PLATCHLD.COM; its status became PLATFORM's.
expect CHILD42.TXT <<'EOF'
[42][x][y]
EOF
expect RC1.TXT <<'EOF'
42
EOF
expect_bytes EXEC1.TXT ''
# HELLO found as HELLO.BAT and run through COMSPEC /c; then COMMAND.COM named.
# A shell whose /C ends a line before its command (SvarCOM) writes CR LF first.
first=
[ "$blank_line_first" = false ] || first='\r\n'
expect_bytes BAT1.TXT "${first}got one two\r\n"
expect_bytes EXEC2.TXT ''
expect_bytes BAT2.TXT "${first}got three four\r\n"
expect_bytes EXEC3.TXT ''
# No such program; a batch file without COMSPEC.
expect EXEC4.TXT <<'EOF'
execlp -1 errno 2
EOF
expect RC4.TXT <<'EOF'
100
EOF
expect EXEC5.TXT <<'EOF'
execlp -1 errno 8
EOF
# Along PATH for a bare name only.
expect CHILD5.TXT <<'EOF'
[5][p]
EOF
expect RC6.TXT <<'EOF'
5
EOF
expect EXEC7.TXT <<'EOF'
execlp -1 errno 2
EOF
expect RC7.TXT <<'EOF'
100
EOF
if [ -e CHILD6.TXT ]; then
    fail=$((fail + 1))
    echo "FAIL: SUB\\PCHILD2 was run from PATH"
else
    pass=$((pass + 1))
fi
# Command tails of 126 and 125 characters.
expect TAIL.TXT <<'EOF'
tail 126: execlp -1 errno 7
EOF
expect CHILD3.TXT <<EOF
[3][$(printf '%0116d' 0 | tr 0 y)]
EOF
expect RC8.TXT <<'EOF'
3
EOF

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
