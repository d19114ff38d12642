"""The toolchain folders of a run (tarn-run --tools DIR): each surveyed
as the user's folder is (user_folder.py: what DOS can hold goes in, the
rest is named and left out), and listed for the machine, which makes it a
drive of its own that DOS cannot change the folder through
(dosmachine/tools_disk.py). Nothing is ever written into such a folder:
it is opened, surveyed and read, no more."""

from . import left_out_names
from . import user_folder
from .presenter import say
from .terminal_text import shown_name
from dosmachine import fat_disk


class Toolchains:
    """The toolchain folders of a run, in the order given, each on the
    next of the machine's toolchain drives; their lists in work."""

    def __init__(self, folders, machine, work):
        self.manifests, self.lists, self.letters = [], [], machine.toolchain_drives[:len(folders)]
        try:
            for number, (folder, letter) in enumerate(zip(folders, self.letters)):
                manifest = user_folder.survey(folder, set())
                self.manifests.append(manifest)
                check_limits(manifest, folder, letter)
                path = "%s/tools-%d.json" % (work, number)
                user_folder.write_list(manifest, path)
                self.lists.append(path)
                say(left_out_names.lines(manifest.left_out, drive=letter))
        except BaseException:
            self.close()
            raise

    def machine_arguments(self):
        return [argument for path in self.lists for argument in ("--tools", path)]

    def descriptors(self):
        """The folders' descriptors, which the machine inherits and reads
        the files through."""
        return tuple(manifest.folder.fd for manifest in self.manifests)

    def lines(self, ended):
        """tarn-run's lines for what the machine's result (ended) says of
        the toolchain drives: what stayed off them, and the writes
        dropped."""
        folders = dict(zip(self.letters, (manifest.mount for manifest in self.manifests)))
        said = [line for letter in self.letters for line in left_out_names.lines(
            [(rel, why) for where, rel, why in ended.tools_left_out if where == letter], drive=letter)]
        said += ["DOS wrote to %s:, the drive of --tools %s, which DOS cannot change: its writes there were"
                 " dropped and the folder is as it was" % (letter, shown_name(folders[letter]))
                 for letter in ended.tools_written if letter in folders]
        return said

    def close(self):
        for manifest in self.manifests:
            manifest.close()


def check_limits(manifest, shown, letter):
    """Raises FolderError when the folder does not fit on a disk made here."""
    top = sum(1 for path in manifest.items if len(path) == 1)
    if top > fat_disk.ROOT_ENTRIES:
        raise user_folder.FolderError("%s holds %d files and folders DOS can take at its top, more than the %d"
                                      " that the root directory of %s: holds" % (shown, top, fat_disk.ROOT_ENTRIES,
                                                                                 letter))
    if fat_disk.cylinders_for(user_folder.folder_bytes(manifest), 0) is None:
        raise user_folder.FolderError("%s takes %s on a DOS disk, more than a disk of %s: holds"
                                      % (shown, user_folder.megabytes(user_folder.folder_bytes(manifest)), letter))
