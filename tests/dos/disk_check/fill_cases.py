#!/usr/bin/env python3
"""C: filled straight from the user's folder by the survey's list: each row
lists a small folder, changes it as the host could between the survey and
the fill, fills a disk from the list and checks what went on the disk,
what stayed off with its reason, and that nothing outside the folder was
read onto it.

    fill_cases.py"""

import hashlib
import os
import shutil
import sys
import tempfile

from dosmachine import disk_files, fat_disk, host_tree, listed_tree

TREE = {"A.TXT": b"a" * 5000, "B.TXT": b"b\n", "SUB/C.TXT": b"c\n"}
SECRET = b"outside the folder\n"


def survey(folder):
    """The list's items for every file and folder under folder."""
    items = []
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            rel = os.path.relpath(os.path.join(parent, name), folder)
            path = tuple(rel.split(os.sep))
            status = os.lstat(os.path.join(folder, rel))
            items.append((path, path, name in folders, status))
    return items


def replace_with_link(target):
    def change(folder, outside):
        path = os.path.join(folder, target)
        (shutil.rmtree if os.path.isdir(path) else os.remove)(path)
        os.symlink(os.path.join(outside, os.path.basename(target)) if target != "SUB" else outside, path)
    return change


def rewrite(name, data, keep_time):
    def change(folder, _):
        path = os.path.join(folder, name)
        status = os.stat(path)
        with open(path, "wb") as f:
            f.write(data)
        if keep_time:
            os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))
    return change


def renamed_over(name):
    """Another file renamed onto name: same size and time, another inode."""
    def change(folder, _):
        path = os.path.join(folder, name)
        status = os.stat(path)
        with open(path + ".new", "wb") as f:
            f.write(b"B\n")
        os.utime(path + ".new", ns=(status.st_atime_ns, status.st_mtime_ns))
        os.rename(path + ".new", path)
    return change


def folder_swapped(folder, outside):
    """The folder moved away, and the one outside put in its place."""
    os.rename(folder, folder + ".old")
    os.rename(outside, folder)


CHANGED = "cannot be read: it changed before it went to DOS"
REFUSED = "refused"  # the list is refused whole
# name, change after the survey, {DOS path: why it stayed off} or REFUSED,
# and whether the list hands the fill the folder open (as tarn-run does)
ROWS = [
    ("nothing changed", None, {}),
    ("a file grew", rewrite("B.TXT", b"bigger\n", False), {"B.TXT": CHANGED}),
    ("a file rewritten in place, its size and time put back", rewrite("B.TXT", b"B\n", True), {"B.TXT": CHANGED}),
    ("another file renamed over one, same size and time", renamed_over("B.TXT"), {"B.TXT": CHANGED}),
    ("a file replaced by a link to a file outside", replace_with_link("B.TXT"),
     {"B.TXT": "cannot be read: Too many levels of symbolic links"}),
    ("a folder replaced by a link to a folder outside", replace_with_link("SUB"),
     {"SUB\\C.TXT": "cannot be read: Not a directory"}),
    ("a file removed", lambda folder, _: os.remove(os.path.join(folder, "A.TXT")),
     {"A.TXT": "cannot be read: No such file or directory"}),
    ("the folder swapped for another, the list holding it open: the listed one goes in", folder_swapped, {}, True),
    ("the folder swapped for another, the list naming it by path: refused", folder_swapped, REFUSED, False),
]


def run_row(work, name, change, expected_off, opened=False):
    folder, outside = os.path.join(work, "folder"), os.path.join(work, "outside")
    for path, data in TREE.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        with open(os.path.join(folder, path), "wb") as f:
            f.write(data)
    os.mkdir(outside)
    for leaf in ("B.TXT", "C.TXT"):
        with open(os.path.join(outside, leaf), "wb") as f:
            f.write(SECRET)
    listing = os.path.join(work, "list.json")
    held = host_tree.Folder(folder) if opened else None
    try:
        listed_tree.write_list(listing, folder, survey(folder), held)
        if change is not None:
            change(folder, outside)
        image = os.path.join(work, "C.IMG")
        fat_disk.make(image, b"")
        listed = listed_tree.ListedTree(listing)
        try:
            with listed:
                fat_disk.fill(image, None, listed=listed)
        except ValueError as error:
            return [] if expected_off == REFUSED else ["refused: %s" % error]
    finally:
        if held is not None:
            held.close()
    problems = [] if expected_off != REFUSED else ["not refused"]
    expected_off = {} if expected_off == REFUSED else expected_off
    off = {dos: why for dos, _, why in listed.left_out}
    if off != expected_off:
        problems.append("stayed off: %r, expected %r" % (off, expected_off))
    with disk_files.DiskFiles(image) as disk:
        on = {"\\".join(path): b"".join(disk.blocks(path)) for path in disk.paths() if not disk.is_folder(path)}
        if disk.damaged:
            problems.append("the disk made has damaged entries: %r" % disk.damaged)
    for dos, data in on.items():
        if SECRET in data:
            problems.append("%s holds a file from outside the folder" % dos)
        if listed.digests.get(dos) != hashlib.sha256(data).hexdigest():
            problems.append("%s: its hash is not that of what went on the disk" % dos)
    wanted = {path.replace("/", "\\") for path in TREE} - set(expected_off)
    if set(on) != wanted:
        problems.append("on the disk: %s, expected %s" % (sorted(on), sorted(wanted)))
    return problems


def main():
    failed = 0
    for name, change, expected_off, *opened in ROWS:
        work = tempfile.mkdtemp(prefix="tarn-fill-")
        try:
            problems = run_row(work, name, change, expected_off, *opened)
        finally:
            shutil.rmtree(work)
        print("%s: %s" % ("FAIL" if problems else "ok", name))
        for problem in problems:
            print("    " + problem)
        failed += bool(problems)
    print("%d of %d rows failed" % (failed, len(ROWS)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
