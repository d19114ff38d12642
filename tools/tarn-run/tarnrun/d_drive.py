"""D:, tarn-run's folder on the DOS machine (the first drive after C: on
every DOS machine, so that the mounted C: gets only what the command
writes): the files tarn-run puts there, the batch that runs the helper
with them, and the files that batch leaves there for tarn-run to read.
Every name on D: comes from here."""

HELPER = "TARNDOS.COM"
REQUEST = "TARN.TRQ"
HELPERS_BATCH = "TARN.BAT"  # the batch file the helper writes the command into
OUTPUT = "TARN.OUT"  # the output file of tarn-run's own request
STATUS = "STATUS.TXT"  # the helper's status, from the batch's @RC line
EXIT_CODE = "CODE.TXT"  # the command's exit code, from its last line (EXIT_CODE_BATCH)
EXIT_CODE_BATCH = "R"  # R.BAT and the batch files it hands over to
LAST_PROGRAM = "ENDS.TXT"  # EXITREC's exit code of the last program the command ran, or "none"
SCREEN = "SCREEN.TXT"  # the DOS screen at the end, from SCRDUMP
VARIABLES = "ENV.TXT"  # --env's variables and the spare room, for SETENV (dos_environment.py)
KEYS_TOOL, SCREEN_TOOL, SCREEN_50_TOOL, EXIT_RECORDER, STREAM_TOOL, ENVIRONMENT_TOOL = \
    "KEYS.COM", "SCRDUMP.COM", "CLS50.COM", "EXITREC.COM", "STREAM.COM", "SETENV.COM"
# The DOS tools that the batch runs, from the build's dos-tools folder.
DOS_TOOLS = [KEYS_TOOL, SCREEN_TOOL, SCREEN_50_TOOL, EXIT_RECORDER, STREAM_TOOL, ENVIRONMENT_TOOL]

KEYS_BUFFER = 15  # what the BIOS keyboard buffer holds
# What tarn-run reads of the screen that the batch writes on D:, which
# the command may have written too: 50 rows of 80 columns and their line
# ends, with room to spare.
SCREEN_BYTES = 16 << 10


def dos_path(name):
    """A file of D: as DOS names it: D:\\TARN.TRQ."""
    return "D:\\" + name


def program(name):
    """A DOS tool of D: as a batch line starts it: D:\\CLS50."""
    return dos_path(name.rsplit(".", 1)[0])


# The helper starts on a cleared 50-row screen, so that the screen holds
# only its own lines and the listing with them. The keys typed ahead (the
# {KEYS} line, left out when there are none) are an Enter for each pause
# the helper may make, so that no run waits for a key nobody presses, and
# then --keys. EXITREC stays resident from before the helper (272 bytes
# below it) and notes the exit code of each program the command runs;
# afterwards it writes the last one into LAST_PROGRAM, the exit code where
# tarn-run's own line in the batch file did not run (it wrote no
# EXIT_CODE): only then is it asked, which saves a program's load.
# STREAM.COM (the {STREAM} line, left out with --no-stream) passes on the
# output as it is written (live_output.py). SETENV.COM (the {ENV} line)
# puts --env's variables and the command's spare room into the shell's
# environment, which the helper inherits (dos_environment.py); a host's
# request without --env gets neither.
DOS_BATCH = """@ECHO OFF
%(cls50)s 50
{ENV}{STREAM}{KEYS}%(exitrec)s
%(helper)s %(request)s
@RC %(status)s
IF NOT EXIST %(code)s %(exitrec)s %(ends)s
%(scrdump)s %(screen)s
""" % dict(cls50=program(SCREEN_50_TOOL), exitrec=program(EXIT_RECORDER), helper=program(HELPER),
           request=dos_path(REQUEST), status=dos_path(STATUS), code=dos_path(EXIT_CODE), ends=dos_path(LAST_PROGRAM),
           scrdump=program(SCREEN_TOOL), screen=dos_path(SCREEN))


def batch(keys, stream_line, variables):
    """The batch that runs the helper on D:, with the keys typed ahead
    (KEYS.COM's form; none: no line), the line that loads STREAM.COM
    (empty: none) and whether SETENV.COM has variables to set."""
    typed = "%s %s\n" % (program(KEYS_TOOL), keys) if keys else ""
    env = "%s %s\n" % (program(ENVIRONMENT_TOOL), dos_path(VARIABLES)) if variables else ""
    return DOS_BATCH.replace("{KEYS}", typed).replace("{STREAM}", stream_line).replace("{ENV}", env)
