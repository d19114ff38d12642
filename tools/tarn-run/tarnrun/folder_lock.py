"""The carry-back's turn in the user's folder: runs at the same time in
one folder (make -j2) each run their DOS machine side by side, but carry
DOS's changes back one at a time.

The carry-back checks that a host file is still the one that went in and
only then writes DOS's version; two carry-backs into one folder at once
could both find a file as it went in and both write it, the second over
the first's, which no run would report. Taken in turns, the second finds
the first's version, a change the host made during its run, and keeps it
(DOS's version beside it, status 121), as it does for any other program.

The lock is flock(2) on the folders themselves, so nothing is made in the
user's folder nor anywhere else: the folder that went to DOS exclusively,
each folder above it shared, from the top down. A run in a folder and one
in a folder inside it so take turns too, as their changes may meet; runs
in two folders side by side do not. The folders above are found through
"..", up to the root or to one that cannot be opened (no read right). A lock goes with its descriptor, so a
run that dies releases it."""

import errno
import fcntl
import os

FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC


class FolderLock:
    """with FolderLock(folder): the carry-back's turn in the host_tree
    Folder folder, wherever it is now. Waiting for it may last as long as
    another run's carry-back; a signal ends the wait."""

    def __init__(self, folder):
        self.folder, self.held = folder, []

    def __enter__(self):
        try:
            # Its own open file description: the lock is this one's, not
            # shared with the descriptor that the DOS machine inherited.
            own = os.open(".", FOLDER_FLAGS, dir_fd=self.folder.fd)
            self.held.append(own)
            self.held += above_folders(own)
            for descriptor in reversed(self.held[1:]):
                lock(descriptor, fcntl.LOCK_SH)
            lock(own, fcntl.LOCK_EX)
        except BaseException:
            self.release()
            raise
        return self

    def release(self):
        for descriptor in self.held:
            os.close(descriptor)
        self.held = []

    def __exit__(self, *exc):
        self.release()


def lock(descriptor, kind):
    """flock(2), waiting; a file system that has no such locks (some FUSE
    ones answer ENOLCK or EOPNOTSUPP) is passed over: the carry-back then
    goes on without its turn, as before runs took turns."""
    try:
        fcntl.flock(descriptor, kind)
    except OSError as error:
        if error.errno not in (errno.ENOLCK, errno.EOPNOTSUPP, errno.ENOSYS, errno.EINVAL):
            raise


def above_folders(descriptor):
    """Descriptors of the folders above the folder descriptor, nearest
    first, up to the root or the first that cannot be opened (found
    through "..", where the folder is now)."""
    found = []
    status = os.fstat(descriptor)
    current = descriptor
    while True:
        try:
            parent = os.open("..", FOLDER_FLAGS, dir_fd=current)
        except OSError:
            break
        parent_status = os.fstat(parent)
        if (parent_status.st_dev, parent_status.st_ino) == (status.st_dev, status.st_ino):
            os.close(parent)  # the root is its own parent
            break
        found.append(parent)
        current, status = parent, parent_status
    return found
