#!/usr/bin/env python3
"""tarn-run's options (tools/tarn-run/tarnrun/command_line.py), in-process, no DOS
machine: each row's words give the checked options, or the one usage
error tarn-run prints for them (status 2).

    command_line_test.py  (or python3 -m unittest, with tools/tarn-run on PYTHONPATH)"""

import math
import os
import tempfile
import unittest

import dosmachine
from tarnrun.command_line import Options, UsageError, parse

HINT = " (tarn-run --help lists the options)"
TIMEOUT_ERROR = "--timeout takes a number of seconds, or 0 or none for no limit, not '%s'"
os.environ["TARN_TEST_HOST"] = "from host"
os.environ.pop("TARN_TEST_NONE", None)
MACHINES = ", ".join(dosmachine.NAMES)

# name, the words ({DIR} a folder, {FILE} an empty file, {TEXT} a file of
# text), the fields that differ
# from a plain run's (Options() with the default machine) or the usage
# error's text.
ROWS = [
    ("a command alone", ["ECHO", "hi"], dict(words=("ECHO", "hi"))),
    ("every option with its value apart and joined",
     ["--machine", "freedos", "--mount={DIR}", "--dir", "C:\\SUB", "--processor=COMMAND.COM", "--timeout", "2.50",
      "--keep", "{DIR}", "--keys=y\\r", "X"],
     dict(machine="freedos", mount="{DIR}", dir="C:\\SUB", processor="COMMAND.COM", timeout=2.5,
          timeout_text="2.50", keep="{DIR}", keys="y~", words=("X",))),
    ("every flag", ["--only-output", "--raw", "--screen", "--show-data", "--no-sandbox", "--no-stream", "X"],
     dict(only_output=True, raw=True, screen=True, show_data=True, no_sandbox=True, no_stream=True, words=("X",))),
    ("the command's own options are not tarn-run's", ["DIR", "--raw", "/W", "--", "-h"],
     dict(words=("DIR", "--raw", "/W", "--", "-h"))),
    ("-- ends the options", ["--raw", "--", "--screen", "-5"], dict(raw=True, words=("--screen", "-5"))),
    ("a value may start with a hyphen", ["--keys", "-n", "X"], dict(keys="-n", words=("X",))),
    ("keys: Enter as \\r, \\n or a line feed", ["--keys", "a\\nb\nc\rd", "X"], dict(keys="a~b~c~d", words=("X",))),
    ("a request file instead of a command", ["--request", "{FILE}", "--keys", "y"],
     dict(request="{FILE}", keys="y")),
    ("--tools again and again, in the order given", ["--tools", "{DIR}", "--tools={DIR}/SUB", "X"],
     dict(tools=("{DIR}", "{DIR}/SUB"), words=("X",))),
    ("help and version need nothing else", ["--help"], dict(help=True, machine=None)),
    ("help whatever else is wrong", ["--machine", "amiga", "-h"], dict(help=True, machine=None)),
    ("version", ["--version"], dict(version=True, machine=None)),

    ("an unknown option", ["--frob", "X"], "unknown option --frob" + HINT),
    ("an unknown option besides help", ["--help", "--frob"], "unknown option --frob" + HINT),
    ("no abbreviations", ["--mach", "dosbox", "X"], "unknown option --mach" + HINT),
    ("a lone hyphen or a number is no command", ["-5"], "unknown option -5" + HINT),
    ("help takes no value", ["-hx"], "unknown option -hx" + HINT),
    ("version takes no value", ["--version=1"], "unknown option --version=1" + HINT),
    ("a flag takes no value", ["--raw=yes", "X"], "--raw takes no value" + HINT),
    ("a value missing at the end", ["--keys"], "--keys needs a value" + HINT),
    ("no command", ["--raw"], "no DOS command given" + HINT),
    ("no command after --", ["--"], "no DOS command given" + HINT),
    ("an unknown machine", ["--machine", "amiga", "X"], "no DOS machine 'amiga'; there are " + MACHINES),
    ("a time-out that is no number", ["--timeout", "abc", "X"], TIMEOUT_ERROR % "abc"),
    ("a negative time-out", ["--timeout", "-1", "X"], TIMEOUT_ERROR % "-1"),
    ("a time-out of 0 is none", ["--timeout", "0.0", "X"], dict(timeout=math.inf, timeout_text="0.0", words=("X",))),
    ("a time-out of none", ["--timeout=none", "X"], dict(timeout=math.inf, timeout_text="none", words=("X",))),
    # --env: NAME=VALUE as it is (| < > % and blanks), NAME from the host,
    # names in capitals, the last of one name winning.
    ("variables for DOS", ["--env", "v=50% |<a> b", "--env", "TARN_TEST_HOST", "--env=V=x=y", "X"],
     dict(env=((b"TARN_TEST_HOST", b"from host"), (b"V", b"x=y")), words=("X",))),
    ("a variable the host lacks", ["--env", "TARN_TEST_NONE", "X"],
     "--env TARN_TEST_NONE: the host's environment has no TARN_TEST_NONE"),
    ("a name DOS's SET cannot take", ["--env", "A B=1", "X"],
     "--env: 'A B' is no DOS variable name (letters, digits and _-$#@!&~^'. only)"),
    ("a name with a percent sign", ["--env", "%P%=1", "X"],
     "--env: '%P%' is no DOS variable name (letters, digits and _-$#@!&~^'. only)"),
    ("tarn-run's own variable", ["--env", "tarnroom=1", "X"], "--env: TARNROOM is tarn-run's own variable"),
    ("an empty value", ["--env", "E=", "X"], "--env E: an empty value sets nothing in DOS"),
    ("a line end in a value", ["--env", "E=a\rb", "X"],
     "--env E: a value cannot hold a line end or a NUL"),
    ("a value code page 437 lacks", ["--env", "E=\u20ac", "X"], '--env E holds "\u20ac" (U+20AC), which code page 437 lacks'),
    ("more than DOS's environment takes", ["--env", "A=" + "a" * 300, "--env", "B=" + "b" * 100, "X"],
     "--env's variables take 406 bytes of DOS's environment (NAME=VALUE and a NUL each); at most 400 fit"),
    ("no folder to mount", ["--mount", "{DIR}/none", "X"], "no folder '{DIR}/none' to mount"),
    ("no folder for --tools", ["--tools", "{FILE}", "X"], "no folder '{FILE}' for --tools"),
    ("more --tools than MS-DOS 4.00's one drive", ["--machine", "msdos4"] + ["--tools", "{DIR}"] * 2 + ["X"],
     "msdos4 takes at most 1 --tools folder (a drive each)"),
    ("more --tools than a machine has drives", ["--machine", "freedos"] + ["--tools", "{DIR}"] * 3 + ["X"],
     "freedos takes at most 2 --tools folders (a drive each)"),
    ("--keep on a file", ["--keep", "{FILE}", "X"], "--keep needs a folder, and '{FILE}' is not one"),
    ("a tilde in --keys", ["--keys", "~", "X"], "--keys cannot type ~ (write \\r for Enter)"),
    ("a key code page 437 lacks", ["--keys", "\u20ac", "X"], '--keys holds "\u20ac", which code page 437 lacks'),
    ("the request says the directory", ["--request", "{FILE}", "--only-output", "--dir", "C:\\"],
     "--dir does not go with --request: the request says it"),
    ("the request says the processor", ["--processor", "X", "--request", "{FILE}"],
     "--processor does not go with --request: the request says it"),
    ("the request says show-data", ["--request", "{FILE}", "--show-data"],
     "--show-data does not go with --request: the request says it"),
    ("a command and a request", ["--request", "{FILE}", "ECHO"], "a DOS command does not go with --request"),
    ("no request file", ["--request", "{DIR}/none"], "no request file '{DIR}/none'"),

    # The report: beside the mounted folder, new, empty or a report.
    ("a report into a new file and one that is empty", ["--report", "{DIR}/R.JSON", "--report={FILE}", "X"],
     dict(report="{FILE}", words=("X",))),
    ("a report inside the mounted folder", ["--mount", "{DIR}", "--report", "{DIR}/SUB/../R.JSON", "X"],
     "--report {DIR}/SUB/../R.JSON is inside the folder that DOS gets as C: ({DIR}); the report goes outside it"),
    ("a report over a file of the user's", ["--report", "{TEXT}", "X"],
     "--report {TEXT} holds something other than a report of tarn-run's, which it does not replace"),
    ("a report over a folder", ["--mount", "{DIR}/SUB", "--report", "{DIR}", "X"],
     "--report {DIR} is not a plain file"),
    ("a report in no folder", ["--report", "{DIR}/none/R.JSON", "X"], "no folder for --report {DIR}/none/R.JSON"),
    ("a report to standard error", ["--report-fd", "2", "X"],
     "--report-fd takes an open file descriptor from 3 on, not '2'"),
    ("a report to a descriptor not open", ["--report-fd", "999", "X"], "--report-fd 999: no such open file descriptor"),
]


class ParseTest(unittest.TestCase):
    def test_rows(self):
        catalogue = dosmachine.catalogue("")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "TARN.TRQ")
            open(path, "wb").close()
            text = os.path.join(folder, "NOTES.TXT")
            with open(text, "w") as notes:
                notes.write("the user's own\n")
            os.mkdir(os.path.join(folder, "SUB"))

            def placed(value):
                if isinstance(value, str):
                    return value.replace("{DIR}", folder).replace("{FILE}", path).replace("{TEXT}", text)
                return tuple(placed(item) for item in value) if isinstance(value, tuple) else value

            for name, argv, expected in ROWS:
                with self.subTest(name):
                    argv = [placed(word) for word in argv]
                    if isinstance(expected, str):
                        with self.assertRaises(UsageError) as raised:
                            parse(argv, catalogue)
                        self.assertEqual(str(raised.exception), placed(expected))
                        continue
                    options = parse(argv, catalogue)
                    fields = dict(machine=catalogue[0].name, **{key: placed(value) for key, value
                                                                 in expected.items() if key != "machine"})
                    if "machine" in expected:
                        fields["machine"] = expected["machine"]
                    want = Options(**fields)
                    got = dict(options.__dict__, machine=options.machine.name if options.machine else None)
                    self.assertEqual(got, want.__dict__)


if __name__ == "__main__":
    unittest.main()
