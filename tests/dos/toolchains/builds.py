"""The builds of the toolchains suite: one table of rows, each a DOS
command with the sources it works on and, where its toolchain cannot run
on a machine even from the shell, why, by what that run showed.

The toolchains come from the real-DOS folder's TOOLS (scripts/realdos-files
takes them from the user's packages); the rows reach them through PATH.
A row's `shows` are pieces that the run started from the shell writes, in
this order, and `code` the exit code its command ends with there: they
tell that the toolchain ran, before the helper's run is compared with it."""

# What C:\TOOLS must hold.
TOOLS = ["MAKE.EXE", "CWSDPMI.EXE", "NASM.EXE", "LUA.EXE", "JWASMR.EXE", "JWASMD.EXE",
         "SORT.EXE", "FIND.COM", "GREP.EXE", "TEE.EXE"]


class Build:
    """command: the lines of the command (LF between them), as a host
    sends them; files: {name: bytes} of the sources, in the row's folder
    (a name may hold a folder: "SRC\\A.ASM"); cannot_run: why the build
    cannot run on a machine even from the shell, by what that run showed
    (see why_not)."""

    def __init__(self, title, command, files, shows, code, cannot_run=None):
        self.title, self.command, self.files = title, command, files
        self.shows, self.code, self.cannot_run = shows, code, cannot_run or {}

    def why_not(self, shown, machine):
        """The reason for what the build's run from the shell showed
        (bytes) on the machine, or None when none is known.  Each key of
        cannot_run is a piece of what it showed (its output and the files
        it made; when the machine hung in it, "hang" and the end of the
        screen), then the family of the machine and its processor mode, or
        the family alone, or nothing: any machine."""
        for (piece, *where), reason in self.cannot_run.items():
            if where == [machine.family, machine.cpu_mode][:len(where)] and piece.encode() in shown:
                return reason
        return None


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


HELLO_ASM = crlf("""org 100h
        mov dx, text
        mov ah, 9
        int 21h
        mov ax, 4c00h
        int 21h
text:   db 'hello from HELLO.COM', 13, 10, '$'
""")

# make's recipes: NASM builds a program, make runs it, COPY and TYPE (with
# its own redirection) are the shell's, and the last target fails: NASM's
# error line, then make's own, and make ends with 2.
MAKEFILE = crlf("""all: HELLO.COM LIST.TXT broken

HELLO.COM: HELLO.ASM
\tnasm -f bin -o HELLO.COM HELLO.ASM
\tHELLO

LIST.TXT: HELLO.COM
\tcopy HELLO.COM HELLO.BAK
\ttype HELLO.ASM > LIST.TXT

broken:
\tnasm -f bin -o NONE.COM NONE.ASM
\techo never here
""")

# An error on line 3 and a warning on line 2.
BAD_ASM = crlf("""org 100h
        db 300
        mov ax, bx, cx
        ret
""")

GOOD_ASM = crlf("""org 100h
%define TIMES 4
%rep TIMES
        nop
%endrep
        mov ax, 4c07h
        int 21h
        db 'built by NASM', 0
""")

# stdout and stderr in turns, a file read and one written, and a status
# of its own.
SCRIPT_LUA = crlf("""io.write("out 1\\n")
io.stderr:write("err 2\\n")
local lines = {}
for line in io.lines("DATA.TXT") do lines[#lines + 1] = line end
print("out 3: read " .. #lines .. " lines, last " .. lines[#lines])
io.stderr:write("err 4\\n")
local report = io.open("REPORT.TXT", "w")
for i = #lines, 1, -1 do report:write(lines[i], "\\n") end
report:close()
print("out 5")
os.exit(3)
""")
DATA_TXT = crlf("alpha\nbravo\ncharlie\n")

# A MASM source for a .COM program with a listing.
PROG_ASM = crlf(""".model tiny
.code
        org 100h
start:  mov dx, offset text
        mov ah, 9
        int 21h
        mov ax, 4c00h
        int 21h
text    db 'assembled by JWasm', 13, 10, '$'
end start
""")

WORDS_TXT = crlf("pear\nbanana\napple\ncherry\nfig\ngrape\nmango\nkiwi\n")

# The largest build: twelve modules, each assembled by NASM, the table of
# their names made by a Lua script and assembled too, and all joined by
# the shell's COPY /B; the program made runs at the end.
MODULES = ["M%02d" % n for n in range(1, 13)]
LARGE_MAKEFILE = crlf("""MODULES = %s
BINS = $(addsuffix .BIN,$(MODULES))

all: ALL.COM
\tALL

%%.BIN: %%.ASM
\tnasm -f bin -o $@ $<

TABLE.ASM: TABLE.LUA
\tlua TABLE.LUA $(MODULES) > TABLE.ASM

ALL.COM: START.BIN $(BINS) TABLE.BIN
\tcopy /b START.BIN+TABLE.BIN ALL.COM
""" % " ".join(MODULES))
LARGE_FILES = {"MAKEFILE": LARGE_MAKEFILE,
               "START.ASM": crlf("""org 100h
        mov dx, 100h + 32
        mov ah, 9
        int 21h
        mov ax, 4c00h
        int 21h
        times 32 - ($ - $$) nop
"""),
               "TABLE.LUA": crlf("""for i, name in ipairs(arg) do
  print(string.format("db '%s '", name))
end
print("db 13, 10, '$'")
""")}
LARGE_FILES.update({name + ".ASM": crlf("db '%s', %d\ntimes 256 db %d\n" % (name, n, n))
                    for n, name in enumerate(MODULES, 1)})

# What a row of a pipe shows where only its first command runs: TYPE's
# words as they stand, not sorted, not picked.
UNPIPED = WORDS_TXT[:20].decode()
NO_PIPES = {(UNPIPED, "DOSBox"): "DOSBox 0.74's shell runs the first command of a pipe alone, with the "
                                 "line's redirection, and drops the rest"}
# DJGPP's make on MS-DOS 4.00, from the shell as through the helper; NASM
# and Lua, DJGPP programs too, run there.
MAKE_FAULTS = {("Exiting due to signal SIGSEGV", "MS-DOS 4.00"):
               "DJGPP's make stops at once with a page fault in its own code (SIGSEGV)"}

BUILDS = [
    Build("make: NASM recipes, built-ins through the shell, a failure on purpose", "@make",
          {"MAKEFILE": MAKEFILE, "HELLO.ASM": HELLO_ASM},
          [b"nasm -f bin -o HELLO.COM HELLO.ASM", b"hello from HELLO.COM", b"NONE.ASM", b"Error"], 2,
          MAKE_FAULTS),
    Build("NASM: an error", "@nasm -f bin -o BAD.COM BAD.ASM", {"BAD.ASM": BAD_ASM},
          [b"BAD.ASM:3: error"], 1),
    Build("NASM: a clean build with a listing", "@nasm -f bin -l GOOD.LST -o GOOD.COM GOOD.ASM\n@GOOD",
          {"GOOD.ASM": GOOD_ASM}, [], 7),
    Build("Lua: stdout and stderr in turns, a file read, os.exit(3)", "@lua SCRIPT.LUA",
          {"SCRIPT.LUA": SCRIPT_LUA, "DATA.TXT": DATA_TXT}, [b"err 2", b"err 4"], 3),
    Build("a pipe with a redirection inside: TYPE | SORT | FIND > file",
          '@TYPE WORDS.TXT | SORT | FIND "a" > PICKED.TXT\n@TYPE PICKED.TXT',
          {"WORDS.TXT": WORDS_TXT}, [b"apple\r\nbanana\r\ngrape\r\nmango\r\npear\r\n"], 0, NO_PIPES),
    Build("a pipe through GREP and TEE", "@TYPE WORDS.TXT | GREP an | TEE COPY.TXT",
          {"WORDS.TXT": WORDS_TXT}, [b"banana\r\nmango\r\n"], 0, NO_PIPES),
    Build("the largest build: make, NASM and Lua, 14 units", "@make", LARGE_FILES,
          [b"M01 M02", b"M12"], 0, MAKE_FAULTS),
    Build("JWasm with DPMI (JWASMD)", "@jwasmd -q -bin -Fo=PROG.COM PROG.ASM\n@PROG",
          {"PROG.ASM": PROG_ASM}, [b"assembled by JWasm"], 0),
    Build("JWasm in real mode (JWASMR)", "@jwasmr -q -bin -Fo=PROG.COM PROG.ASM\n@PROG",
          {"PROG.ASM": PROG_ASM}, [b"assembled by JWasm"], 0),
]
