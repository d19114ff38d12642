#!/usr/bin/env python3
"""How tarn-run decides how a run ended (tools/tarn-run/tarnrun/verdict.py),
in-process, no DOS machine: each row's outcome gives the exit status,
whose status it is, the lines on standard error in their order and what
becomes of the output file. The end-to-end rows (tarn_run_cases.py,
folder_cases.py) show that the machines give these outcomes.

    verdict_test.py  (or python3 -m unittest, with tools/tarn-run on PYTHONPATH)"""

import unittest

from tarnrun.verdict import NOTHING, PRINT, UNTOUCHED, Outcome, Ran, Verdict, decide

# A command of ours that ran to its end, tarn-run's line having caught 0.
RAN = dict(helper_status=0, exit_code=0, output_there=True, written_by_helper=True, words=("X",),
           timeout_text="60", processor=b"COMMAND.COM", output_name=b"D:\\OUT.TXT")
KEPT = "; the folder is as it was, without DOS's changes"
DAMAGED = "DOS left a damaged entry, not carried back: C:\\A.TXT (a broken cluster chain)"
FAILED = "cannot write B.TXT: read-only"
CONFLICT = "the host changed C.TXT during the run: DOS's version is in C.TXT.dos-conflict"
FULL = "the DOS disk D: filled up (D: holds the output file); what the command wrote may be cut short"
TOO_LONG = ("the output file holds more than the 8 MB (8,388,608 bytes) that tarn-run reads and prints of it:"
            " what came after was not printed")
ON_SCREEN = ("some of the command's output went to the DOS screen, not the output file (DOSBox's shell sends it"
             " there after a line with a redirection: line 1 of the command); --screen shows it")
SIGNAL = "%s ended tarn-run: what it had started was ended and its temporary files removed"
ON_SCREEN_BIOS = ("some of the command's output went to the DOS screen, not the output file (a program wrote it"
                  " with the BIOS or straight to video memory); --screen shows it")
UNKNOWN = "the shell did not know the command %s of the command's last line (its own message for it ends the output)"
STOPPED = ("stopped after 60 s: the DOS command \"X\" was still running (a command that waits for keys, or for an"
           " answer to \"Abort, Retry, Fail?\" on a drive without a disk, never ends)" + KEPT)


def ran(**fields):
    return Outcome(ran=Ran(**dict(RAN, **fields)))


# name, outcome, the verdict.
ROWS = [
    # Stopped before the run's end, by what the line says.
    ("a usage error", Outcome(stop="usage", message="no DOS command given"),
     Verdict(2, "tarn-run", ("no DOS command given",))),
    ("standard output cannot be written", Outcome(stop="output-error", message="cannot write standard output: x"),
     Verdict(122, "tarn-run", ("cannot write standard output: x",))),
    ("the helper cannot be built", Outcome(stop="failed", message="make failed"), Verdict(125, "tarn-run", ("make failed",))),
    ("the machine cannot run", Outcome(stop="machine-failed", message="no dosbox"), Verdict(125, "machine", ("no dosbox",))),
    ("the machine does not stop", Outcome(stop="machine-hung", message="did not stop"),
     Verdict(124, "machine", ("did not stop",))),
    ("the output passes its limit as it runs", Outcome(stop="output-limit", message="passed"),
     Verdict(116, "tarn-run", ("passed",))),
    ("a signal ends tarn-run", Outcome(signal=15), Verdict(143, "tarn-run", (SIGNAL % "SIGTERM",))),
    ("Ctrl-C ends tarn-run", Outcome(signal=2), Verdict(130, "tarn-run", (SIGNAL % "SIGINT",))),
    ("a real-time signal ends tarn-run", Outcome(signal=36), Verdict(164, "tarn-run", (SIGNAL % "SIGRTMIN+2",))),
    ("the reader of standard output went away: quiet", Outcome(broken_pipe=True), Verdict(141, "tarn-run")),
    ("--help", Outcome(done=True), Verdict(0, "tarn-run")),
    ("a signal while cleaning up keeps the lines", Outcome(stop="usage", message="bad", late_signal=2),
     Verdict(130, "tarn-run", ("bad", SIGNAL % "SIGINT"))),
    ("the report cannot be written", Outcome(ran=Ran(**dict(RAN, exit_code=3)), report_error="cannot write the report R.JSON: x"),
     Verdict(122, "tarn-run", ("cannot write the report R.JSON: x",), PRINT, 3)),

    # The command's own status.
    ("the exit code", ran(exit_code=3), Verdict(3, "dos", (), PRINT, 3)),
    ("the DOS command's own 124 is not the time-out", ran(exit_code=124),
     Verdict(124, "dos", ("124 is the DOS command's own exit code, not tarn-run's (--report's origin tells them"
                          " apart)",), PRINT, 124)),
    ("the DOS command's own 2 is the failure of most programs: no line", ran(exit_code=2),
     Verdict(2, "dos", (), PRINT, 2)),
    ("an unknown command", ran(exit_code=1, command_unknown=True, words=("ECHO hi\nNOSUCH /X",)),
     Verdict(127, "tarn-run", (UNKNOWN % "NOSUCH",), PRINT, 1)),
    ("the last program's code where tarn-run's line did not run",
     ran(exit_code=None, last_answered=True, last_code=7), Verdict(7, "dos", (), PRINT, 7)),
    ("an unknown command where tarn-run's line did not run",
     ran(exit_code=None, last_answered=True, last_code=1, command_unknown=True),
     Verdict(127, "tarn-run", (UNKNOWN % "X",), PRINT, 1)),
    ("the shell that ran no program", ran(exit_code=None, last_answered=True, last_shell=True),
     Verdict(0, "dos", (), PRINT, 0)),
    ("another processor that ran neither", ran(exit_code=None, helper_status=4, last_answered=True),
     Verdict(123, "tarn-run", ("the exit code is unknown: the command processor COMMAND.COM ran neither tarn-run's"
                               " last line nor a program; it ended with 4",), PRINT)),
    ("EXITREC did not answer", ran(exit_code=None, helper_status=4),
     Verdict(123, "tarn-run", ("the exit code is unknown: tarn-run's last line did not run, and EXITREC, resident"
                               " since before the helper, did not answer; the command processor ended with 4",),
             PRINT)),
    ("CODE.TXT holds no number", ran(exit_code=None, code_written=True),
     Verdict(123, "tarn-run", ("the exit code is unknown: D:\\CODE.TXT, where tarn-run's last line writes it, holds"
                               " no exit code",), PRINT)),
    ("the machine restarted as the command ran", ran(helper_status=None, exit_code=None, restarted=True),
     Verdict(123, "machine", ("the exit code is unknown: the DOS machine restarted or stopped while the command"
                              " ran" + KEPT,), PRINT)),
    ("the machine restarted before", ran(helper_status=None, exit_code=None, restarted=True,
                                         written_by_helper=False),
     Verdict(125, "machine", ("the DOS machine restarted or stopped before the command ran" + KEPT,), PRINT)),

    # The helper's own failures.
    ("the helper rejects the request: nothing printed", ran(helper_status=1, exit_code=None, output_there=False,
                                                            rejection=b"System Error : bad request"),
     Verdict(1, "tarn-run", ("System Error : bad request",), NOTHING)),
    ("the output file cannot be opened", ran(exit_code=None, unopened=b"System Error : Unable to open output file X"),
     Verdict(125, "tarn-run", ("System Error : Unable to open output file X",), NOTHING)),
    ("no output file", ran(exit_code=None, output_there=False),
     Verdict(125, "tarn-run", ("the helper could not open its output file D:\\OUT.TXT",), NOTHING)),
    ("the helper gives up before the command", ran(exit_code=None, helper_failure=b"System Error : no dir"),
     Verdict(125, "tarn-run", ("System Error : no dir",), PRINT)),
    ("the processor fails to load late", ran(exit_code=None, helper_status=255, late_failure=b"Unable to load"),
     Verdict(126, "tarn-run", ("Unable to load",), PRINT)),
    ("a line in code page 437 shows in UTF-8", ran(exit_code=None, helper_failure=b"System Error : \x82t\xe9"),
     Verdict(125, "tarn-run", ("System Error : \u00e9t\u0398",), PRINT)),

    # A host's request: the helper's status as it is.
    ("a request's status", ran(ours=False, exit_code=None, helper_status=0), Verdict(0, "dos", (), PRINT, 0)),
    ("a request rejected names tarn-run's copy",
     ran(ours=False, exit_code=None, helper_status=1, output_there=False, request="my.trq",
         rejection=b"System Error : D:\\TARN.TRQ is bad"),
     Verdict(1, "dos", ("System Error : D:\\TARN.TRQ is bad", "D:\\TARN.TRQ is tarn-run's copy of my.trq"), NOTHING,
             1)),
    ("a request whose output is a device", ran(ours=False, exit_code=None, helper_status=0, output_device=b"NUL"),
     Verdict(0, "dos", ("the output file is the device NUL: there is no output to print",), PRINT, 0)),
    ("a request whose output was not written", ran(ours=False, exit_code=None, helper_status=2, output_there=False),
     Verdict(2, "dos", ("the helper did not write the output file D:\\OUT.TXT",), NOTHING, 2)),

    # The machine stopped before the command's end.
    ("the time-out", ran(timed_out=True), Verdict(124, "machine", (STOPPED,), PRINT)),
    ("the time-out before the helper handed over", ran(timed_out=True, output_there=False),
     Verdict(124, "machine", ("stopped after 60 s: TARNDOS.COM was still running" + KEPT,), NOTHING)),
    ("the time-out with a full disk, of a request",
     ran(timed_out=True, full=("D:",), words=(), timeout_text="1.5"),
     Verdict(124, "machine", ("stopped after 1.5 s: the request's command was still running (a command that waits"
                              " for keys, or for an answer to \"Abort, Retry, Fail?\" on a drive without a disk,"
                              " never ends); the DOS disk D: had filled up" + KEPT,), PRINT)),
    ("the time-out with the output over its limit", ran(timed_out=True, over=True),
     Verdict(116, "tarn-run", (STOPPED, TOO_LONG), PRINT)),
    ("DOSBox's drive outgrew its room", ran(stopped_full=True, full=("D:",), damaged=(DAMAGED,)),
     Verdict(119, "machine", ("the DOS disk D: filled up (DOSBox's drive, a folder of tarn-run's, holds 16 MB more"
                              " than tarn-run put there), and the DOS machine was stopped there: what the command"
                              " wrote may be cut short" + KEPT,), PRINT)),

    # The folder's statuses come first, then what cut the output short,
    # then the command's.
    ("a signal during the carry-back", ran(carry_signal="SIGTERM", failures=(FAILED,), exit_code=3),
     Verdict(117, "tarn-run", (FAILED, "SIGTERM came while DOS's changes were carried back into the folder; they"
                                       " were carried back whole first, and tarn-run stopped there"), UNTOUCHED, 3)),
    ("damaged entries", ran(exit_code=3, damaged=(DAMAGED,), failures=(FAILED,)),
     Verdict(118, "tarn-run", (DAMAGED, FAILED, "DOS left damaged entries on its disk; they did not come back (the"
                                                " command's status: 3)"), PRINT, 3)),
    ("changes that did not come back", ran(failures=(FAILED,), conflicts=(CONFLICT,), notes=("a note",)),
     Verdict(120, "tarn-run", (FAILED, CONFLICT, "a note", "some of DOS's changes did not reach the folder (the"
                                                            " command's status: 0)"), PRINT, 0)),
    ("conflicts, after the command's line", ran(exit_code=None, code_written=True, conflicts=(CONFLICT,),
                                                moved="the folder was moved"),
     Verdict(121, "tarn-run", ("the folder was moved", CONFLICT,
                               "the exit code is unknown: D:\\CODE.TXT, where tarn-run's last line writes it, holds"
                               " no exit code", "where the host's file could not take DOS's change, DOS's version is"
                               " kept beside the host's (the command's status: 123)"), PRINT)),
    ("a full disk", ran(exit_code=5, full=("C:", "D:")),
     Verdict(119, "tarn-run", ("the DOS disks C: and D: filled up (D: holds the output file); what the command wrote"
                               " may be cut short",), PRINT, 5)),
    ("a full disk and the output over its limit, after the command's line",
     ran(exit_code=None, code_written=True, full=("D:",), over=True),
     Verdict(116, "tarn-run", ("the exit code is unknown: D:\\CODE.TXT, where tarn-run's last line writes it, holds"
                               " no exit code", FULL, TOO_LONG), PRINT)),
    ("the folder's status before a full disk's", ran(full=("D:",), damaged=(DAMAGED,), left_on_screen=True),
     Verdict(118, "tarn-run", (ON_SCREEN_BIOS, DAMAGED, FULL, "DOS left damaged entries on its disk; they did not"
                                                              " come back (the command's status: 0)"), PRINT, 0)),
    ("an output not printed is not over its limit", ran(exit_code=None, over=True, unopened=b"System Error : U"),
     Verdict(125, "tarn-run", ("System Error : U",), NOTHING)),

    # Output on the screen, by its cause: a program's BIOS or video
    # writes, or DOSBox's shell after a redirected line; a pipe that
    # DOSBox's shell drops.
    ("output on the screen, shown with --screen", ran(left_on_screen=True, screen=True),
     Verdict(0, "dos", (ON_SCREEN_BIOS.replace("; --screen shows it", "; the screen above shows it"),), PRINT, 0)),
    ("output on DOSBox's screen after a redirected line",
     ran(left_on_screen=True, redirection_to_screen=True, words=('ECHO ">"\nECHO x >NUL\nECHO after',)),
     Verdict(0, "dos", (ON_SCREEN.replace("line 1", "line 2"),), PRINT, 0)),
    ("output on DOSBox's screen, its last line redirected: not the shell's doing",
     ran(left_on_screen=True, redirection_to_screen=True, words=("BIOSOUT\nREM >\nECHO x >NUL",)),
     Verdict(0, "dos", ("some of the command's output went to the DOS screen, not the output file (a program wrote"
                        " it with the BIOS or straight to video memory, or DOSBox's shell sent it there after a line"
                        " with a redirection in a batch file that the command ran); --screen shows it",), PRINT, 0)),
    ("a pipe that DOSBox's shell drops", ran(drops_pipes=True, words=('ECHO "a|b"\nTYPE F|FIND "X"\nREM a|b',)),
     Verdict(0, "dos", ('line 2 of the command holds a pipe, and DOSBox\'s shell runs only the command before the |'
                        ' ("TYPE F|FIND "X""): what follows it did not run',), PRINT, 0)),
    ("a pipe where the shell runs it", ran(words=("TYPE F|FIND X",)), Verdict(0, "dos", (), PRINT, 0)),
]


class DecideTest(unittest.TestCase):
    def test_rows(self):
        for name, outcome, verdict in ROWS:
            with self.subTest(name):
                self.assertEqual(decide(outcome), verdict)

    def test_every_status_of_tarn_runs_own_has_its_line(self):
        # A script that sees a status that is not the DOS command's finds
        # why on standard error; only --help, --version and a reader gone
        # away end without a line.
        for name, outcome, _ in ROWS:
            verdict = decide(outcome)
            if verdict.origin != "dos" and not outcome.done and not outcome.broken_pipe:
                with self.subTest(name):
                    self.assertTrue(verdict.lines, "status %d without a line" % verdict.status)


if __name__ == "__main__":
    unittest.main()
