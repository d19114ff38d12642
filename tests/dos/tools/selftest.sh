#!/bin/bash
# selftest.sh DOS_TOOLS_DIR - boots DOSBox once (the tests' default DOS
# machine, tools/tarn-run/machine.py), runs every DOS tool and checks on
# the host what they left behind.
# Exits 77 (skipped) when dosbox is not installed.
set -eu

tools=$(realpath "${1:?usage: selftest.sh DOS_TOOLS_DIR}")
here=$(dirname "$(realpath "$0")")
machine=$here/../../../tools/tarn-run/machine.py
# Where the machines' box cannot be made, the suite runs them without it
# (tests/dos/suite.py); machine.py --summary says so.
no_sandbox=$(PYTHONPATH=$here/../../../tools/tarn-run python3 -c \
    'from dosmachine import sandbox; print("--no-sandbox" if sandbox.problem() else "")')
command -v dosbox >/dev/null || { echo "selftest: dosbox is not installed, skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tools"/*.COM "$work"/
printf '@ECHO OFF\r\nECHO in-batch\r\n' > "$work/X.BAT"

python3 "$machine" $no_sandbox --build "$tools/.." "$work" <<'EOF'
EXITCODE 0
@RC RC0.TXT
EXITCODE 7
@RC RC7.TXT
EXITCODE 255
@RC RC255.TXT
KEYS x~y~
@RC KEYSRC.TXT
KEYLEFT KEYS.TXT
KEYLEFT EMPTY.TXT
KEYS 0123456789abcde
@RC FULL0.TXT
KEYS f
@RC FULL1.TXT
KEYLEFT FULL.TXT
SET RCODE=3
RECORD /c X.BAT > REC.TXT
@RC RECRC.TXT
SET RCODE=
MD SUB
CD SUB
..\RECORD /c NONE.BAT < ..\X.BAT > ..\REC2.TXT
@RC ..\REC2RC.TXT
CD ..
RECORD < NUL > REC3.TXT
SCRDUMP
@RC NONAME.TXT
SCRDUMP NOSUCH\S.TXT
@RC NODIR.TXT
ERRWRITE > ERRW.TXT
ECHO hello-screen
SCRDUMP SCR.TXT
CLS50 50
ECHO after-cls
SCRDUMP SCR50.TXT
CLS50
SCRDUMP SCR25.TXT
MEMSIZE MEM.TXT
LEAVEMEM 12288 C:\MEMOUT.COM > LEAVE.TXT
@RC LEAVERC.TXT
LEAVEMEM
@RC LEAVEUSE.TXT
EXITREC NOREC.TXT
@RC NORECRC.TXT
EXITREC
@RC RECINRC.TXT
EXITREC
@RC RECIN2RC.TXT
EXITREC ENDS0.TXT
BOTHOUT BOTH.TXT C:\EXITCODE.COM 5
@RC BOTHRC.TXT
EXITREC ENDS5.TXT
BOTHOUT BOTH2.TXT C:\ERRWRITE.COM
EOF

pass=0 fail=0
ok() { pass=$((pass + 1)); }
bad() { fail=$((fail + 1)); echo "FAIL: $*" >&2; }

# File | its exact CR LF lines (a file with just a name holds one empty line).
while IFS='|' read -r -a row; do
    file=${row[0]} lines=("${row[@]:1}")
    [ ${#lines[@]} -gt 0 ] || lines=("")
    printf '%s\r\n' "${lines[@]}" > "$work/_want"
    if cmp -s "$work/_want" "$work/$file" 2>/dev/null; then
        ok
    else
        bad "$file: want $(cat -A "$work/_want" | tr '\n' ' ') got $(cat -A "$work/$file" 2>&1 | tr '\n' ' ')"
    fi
done <<'EOF'
RC0.TXT|0
RC7.TXT|7
RC255.TXT|255
KEYSRC.TXT|0
KEYS.TXT|x~y~
EMPTY.TXT
FULL0.TXT|0
FULL1.TXT|1
FULL.TXT|0123456789abcde
REC.TXT|TAIL:[ /c X.BAT]|DIR:C:\|STDIN:DEV|STDERR:BATCH:@ECHO OFF|ECHO in-batch
RECRC.TXT|3
REC2.TXT|TAIL:[ /c NONE.BAT]|DIR:C:\SUB|STDIN:FILE|STDERR:BATCH:<missing>
REC2RC.TXT|0
REC3.TXT|TAIL:[]|DIR:C:\|STDIN:NUL|STDERR:BATCH:<missing>
NONAME.TXT|2
NODIR.TXT|3
ERRW.TXT|out-1|out-3
LEAVERC.TXT|0
LEAVEUSE.TXT|2
BOTHRC.TXT|5
NORECRC.TXT|1
RECINRC.TXT|0
RECIN2RC.TXT|0
ENDS0.TXT|none
ENDS5.TXT|5
BOTH2.TXT|out-1|err-2|out-3
EOF

# Screen dumps: FILE | rows | a line that must be there | one that must not.
while IFS='|' read -r file rows has hasnot; do
    f=$work/$file
    if [ ! -f "$f" ]; then bad "$file: not written"; continue; fi
    n=$(wc -l < "$f")
    if [ "$n" -ne "$rows" ]; then bad "$file: $n rows, want $rows"; continue; fi
    if grep -qv $'\r$' "$f"; then bad "$file: a line without CR LF"; continue; fi
    if grep -q $' \r$' "$f"; then bad "$file: trailing blanks kept"; continue; fi
    if ! grep -qxF "$has"$'\r' "$f"; then bad "$file: no line '$has'"; continue; fi
    if [ -n "$hasnot" ] && grep -qxF "$hasnot"$'\r' "$f"; then bad "$file: '$hasnot' not cleared"; continue; fi
    ok
done <<'EOF'
SCR.TXT|25|hello-screen|
SCR.TXT|25|err-2|
SCR50.TXT|50|after-cls|hello-screen
SCR25.TXT|25|C:\>SCRDUMP SCR25.TXT|after-cls
EOF

# EXITREC with no EXITREC resident writes nothing; once resident it notes
# the end of a program's child (EXITCODE under BOTHOUT), not of the
# shell's own children.
if [ -e "$work/NOREC.TXT" ]; then bad "NOREC.TXT: written with no EXITREC resident"; else ok; fi

mem=$(tr -d '\r\n' < "$work/MEM.TXT" 2>/dev/null || true)
if [[ "$mem" =~ ^[0-9]+$ ]] && [ "$mem" -gt 500000 ] && [ $((mem % 16)) -eq 0 ]; then
    ok
else
    bad "MEM.TXT: want a multiple of 16 above 500000, got '$mem'"
fi

# LEAVEMEM leaves 12,288 bytes; MEMOUT's block is that less the copy of
# its environment.
left=$(tr -d '\r\n' < "$work/LEAVE.TXT" 2>/dev/null || true)
left=${left#MEM:}
if [[ "$left" =~ ^[0-9]+$ ]] && [ "$left" -le 12288 ] && [ "$left" -gt 11776 ]; then
    ok
else
    bad "LEAVE.TXT: want MEM: 11777..12288, got '$left'"
fi

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
