"""C: as a copy of the mounted folder, for a DOS machine that boots from a
disk made for the run: the machine rewrites the folder it is given to what
DOS left on its disk, through FAT, which keeps neither permissions nor
links. tarn-run gives it a copy and carries back only what DOS changed."""

import filecmp
import os
import shutil


def files_under(folder):
    """Every file and folder under folder, as paths relative to it."""
    found = set()
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def copy(mount, staging):
    """Fills staging with the mounted folder; returns what it holds."""
    shutil.copytree(mount, staging, symlinks=True, dirs_exist_ok=True)
    return files_under(staging)


def carry_back(staging, mount, before):
    """Into the mounted folder: the files DOS made or changed in staging,
    and the removal of those it deleted."""
    after = files_under(staging)
    for rel in sorted(after):
        source, target = os.path.join(staging, rel), os.path.join(mount, rel)
        if os.path.isdir(source):
            os.makedirs(target, exist_ok=True)
        elif rel not in before or not os.path.isfile(target) or not filecmp.cmp(source, target, shallow=False):
            shutil.copyfile(source, target)
    for rel in sorted(before - after, reverse=True):
        target = os.path.join(mount, rel)
        if os.path.isdir(target) and not os.path.islink(target):
            shutil.rmtree(target, ignore_errors=True)
        elif os.path.lexists(target):
            os.remove(target)
