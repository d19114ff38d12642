"""What DOS wrote, shown on the user's terminal as less or git log show
untrusted text: nothing in it may steer the terminal.

A DOS program's output is code page 437, where bytes below 20h are
controls to a terminal but mostly characters to DOS. On a terminal,
TerminalFilter lets through what DOS itself acts on and what a terminal
does alike: TAB, LF, CR, BS and BEL, and the colour and cursor
sequences that ANSI.SYS knows (ESC [ ... A B C D H f J K m s u). The
control strings that mean nothing to DOS and much to a terminal (OSC,
which sets titles and the clipboard, DCS, APC, PM, SOS) are dropped up to
their end; any other control shows as the character the DOS screen shows
for it (ESC as a left arrow), so a sequence that is not let through is
seen, not obeyed. A pipe or a file gets the bytes as they are: the filter
is only for a terminal.

screen_text() is the DOS window as video memory holds it: every byte a
character, controls included. shown_name() is a name (of a host file, a
DOS file) in tarn-run's own lines, its control characters as \\xHH."""

import codecs
import re

# The characters that the DOS screen shows for the bytes 00h to 1Fh (00h
# is a blank) and for 7Fh.
GLYPHS = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
          "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
DELETE_GLYPH = "\u2302"
AS_GLYPHS = {code: GLYPHS[code] for code in range(0x20)}
AS_GLYPHS[0x7F] = DELETE_GLYPH

ESC = "\x1b"
# The controls a terminal gets as they are: DOS's console acts on them as
# a terminal does (TAB to the next 8th column, BEL rings), and they move
# the cursor no further than the cursor sequences let through do.
KEPT_CONTROLS = set("\t\n\r\b\a")
# ESC and the character after it that start a control string, and their
# one-character C1 forms.
STRING_STARTS = set("]P_^X")
C1_STRING_STARTS = set("\x90\x98\x9d\x9e\x9f")
C1_STRING_END = "\x9c"
# CSI sequences let through: those of ANSI.SYS, with plain numeric
# parameters (no private marker such as "?", which is where terminal
# modes live) and no intermediate characters. Of the screen's erasures
# only those DOS has: ED 3 erases the terminal's scroll-back.
CSI_FINALS = set("ABCDHfJKmsu")
ERASE_PARAMETERS = {"", "0", "1", "2"}
CSI_PARAMETERS = re.compile(r"[0-9;]*\Z")
# A CSI longer than this is not one of ANSI.SYS's: it shows as text.
CSI_LONGEST = 32
# Where a run of text that passes as it is ends: a control (C0, DEL or
# C1) other than those kept.
SPECIAL = re.compile("[\x00-\x06\x0b\x0c\x0e-\x1f\x7f-\x9f]")
RESET_COLOURS = "\x1b[0m"

TEXT, ESCAPE, CSI, STRING, STRING_ESCAPE = range(5)


def glyphs(text):
    """text with each C0 control and DEL as its DOS screen character."""
    return text.translate(AS_GLYPHS)


def screen_text(data):
    """Code page 437 bytes as UTF-8, every byte the character the DOS
    screen shows for it."""
    return glyphs(data.decode("cp437")).encode("utf-8")


def shown_name(name):
    """A name as tarn-run's lines print it: each control character (C0,
    DEL, C1) and each byte that is not UTF-8 (a surrogate escape) as
    \\xHH, so that the name neither steers a terminal nor breaks a line."""
    return "".join(escaped(character) for character in name)


def shown_lines(text):
    """tarn-run's lines for standard error: as shown_name, but their line
    ends kept."""
    return "".join(character if character == "\n" else escaped(character) for character in text)


def escaped(character):
    code = ord(character)
    if code < 0x20 or 0x7F <= code < 0xA0:
        return "\\x%02x" % code
    if 0xDC80 <= code <= 0xDCFF:
        return "\\x%02x" % (code - 0xDC00)
    return character


class TerminalFilter:
    """The filter for a stream of UTF-8 bound for a terminal, fed as it
    comes: a sequence may arrive split over any number of writes, so what
    could still become a sequence is held until it is whole or cannot be.
    Bytes that are not UTF-8 show as U+FFFD."""

    def __init__(self):
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.state = TEXT
        self.held = ""       # the ESC or CSI not yet decided
        self.coloured = False

    def feed(self, data):
        """What of data (bytes) the terminal gets now."""
        return self.filtered(self.decoder.decode(data)).encode("utf-8")

    def flush(self):
        """At the end of the output: an ESC or CSI left unfinished shows as
        text, and colours set by the output are put back, so that neither
        reaches what the terminal shows next. A control string left open
        stays dropped."""
        shown = self.filtered(self.decoder.decode(b"", True))
        if self.state in (ESCAPE, CSI):
            shown += glyphs(self.held)
            self.state, self.held = TEXT, ""
        if self.coloured:
            shown += RESET_COLOURS
            self.coloured = False
        return shown.encode("utf-8")

    def filtered(self, text):
        out = []
        at = 0
        while at < len(text):
            if self.state == TEXT:
                special = SPECIAL.search(text, at)
                end = special.start() if special else len(text)
                out.append(text[at:end])
                at = end
                if special:
                    self.in_text(text[at], out)
                    at += 1
                continue
            character = text[at]
            at += 1
            if self.state == ESCAPE:
                self.after_escape(character, out)
            elif self.state == CSI:
                self.in_csi(character, out)
            elif self.state == STRING:
                if character in "\a\x18\x1a" or character == C1_STRING_END:
                    self.state = TEXT    # BEL or ST ends it; CAN and SUB cancel it
                elif character == ESC:
                    self.state = STRING_ESCAPE
            elif self.state == STRING_ESCAPE:
                # ESC \ is the string's end; ESC and anything else ends it
                # too, and starts a sequence of its own.
                self.state = TEXT
                if character != "\\":
                    self.held = ESC
                    self.after_escape(character, out)
        return "".join(out)

    def in_text(self, character, out):
        if character == ESC:
            self.state, self.held = ESCAPE, ESC
        elif character in KEPT_CONTROLS:
            out.append(character)
        elif character in C1_STRING_STARTS:
            self.state = STRING
        elif "\x80" <= character <= "\x9f":
            out.append("\ufffd")  # a C1 control: the terminal's, never DOS's
        else:
            out.append(glyphs(character))

    def after_escape(self, character, out):
        if character == "[":
            self.state, self.held = CSI, ESC + "["
        elif character in STRING_STARTS:
            self.state, self.held = STRING, ""
        else:
            out.append(glyphs(self.held))
            self.state, self.held = TEXT, ""
            self.in_text(character, out)

    def in_csi(self, character, out):
        if "\x20" <= character <= "\x3f" and len(self.held) < CSI_LONGEST:
            self.held += character
            return
        sequence, self.state, self.held = self.held, TEXT, ""
        if "\x40" <= character <= "\x7e":
            parameters = sequence[2:]
            if (character in CSI_FINALS and CSI_PARAMETERS.match(parameters)
                    and (character != "J" or parameters in ERASE_PARAMETERS)):
                out.append(sequence + character)
                if character == "m":
                    # Colours stay set unless the last parameter puts
                    # them back (ESC [ m, ESC [ 0 m).
                    self.coloured = parameters.split(";")[-1] not in ("", "0")
            else:
                out.append(glyphs(sequence) + character)
            return
        # Not a CSI after all (a control, or too long): shown as text,
        # and the character taken as text again.
        out.append(glyphs(sequence))
        self.in_text(character, out)
