"""Which host names a FAT disk can hold as they are, and under which DOS
name: an 8.3 name of characters that DOS takes, in code page 437, in
capitals. A host name has one DOS name or none; nothing is shortened,
renamed or guessed, so a file carried back from DOS lands on the host name
it came from."""

# Names DOS opens as devices whatever the extension ("CON.TXT" is CON).
DEVICES = {"CON", "PRN", "AUX", "NUL", "CLOCK$"} | {"COM%d" % n for n in range(1, 5)} | \
    {"LPT%d" % n for n in range(1, 4)}
# Besides letters, digits and characters above 127: what DOS's own
# commands accept in a name.
PUNCTUATION = set("!#$%&'()-@^_`{}~")

NOT_8_3 = "not an 8.3 name"
BAD_CHARACTER = "a character that a DOS name cannot hold"
DEVICE = "a DOS device name"


def capital(character):
    """The character as DOS stores it in a name, or None: code page 437
    must hold both it and its capital, a single character."""
    if character.isascii():
        if character.isalnum() or character in PUNCTUATION:
            return character.upper()
        return None
    upper = character.upper()
    if len(upper) != 1 or upper.isspace() or not upper.isprintable():
        return None
    try:
        character.encode("cp437")
        upper.encode("cp437")
    except UnicodeEncodeError:
        return None
    return upper


def dos_name(name):
    """(DOS name, None) for a host name DOS can hold, else (None, why).
    name is a str as os.fsdecode gives it; bytes that are not UTF-8 come
    as surrogates, which code page 437 lacks."""
    base, dot, extension = name.partition(".")
    if not 1 <= len(base) <= 8 or len(extension) > 3 or "." in extension or (dot and not extension):
        return None, NOT_8_3
    capitals = [capital(c) for c in base + extension]
    if None in capitals:
        return None, BAD_CHARACTER
    base, extension = "".join(capitals[:len(base)]), "".join(capitals[len(base):])
    if base in DEVICES:
        return None, DEVICE
    return base + dot + extension, None


def directory_field(dos):
    """The 11 bytes of a directory entry's name for a DOS name."""
    base, _, extension = dos.partition(".")
    field = base.encode("cp437").ljust(8) + extension.encode("cp437").ljust(3)
    # A first byte of E5h marks a deleted entry; DOS stores 05h for it.
    return b"\x05" + field[1:] if field[0] == 0xE5 else field


def from_directory_field(field):
    """The DOS name of a directory entry's 11 name bytes."""
    if field[0] == 0x05:
        field = b"\xe5" + field[1:]
    base, extension = field[:8].rstrip(b" "), field[8:11].rstrip(b" ")
    return (base + (b"." + extension if extension else b"")).decode("cp437")
