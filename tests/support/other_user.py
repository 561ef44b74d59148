"""Runs a built program as a user who is not root, wherever the checkout sits.

A checkout in a folder that other users cannot enter (root's home, mode 700) holds a build
that no other user reaches. So the program, the build's libraries and the inputs of such a
run are copied into a folder of mode 755 that every user reaches: a folder of the test's
scratch folder when every folder above it lets others through, else a fresh folder in /tmp,
removed when the test ends.
"""
import atexit
import os
import random
import shutil
import stat
import tempfile

NOBODY = 65534
# The libraries of the build that its programs load: the stand-in kernel and the filter.
BUILT_LIBRARIES = ("quorril/libquorril.so", "Common/libfltfits.so")


def reachable_by_all(path):
    """Whether every folder from / down to path lets any user through."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def build_folder(program):
    """The build folder above a built program: the nearest one holding CMakeCache.txt."""
    folder = os.path.dirname(os.path.realpath(program))
    while not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        parent = os.path.dirname(folder)
        if parent == folder:
            raise RuntimeError("%s is not in a build folder" % program)
        folder = parent
    return folder


class Stage:
    """A folder of mode 755 that every user reaches, for the runs of another user."""

    def __init__(self, scratch, name="other-user"):
        if reachable_by_all(scratch):
            self.folder = os.path.join(scratch, name)
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.folder)
        else:
            self.folder = tempfile.mkdtemp(prefix="fltfits-%s-" % name, dir="/tmp")
            atexit.register(shutil.rmtree, self.folder, True)
        os.chmod(self.folder, 0o755)
        self.programs = {}

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def mkdir(self, name, mode=0o755):
        """A fresh folder of the stage, of the mode given."""
        path = self.path(name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        os.chmod(path, mode)
        return path

    def copy(self, source, name=None, mode=0o644):
        """A copy of an input file, readable by every user unless mode says otherwise."""
        path = self.path(name or os.path.basename(source))
        shutil.copyfile(source, path)
        os.chmod(path, mode)
        return path

    def program(self, built):
        """The copy of a built program, laid out as in its build folder together with the
        build's libraries, so that it finds them as it does there (its run path and the
        filter's place are relative to it). An empty CMakeCache.txt marks the copy's folder
        as a build folder, as the program asks before it looks for the filter there."""
        if built not in self.programs:
            build = build_folder(built)
            tree = self.path("build")
            for source in [os.path.realpath(built)] + [os.path.join(build, name)
                                                       for name in BUILT_LIBRARIES]:
                if not os.path.exists(source):
                    continue
                target = os.path.join(tree, os.path.relpath(source, build))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(source, target)
                os.chmod(target, 0o755)
            open(os.path.join(tree, "CMakeCache.txt"), "w").close()
            for folder, _, _ in os.walk(tree):
                os.chmod(folder, 0o755)
            self.programs[built] = os.path.join(
                tree, os.path.relpath(os.path.realpath(built), build))
        return self.programs[built]


def process_uids():
    """The real user ids of every process of this system at this moment."""
    uids = set()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("Uid:"):
                        uids.add(int(line.split()[1]))
                        break
        except OSError:
            pass  # ended meanwhile
    return uids


def idle_uid():
    """A user id that no process has at this moment and no account names, chosen at random
    among the ids this system maps, above those of accounts: a limit on that user's
    processes (RLIMIT_NPROC counts every process of the user on the system) then counts the
    test's processes alone, though another test suite runs the same case at the same moment."""
    with open("/proc/self/uid_map") as f:
        mapped = [(int(inside), int(inside) + int(count))
                  for inside, _, count in (line.split() for line in f)]
    for low, high in ((1 << 20, 1 << 31), (1 << 16, 1 << 20), (1000, NOBODY - 1)):
        ranges = [(max(low, a), min(high, b)) for a, b in mapped if min(high, b) > max(low, a)]
        if ranges:
            break
    else:
        raise RuntimeError("this system maps no user id to spare")
    named = set()
    with open("/etc/passwd") as f:
        for line in f:
            fields = line.split(":")
            if len(fields) > 2 and fields[2].isdigit():
                named.add(int(fields[2]))
    busy = process_uids() | named
    pick = random.SystemRandom()
    while True:
        a, b = pick.choice(ranges)
        uid = pick.randrange(a, b)
        if uid not in busy:
            return uid


def as_user(command, uid=NOBODY, groups=None):
    """command run as the user uid (its group of the same number), in the supplementary
    groups given, else in none."""
    chosen = ["--groups=" + ",".join(map(str, groups))] if groups else ["--clear-groups"]
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, *chosen, *command]
