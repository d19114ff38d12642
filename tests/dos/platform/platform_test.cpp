// PLATFORM.COM: the platform layer under real DOS (DOSBox), one part a run.
// What it finds goes into files, which run.sh compares byte for byte.
//
//   PLATFORM FILES          open flags, NUL, handles, text-mode writes,
//                           filelength, chdir, drives, tolower, sprintf;
//                           one line a finding in FILES.TXT
//   PLATFORM STDOUT         printf mixed with direct writes to handle 1, in an
//                           order that shows whether printf was held
//   PLATFORM DUP            dup2(1, 2) and writes through both; then the same
//                           on a binary file of its own, DUPB.TXT
//   PLATFORM FULL FILE      text writes to FILE until the disk is full; the
//                           counts into FULLREP.TXT
//   PLATFORM GETC N FILE    N results of getchar (0: up to end of input)
//   PLATFORM HELD FILE      one getchar, then handle 0 closed, then getchar
//                           up to end of input
//   PLATFORM EXEC FILE PROGRAM ARGS...
//                           execlp(PROGRAM, PROGRAM, ARGS...); a return is
//                           written into FILE and the status is 100
//   PLATFORM TAIL FILE      execlp of PLATCHLD with a tail of 126 (into FILE),
//                           then of 125 characters
//   PLATCHLD CHILD N ARGS...
//                           run.sh copies PLATFORM.COM to PLATCHLD.COM, a
//                           program for execlp to find: it writes its
//                           arguments into CHILDn.TXT and ends with status N
#include "dos/dos.h"

namespace {

constexpr int kWriteCreate = dos::O_WRONLY | dos::O_CREAT | dos::O_TRUNC;
constexpr int kIntMax = 2147483647;
constexpr int kIntMin = -kIntMax - 1;

char line[400];
int report = -1;

// Writes what line holds (length bytes) into the report.
void say(int length) { dos::write(report, line, length); }

bool open_report(const char* name) {
  report = dos::open(name, kWriteCreate, dos::S_IWRITE);
  return report >= 0;
}

bool same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

int number(const char* text) {
  int value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

// Bytes as text: printable ones as they are, CR and LF and others named.
void spell(const char* bytes, int count, char* out) {
  for (int i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += dos::sprintf(out, "<CR>");
    } else if (c == '\n') {
      out += dos::sprintf(out, "<LF>");
    } else if (c >= ' ' && c < 0x7f) {
      *out++ = static_cast<char>(c);
    } else {
      out += dos::sprintf(out, "<%d>", c);
    }
  }
  *out = '\0';
}

char bytes[200];
char spelled[400];

// What a file holds, spelled, after its first count bytes.
const char* holds(const char* name) {
  int handle = dos::open(name, dos::O_RDONLY | dos::O_BINARY);
  if (handle < 0) return "<none>";
  int count = dos::read(handle, bytes, sizeof bytes);
  dos::close(handle);
  spell(bytes, count, spelled);
  return spelled;
}

void files() {
  say(dos::sprintf(line, "report handle %d\n", report));

  // OLD.TXT, KEEP.TXT and TRUNC.TXT exist beforehand, with text in them.
  int old = dos::open("OLD.TXT", kWriteCreate, dos::S_IWRITE);
  say(dos::sprintf(line, "create-truncate existing: handle %d, length %d\n", old, dos::filelength(old)));
  int count = dos::write(old, "a\nb\n", 4);
  say(dos::sprintf(line, "text write: %d, length %d\n", count, dos::filelength(old)));
  int made = dos::open("NEW.TXT", kWriteCreate | dos::O_BINARY, dos::S_IWRITE);
  count = dos::write(made, "a\nb", 3);
  say(dos::sprintf(line, "create-truncate new, binary: handle %d, write %d, length %d\n", made, count,
                   dos::filelength(made)));
  say(dos::sprintf(line, "close: %d %d\n", dos::close(old), dos::close(made)));
  say(dos::sprintf(line, "OLD.TXT holds %s\n", holds("OLD.TXT")));
  say(dos::sprintf(line, "NEW.TXT holds %s\n", holds("NEW.TXT")));

  int keep = dos::open("KEEP.TXT", dos::O_WRONLY | dos::O_CREAT, dos::S_IWRITE);
  say(dos::sprintf(line, "create keeps: handle %d, length %d\n", keep, dos::filelength(keep)));
  int truncated = dos::open("TRUNC.TXT", dos::O_WRONLY | dos::O_TRUNC);
  say(dos::sprintf(line, "truncate: handle %d, length %d\n", truncated, dos::filelength(truncated)));
  dos::close(keep);
  dos::close(truncated);
  int reopened = dos::open("OLD.TXT", dos::O_RDONLY);
  say(dos::sprintf(line, "lowest free handle: %d\n", reopened));
  dos::close(reopened);

  dos::errno = 0;
  int missing = dos::open("MISSING.TXT", dos::O_RDONLY);
  say(dos::sprintf(line, "missing file: %d errno %d\n", missing, dos::errno));
  dos::errno = 0;
  missing = dos::open("NODIR\\X.TXT", kWriteCreate, dos::S_IWRITE);
  say(dos::sprintf(line, "missing folder: %d errno %d\n", missing, dos::errno));
  dos::errno = 0;
  missing = dos::open("Q:\\X.TXT", kWriteCreate, dos::S_IWRITE);
  say(dos::sprintf(line, "missing drive: %d errno %d\n", missing, dos::errno));

  int null = dos::open("NUL", kWriteCreate, dos::S_IWRITE);
  count = dos::write(null, "gone\n", 5);
  say(dos::sprintf(line, "NUL: handle %d, write %d, close %d\n", null, count, dos::close(null)));

  dos::errno = 0;
  count = dos::write(null, "x\n", 2);
  say(dos::sprintf(line, "closed handle: write %d errno %d", count, dos::errno));
  dos::errno = 0;
  count = dos::close(null);
  say(dos::sprintf(line, ", close %d errno %d", count, dos::errno));
  dos::errno = 0;
  long length = dos::filelength(null);
  say(dos::sprintf(line, ", filelength %d errno %d\n", static_cast<int>(length), dos::errno));

  // BIG.DAT holds 70000 bytes: a b c ... z a b ...
  int big = dos::open("BIG.DAT", dos::O_RDONLY | dos::O_BINARY);
  dos::read(big, bytes, 3);
  length = dos::filelength(big);
  count = dos::read(big, bytes, 4);
  bytes[count > 0 ? count : 0] = '\0';
  say(dos::sprintf(line, "filelength: %d, then read %s\n", static_cast<int>(length), bytes));
  dos::close(big);

  int result = dos::chdir("SUB");
  int here = dos::open("HERE.TXT", kWriteCreate, dos::S_IWRITE);
  dos::close(here);
  say(dos::sprintf(line, "chdir SUB: %d", result));
  say(dos::sprintf(line, ", \\: %d", dos::chdir("\\")));
  say(dos::sprintf(line, ", C:\\SUB: %d", dos::chdir("C:\\SUB")));
  say(dos::sprintf(line, ", ..: %d", dos::chdir("..")));
  dos::errno = 0;
  result = dos::chdir("NOSUCH");
  say(dos::sprintf(line, ", NOSUCH: %d errno %d\n", result, dos::errno));
  say(dos::sprintf(line, "SUB\\HERE.TXT holds %s\n", holds("SUB\\HERE.TXT")));

  // D: is a mounted folder, Z: DOSBox's own drive, A: a floppy image; J:
  // and drive 27 do not exist. C: is current again at the end.
  say(dos::sprintf(line, "current drive %d\n", dos::current_drive()));
  static const int kDrives[] = {4, 3, 26, 1, 10, 27, 0, 3};
  for (int drive : kDrives) {
    dos::errno = 99;
    result = dos::select_drive(drive);
    if (drive == 4) {
      int on_d = dos::open("ON_D.TXT", kWriteCreate, dos::S_IWRITE);
      dos::write(on_d, "d\n", 2);
      dos::close(on_d);
    }
    say(dos::sprintf(line, "select drive %d: %d errno %d, current %d\n", drive, result, dos::errno,
                     dos::current_drive()));
  }

  say(dos::sprintf(line, "tolower: %d %d %d %d %d %d\n", dos::tolower('A'), dos::tolower('Z'), dos::tolower('@'),
                   dos::tolower('['), dos::tolower(0x8e), dos::tolower(static_cast<signed char>(0x8e))));

  char formatted[80];
  int size = dos::sprintf(formatted, "[%d] [%d] [%02d] [%02d] [%03d] [%03d] [%d] [%s] [%s]", kIntMin, kIntMax, 7, 123, 7,
                          -7, -5, "", "text");
  say(dos::sprintf(line, "sprintf %d: %s\n", size, formatted));
  size = dos::sprintf(formatted, "%d", 65536);
  say(dos::sprintf(line, "sprintf %d: %s\n", size, formatted));
}

char block[601];

// With handle 1 a device each printf is out before the next write; with a
// file the printfs wait, and go in 512-byte pieces, at a flush or at exit.
void standard_output() {
  dos::printf("one ");
  dos::write(1, "two ", 4);
  dos::printf("three\n");
  dos::flush_stdout();
  dos::write(1, "four\n", 5);
  for (int i = 0; i < 520; ++i) block[i] = 'x';
  dos::printf("%s", block);
  dos::write(1, "|mark|", 6);
  dos::printf("\n");
}

void duplicate() {
  dos::dup2(1, 2);
  dos::write(1, "out\n", 4);
  dos::write(2, "err\n", 4);
  dos::write(1, "end\n", 4);
  int binary = dos::open("DUPB.TXT", kWriteCreate | dos::O_BINARY, dos::S_IWRITE);
  dos::dup2(binary, 1);
  dos::close(binary);
  dos::dup2(1, 2);
  dos::write(1, "out\n", 4);
  dos::write(2, "err\n", 4);
}

// Text writes of 400 caller bytes each to a disk with 512 bytes of room.
// No length after the write that fails: DOSBox 0.74 then counts one byte
// more than the disk holds.
void fill_disk(const char* name) {
  int handle = dos::open(name, kWriteCreate, dos::S_IWRITE);
  for (int i = 0; i < 400; i += 4) dos::memcpy(block + i, "abc\n", 4);
  for (int round = 0; round < 3; ++round) {
    dos::errno = 99;
    int count = dos::write(handle, block, 400);
    int error = dos::errno;
    if (count < 0) {
      say(dos::sprintf(line, "write %d errno %d\n", count, error));
    } else {
      say(dos::sprintf(line, "write %d errno %d, length %d\n", count, error,
                       static_cast<int>(dos::filelength(handle))));
    }
  }
  dos::close(handle);
}

void read_input(int wanted, bool close_after_first) {
  char* out = line;
  for (int i = 0; i < (wanted ? wanted : 300); ++i) {
    int c = dos::getchar();
    if (c == dos::EOF) {
      out += dos::sprintf(out, "EOF ");
      break;
    }
    char byte = static_cast<char>(c);
    spell(&byte, 1, out);
    while (*out) ++out;
    *out++ = ' ';
    if (close_after_first && i == 0) {
      out += dos::sprintf(out, "(close %d) ", dos::close(0));
    }
  }
  if (!wanted) out += dos::sprintf(out, "%s", dos::getchar() == dos::EOF ? "EOF" : "more");
  *out++ = '\n';
  say(static_cast<int>(out - line));
}

int run(char** a, int count) {
  switch (count) {
    case 0: return dos::execlp(a[0], a[0], nullptr);
    case 1: return dos::execlp(a[0], a[0], a[1], nullptr);
    case 2: return dos::execlp(a[0], a[0], a[1], a[2], nullptr);
    case 3: return dos::execlp(a[0], a[0], a[1], a[2], a[3], nullptr);
    default: return dos::execlp(a[0], a[0], a[1], a[2], a[3], a[4], nullptr);
  }
}

char argument[130];

// The tail is " CHILD 3 " and an argument of y's that makes it that long.
int run_child_with_tail(int tail) {
  int width = tail - 9;
  for (int i = 0; i < width; ++i) argument[i] = 'y';
  argument[width] = '\0';
  return dos::execlp("PLATCHLD", "PLATCHLD", "CHILD", "3", argument, nullptr);
}

int child(int argc, char** argv) {
  int status = number(argv[2]);
  char name[16];
  dos::sprintf(name, "CHILD%d.TXT", status);
  if (!open_report(name)) return 101;
  for (int i = 2; i < argc; ++i) say(dos::sprintf(line, "[%s]", argv[i]));
  say(dos::sprintf(line, "\n"));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* part = argc > 1 ? argv[1] : "";
  if (same(part, "FILES") && open_report("FILES.TXT")) {
    files();
  } else if (same(part, "STDOUT")) {
    standard_output();
  } else if (same(part, "DUP")) {
    duplicate();
  } else if (same(part, "FULL") && argc == 3 && open_report("FULLREP.TXT")) {
    fill_disk(argv[2]);
  } else if (same(part, "GETC") && argc == 4 && open_report(argv[3])) {
    read_input(number(argv[2]), false);
  } else if (same(part, "HELD") && argc == 3 && open_report(argv[2])) {
    read_input(0, true);
  } else if (same(part, "EXEC") && argc >= 4 && open_report(argv[2])) {
    dos::errno = 0;
    int result = run(argv + 3, argc - 4);
    say(dos::sprintf(line, "execlp %d errno %d\n", result, dos::errno));
    return 100;
  } else if (same(part, "TAIL") && argc == 3 && open_report(argv[2])) {
    dos::errno = 0;
    int result = run_child_with_tail(126);
    say(dos::sprintf(line, "tail 126: execlp %d errno %d\n", result, dos::errno));
    dos::close(report);
    run_child_with_tail(125);
    return 100;
  } else if (same(part, "CHILD") && argc >= 3) {
    return child(argc, argv);
  } else {
    dos::printf("PLATFORM: FILES, STDOUT, DUP, FULL file, GETC n file, HELD file, EXEC file program args..., TAIL file, CHILD n args...\n");
    return 1;
  }
  return 0;
}
