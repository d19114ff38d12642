#!/usr/bin/env python3
"""tarn-run's report (tools/tarn-run/report.py), in-process, no DOS
machine: for each row of the exit-status table an outcome that gives it,
decided by decide() and written as the report: valid JSON whose status,
origin, DOS exit code and reason say the same as the verdict; and the
file written whole, never over what is not a report. The end-to-end rows
(tarn_run_cases.py, "report") show that a run on a machine writes it.

    report_test.py  (or python3 -m unittest, with tools/tarn-run on PYTHONPATH)"""

import json
import os
import tempfile
import unittest

from tarnrun import exit_statuses, report
from tarnrun.verdict import Outcome, Ran, decide

RAN = dict(helper_status=0, exit_code=0, output_there=True, written_by_helper=True, words=("X",),
           timeout_text="60", processor=b"COMMAND.COM", output_name=b"D:\\OUT.TXT")


def ran(**fields):
    return Outcome(ran=Ran(**dict(RAN, **fields)))


# The table's status, an outcome that gives it, its origin, the reason's
# key and the DOS exit code the report gives.
ROWS = [
    ("N", ran(exit_code=3), "dos", "dos-exit-code", 3),
    ("1", ran(helper_status=1, exit_code=None, output_there=False, rejection=b"System Error : bad"), "tarn-run",
     "rejected", None),
    ("2", Outcome(stop="usage", message="no DOS command given"), "tarn-run", "usage", None),
    ("116", ran(exit_code=4, over=True), "tarn-run", "output-too-long", 4),
    ("117", ran(carry_signal="SIGTERM", exit_code=4), "tarn-run", "signal-after-carry-back", 4),
    ("118", ran(exit_code=4, damaged=("DOS left a damaged entry",)), "tarn-run", "damaged-disk", 4),
    ("119", ran(stopped_full=True, full=("D:",)), "machine", "disk-full", None),
    ("120", ran(exit_code=4, failures=("could not write back A.TXT",)), "tarn-run", "not-carried-back", 4),
    ("121", ran(exit_code=4, conflicts=("A.TXT: changed",)), "tarn-run", "conflict", 4),
    ("122", Outcome(stop="output-error", message="cannot write standard output"), "tarn-run", "output-error", None),
    ("123", ran(helper_status=None, exit_code=None, restarted=True), "machine", "exit-code-unknown", None),
    ("124", ran(timed_out=True), "machine", "time-out", None),
    ("125", Outcome(stop="machine-failed", message="the DOS machine cannot run here"), "machine",
     "failed-before-command", None),
    ("126", ran(exit_code=None, helper_status=255, late_failure=b"Unable to load command processor"), "tarn-run",
     "late-load-failure", None),
    ("127", ran(exit_code=1, command_unknown=True), "tarn-run", "unknown-command", 1),
    ("128+N", Outcome(signal=2), "tarn-run", "signal", None),
    ("141", Outcome(broken_pipe=True), "tarn-run", "broken-pipe", None),
]


class Options:
    """What the report reads of the options."""
    class machine:
        name = "dosbox"


class ReportTest(unittest.TestCase):
    def test_a_row_for_every_status(self):
        self.assertEqual([row.status for row in exit_statuses.STATUSES], [row[0] for row in ROWS])

    def test_rows(self):
        record = report.Record()
        record.options = Options()
        for status, outcome, origin, key, exit_code in ROWS:
            with self.subTest(status):
                verdict = decide(outcome)
                written = json.loads(report.text(record, verdict))
                if status.isdigit():
                    self.assertEqual(written["status"], int(status))
                self.assertEqual((written["report"], written["status"], written["origin"], written["dos_exit_code"],
                                  written["reason"]["key"]),
                                 ("tarn-run", verdict.status, origin, exit_code, key))
                # The reason's line: the last of tarn-run's own status,
                # none for the command's own; a reader gone away has none.
                line = written["reason"]["line"]
                if origin == "dos" or status == "141":
                    self.assertIsNone(line)
                else:
                    self.assertEqual(line, written["lines"][-1])
                self.assertEqual(written["machine"], "dosbox")
                self.assertLessEqual(written["times"]["start"], written["times"]["end"])

    def test_the_file_is_replaced_whole_and_only_a_report(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "R.JSON")
            self.assertIsNone(report.write_file(path, b'{"report": "tarn-run", "format": 1}\n'))
            self.assertIsNone(report.refusal(path, os.path.join(folder, "c")))
            self.assertIsNone(report.write_file(path, b'{\n  "report": "tarn-run",\n  "format": 1\n}\n'))
            with open(path, "w") as user:
                user.write("the user's own\n")
            # A file that came during the run stays as it is.
            self.assertEqual(report.write_file(path, b'{"report": "tarn-run"}\n'),
                             "--report %s: a file that is not a report stands there now; it was not replaced" % path)
            with open(path) as user:
                self.assertEqual(user.read(), "the user's own\n")
            self.assertEqual(os.listdir(folder), ["R.JSON"])


if __name__ == "__main__":
    unittest.main()
