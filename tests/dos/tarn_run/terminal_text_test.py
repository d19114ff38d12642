#!/usr/bin/env python3
"""What reaches a terminal of what DOS wrote (tools/tarn-run/tarnrun/terminal_text.py),
in-process: each row's input fed whole, split at every position, and one
byte at a time, must give the same output, as a live run's writes may
split a sequence anywhere.

    terminal_text_test.py  (or python3 -m unittest, with tools/tarn-run on PYTHONPATH)"""

import unittest

from tarnrun.terminal_text import TerminalFilter, screen_text, shown_name

RESET = "\x1b[0m"

# name, what the output holds (as tarn-run converts it: UTF-8), what the
# terminal gets.
FILTER_ROWS = [
    ("plain text and UTF-8", "caf\u00e9 \u2592\n", "caf\u00e9 \u2592\n"),
    ("what DOS's console acts on stays: TAB, CR, LF, BS, BEL", "a\tb\rc\nd\be\a", "a\tb\rc\nd\be\a"),
    ("other C0 controls and DEL show as DOS shows them", "\x00\x01\x05\x0b\x0c\x0e\x0f\x18\x1a\x7f",
     " \u263a\u2663\u2642\u2640\u266b\u263c\u2191\u2192\u2302"),
    ("a title (OSC ended by BEL) is dropped", "A\x1b]0;owned\aB", "AB"),
    ("the clipboard (OSC 52 ended by ESC \\) is dropped", "A\x1b]52;c;cm0gLXJmIH4=\x1b\\B", "AB"),
    ("DCS, APC, PM and SOS are dropped", "1\x1bP$q\"p\x1b\\2\x1b_apc\a3\x1b^pm\x1b\\4\x1bXsos\x1b\\5", "12345"),
    ("C1 control strings and their C1 end are dropped", "A\x9d0;owned\x9cB\x90dcs\aC", "ABC"),
    ("other C1 controls show as U+FFFD", "A\x9b2JB\x85C", "A\ufffd2JB\ufffdC"),
    ("CAN ends a string", "A\x1b]0;t\x18B", "AB"),
    ("ESC within a string ends it and starts its own sequence", "\x1b]0;t\x1b[1mX\x1b[0m", "\x1b[1mX\x1b[0m"),
    ("a string never ended hides the rest, never more", "A\x1b]0;title\nB\n", "A"),
    ("ANSI.SYS's cursor and erasures pass", "\x1b[2J\x1b[1;1H\x1b[K\x1b[5A\x1b[B\x1b[10C\x1b[D\x1b[3;4f\x1b[s\x1b[u",
     "\x1b[2J\x1b[1;1H\x1b[K\x1b[5A\x1b[B\x1b[10C\x1b[D\x1b[3;4f\x1b[s\x1b[u"),
    ("colours put back by the output itself", "\x1b[1;31mred\x1b[0m.", "\x1b[1;31mred\x1b[0m."),
    ("colours left set are put back at the end", "\x1b[0;44mblue", "\x1b[0;44mblue" + RESET),
    ("terminal sequences DOS lacks show as text", "\x1b[6n\x1b[?1049h\x1b[3J\x1b[>c\x1b[2 q\x1b[=7h",
     "\u2190[6n\u2190[?1049h\u2190[3J\u2190[>c\u2190[2 q\u2190[=7h"),
    ("other escapes show as text", "\x1bc\x1b(0\x1b#8\x1b\x1b[m", "\u2190c\u2190(0\u2190#8\u2190\x1b[m"),
    ("a CSI cut by a control shows as text, the control as ever", "\x1b[12\nx\x1b[1\x1b[m",
     "\u2190[12\nx\u2190[1\x1b[m"),
    ("a CSI too long for ANSI.SYS shows as text", "\x1b[" + "1" * 40 + "m", "\u2190[" + "1" * 40 + "m"),
    ("an ESC or CSI at the end shows as text", "end\x1b[12", "end\u2190[12"),
    ("a lone ESC at the end shows as text", "end\x1b", "end\u2190"),
]


def filtered(chunks):
    terminal = TerminalFilter()
    return b"".join(terminal.feed(chunk) for chunk in chunks) + terminal.flush()


class FilterTest(unittest.TestCase):
    def test_rows_split_anywhere(self):
        for name, given, expected in FILTER_ROWS:
            data, wanted = given.encode("utf-8"), expected.encode("utf-8")
            splits = [[data]] + [[data[:at], data[at:]] for at in range(1, len(data))] + [
                [data[at:at + 1] for at in range(len(data))]]
            for chunks in splits:
                with self.subTest(name, chunks=chunks):
                    self.assertEqual(filtered(chunks), wanted)

    def test_bytes_that_are_not_utf8(self):
        # A lone 9Bh is CSI to an 8-bit terminal; cut UTF-8 at the end too.
        self.assertEqual(filtered([b"a\x9b2Jb\xc3"]), "a\ufffd2Jb\ufffd".encode("utf-8"))


class ScreenAndNameTest(unittest.TestCase):
    def test_screen_shows_every_byte_as_its_character(self):
        self.assertEqual(screen_text(b"\x1b]0;t\x07\x00\r\n\tA\x82\xdb"),
                         "\u2190]0;t\u2022 \u266a\u25d9\u25cbA\u00e9\u2588".encode("utf-8"))

    def test_names_show_controls_as_hex(self):
        for name, shown in [("plain \u00e9.txt", "plain \u00e9.txt"), ("a\x1b]0;t\a.txt", "a\\x1b]0;t\\x07.txt"),
                            ("two\nlines", "two\\x0alines"), ("c1\x9b", "c1\\x9b"),
                            ("not utf-8 \udcff", "not utf-8 \\xff"), ("del\x7f", "del\\x7f")]:
            with self.subTest(name):
                self.assertEqual(shown_name(name), shown)


if __name__ == "__main__":
    unittest.main()
