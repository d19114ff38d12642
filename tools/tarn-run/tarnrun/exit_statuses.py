"""tarn-run's exit statuses, one row each in numeric order: the status,
its name in the code (helper_output), the line of --help and the full
account that docs/tarn-run.md's table and the manual page give. --help, the
manual page (tools/man/manual_page.py) and that table are
made from this table or checked against it (tests/release)."""

import signal
import textwrap
from collections import namedtuple

# One row: status, a number or N for the DOS command's own exit code;
# name, helper_output's name for it ("" for one the code never names); brief,
# in --help; when, in docs/tarn-run.md and the manual page, `code` as in
# Markdown. (typing's NamedTuple would cost each run of tarn-run some 5 ms
# to import.)
ExitStatus = namedtuple("ExitStatus", ["status", "name", "brief", "when"])


STATUSES = (
    ExitStatus("N", "", "the DOS command's exit code (ERRORLEVEL, 0 to 255): the one of the command's last line, "
               "caught by tarn-run's own line after it; where that line does not run (a batch file started without "
               "CALL, a CALL in DOSBox's shell), the last program's that the command ran, 0 when none ran",
               "the DOS command's exit code (`ERRORLEVEL`, 0 to 255): tarn-run's own last line ran and caught it: "
               "the exit code of the command's last line; where it did not run (a batch file started without "
               "`CALL`, a `CALL` in DOSBox's shell), the exit code of the last program the command ran, 0 when none "
               "ran, on every machine. It comes with no line of tarn-run's, but where it is one that tarn-run also "
               "gives from 116 on: then one line says it is the command's"),
    ExitStatus("1", "REJECTED", "the helper rejected the request; its message is on standard error",
               "the helper rejected the request (its \"System Error : \" line on the screen before the banner); its "
               "message on standard error"),
    ExitStatus("2", "USAGE", "tarn-run was used wrongly, or the folder is over the limits of the machine's C:",
               "tarn-run was used wrongly (an unknown option or machine, a bad `--timeout` or `--env`, a command over 235 bytes, "
               "a path over 260, a character that code page 437 lacks, a line of the command longer than the "
               "machine's shell reads of a batch line (MS-DOS 4.00's: 127 bytes), a folder over the limits of the "
               "machine's `C:`)"),
    ExitStatus("116", "OUTPUT_TOO_LONG", "the output file passed 8 MB, all that tarn-run reads and prints of it: "
               "what came before is printed; passed as the command ran, the DOS machine was stopped there",
               "the output file passed 8 MB (8,388,608 bytes), all that tarn-run reads and prints of it, on every "
               "machine: its first 8 MB are printed, then one line says so; where it passed as the command ran (as "
               "the output is shown), the DOS machine was stopped there and the folder is as it was, without DOS's "
               "changes. The statuses of the folder (118, 120, 121) come first; a full disk's or a time-out's line "
               "still shows"),
    ExitStatus("117", "SIGNAL_AFTER_CARRY_BACK", "a signal (SIGINT, SIGTERM, SIGHUP or another that ends a process by default) came while DOS's changes were "
               "carried back into the folder: they were carried back whole, what could not be is named, and "
               "tarn-run stopped there",
               "a signal (SIGINT, SIGTERM, SIGHUP or another that ends a process by default) came while DOS's changes were carried back into the folder: they "
               "were carried back whole first; what could not be is named, and one line says "
               "so"),
    ExitStatus("118", "DAMAGED_DISK", "DOS left damaged entries on its disk (a name no host file "
               "can have, a broken cluster chain...); each is named and did not come back, and nothing in its "
               "folder was deleted",
               "DOS left damaged entries on its disk (a name no host file can have, a broken "
               "or shared cluster chain, a folder inside itself); each is named and did not come back, then the "
               "command's own status"),
    ExitStatus("119", "DISK_FULL", "a DOS disk of the run filled up: the output may be cut short",
               "a DOS disk of the run filled up (`D:` holds the output file, with 16 MB free on every machine; "
               "DOSBox's `D:` is a folder of tarn-run's, and the machine is stopped once it holds 16 MB more than "
               "tarn-run put there, the folder then as it was, without DOS's changes): what the command wrote may "
               "be cut short; one line says which disk, after the helper's or tarn-run's own line when there is "
               "one"),
    ExitStatus("120", "NOT_CARRIED_BACK", "a change DOS made could not reach the folder "
               "(read-only, a file in the way); each is named",
               "a change DOS made could not reach the folder (a read-only folder, a file in "
               "the way); each is named, then the command's own status"),
    ExitStatus("121", "CONFLICT", "the host changed a file DOS changed too during the run, or "
               "DOS made a name that stands on the host outside C:; the host's stays, DOS's is in "
               "NAME.dos-conflict",
               "the host changed a file that DOS changed too (or made one DOS made) during "
               "the run, or DOS made a name that stands on the host but was left out of `C:`: the host's version "
               "stays and DOS's is in `NAME.dos-conflict`; each is named, then the command's own status"),
    ExitStatus("122", "OUTPUT_ERROR", "standard output or the --keep folder could not be written",
               "standard output or the `--keep` folder could not be written; one line says why"),
    ExitStatus("123", "EXIT_CODE_UNKNOWN", "the exit code is unknown: the machine restarted, or a program in the "
               "command processor's place ran neither the batch file nor a program; one line on standard error says "
               "which, and the status of the command processor",
               "the exit code is unknown: the machine restarted or stopped while the command ran, or a program in "
               "the command processor's place (`--processor`) ran neither the batch file to its end nor a program, "
               "or `EXITREC` did not answer, or the command left something other than a number in `D:\\CODE.TXT`, "
               "where tarn-run's last line writes the code; one line on standard error says which, with the "
               "command processor's own status"),
    ExitStatus("124", "TIME_OUT", "the time-out struck; what had reached the output file is printed first (DOS and "
               "DOSBox may still hold the last of it, or all), and a DOS disk that had filled up is named (on "
               "FreeDOS, a TYPE that fills D: never ends)",
               "the time-out struck: what had reached the output file is printed (DOS and DOSBox keep a file's last "
               "writes in their buffers until it is closed, so that may be less than the command wrote, often "
               "nothing), then one line says what was still running (and that the folder is as it "
               "was, and which DOS disk had filled up: FreeCOM's `TYPE` never ends once it cannot write, so on "
               "FreeDOS a `TYPE` that fills `D:` runs to the time-out, not to 119; its output, past 8 MB by then, "
               "ends it with 116, or earlier as the output shows)"),
    ExitStatus("125", "FAILED_BEFORE_COMMAND", "the helper failed before the command ran (output file, directory, "
               "batch file, command processor; its message is on standard error), or tarn-run could not build the "
               "helper or run the DOS machine (or make its sandbox: --no-sandbox)",
               "the helper failed before the command ran: the output file, the directory, the batch file or the "
               "command processor (its \"System Error : \" line on standard error too); or tarn-run could not build "
               "the helper or run the DOS machine (the machine's own last words, DOSBox's log among them, follow), "
               "or could not make the machine's sandbox (one line says why; `--no-sandbox` runs without it)"),
    ExitStatus("126", "LATE_LOAD_FAILURE", "loading the command processor failed late (the helper's status 255)",
               "loading the command processor failed after the helper had given up its memory (the helper's status "
               "255 and its one line in the output file)"),
    ExitStatus("127", "UNKNOWN_COMMAND", "the shell did not know the command of the last line",
               "the shell did not know the command of the last line: the output ends with the shell's own message "
               "for that name (\"Illegal command: NAME.\" in DOSBox, FreeCOM's \"Bad command or filename - "
               "\"NAME\"\", MS-DOS's \"Bad command or file name\") and the name is none of the shell's own commands, "
               "whose output may read like it. This is read from the text, the one thing the shells give: a program "
               "of that name that prints the very message and ends with 0 reads as 127 too, and where the shell's "
               "message went elsewhere (a redirected last line, DOSBox's screen) the status is the shell's exit "
               "code"),
    ExitStatus("128+N", "", "a signal N (SIGINT, SIGTERM, SIGHUP or another that ends a process by default) ended tarn-run",
               "the signal N (SIGINT, SIGTERM, SIGHUP or another that ends a process by default) ended tarn-run; the DOS machine's whole process group is "
               "ended and every temporary file removed, and one line names the signal"),
    ExitStatus("141", "BROKEN_PIPE", "the reader of standard output went away",
               "the reader of standard output went away (128 + SIGPIPE); nothing is printed"),
)


def number(name):
    """The status of that name."""
    return next(int(row.status) for row in STATUSES if row.name == name)


def also_own(status):
    """Whether a DOS exit code is one that tarn-run also gives of its own
    from 116 on (116 to 127, 141 and 128 + a signal that ends it), where a
    script that reads the status alone cannot tell them apart. 1 and 2,
    the codes most DOS programs fail with, are left out: tarn-run's own 1
    and 2 always come with a line."""
    own = [int(row.status) for row in STATUSES if row.status.isdigit() and int(row.status) >= 116]
    return status in own or 128 < status <= 128 + signal.SIGRTMAX


def help_lines():
    """The statuses as --help lists them: the status, then its line
    wrapped to 78 columns under itself."""
    lines = []
    for row in STATUSES:
        lines += textwrap.wrap(row.brief, 78, initial_indent="  %-4s " % row.status, subsequent_indent=" " * 7,
                               break_on_hyphens=False)
    return "\n".join(lines) + "\n"


def markdown_table():
    """The statuses as the Markdown table of docs/tarn-run.md."""
    return "| Status | When |\n|---|---|\n" + "".join("| %s | %s |\n" % (row.status, row.when) for row in STATUSES)
