#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the tree and hostile cases on one other file system.

The file system is made inside a temporary folder of this run: an xfs, a
btrfs or an untyped ext4 image on a loop device, an overlay, or a ramfs. The chosen cases of
tree_test and hostile_test run with their temporary folders on it
(QUORIN_TEST_ROOT), then the tool itself meets a read-only store there.
The overlay also gets a store that lies wholly in its lower layer, built
before the mount and purged through the merged folder. Whatever happens,
everything is unmounted, the loop device detached and the image deleted.

Exit status 0 when every check passed, 1 when one failed, 77 (a skip) when
the machine cannot run the file system: not root, a tool or the kernel's
support missing, a loop device or mount refused. A case that skips inside
the suites is listed with its reason; under CI it fails the run unless
tests/allowed_skips names it (as filesystems_KIND/Suite.Case).
"""

import argparse
import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "support"))
from file_records import (is_empty_dir, mounts_below,  # noqa: E402
                          reported_purged, snapshot, write)
from skip_policy import inner_skip_fails  # noqa: E402

SKIP = 77
KINDS = ("xfs", "btrfs", "ext4_untyped", "overlay", "ramfs")

# The images: how each is made and the type it mounts as. ext4 made without
# its filetype feature lists every entry with no type (DT_UNKNOWN), as
# several network and FUSE file systems do, so the walk must find out for
# itself which entries are directories.
IMAGES = {
    "xfs": (["mkfs.xfs", "-q"], "xfs"),
    "btrfs": (["mkfs.btrfs", "-q"], "btrfs"),
    "ext4_untyped": (["mkfs.ext4", "-q", "-F", "-O", "^filetype"], "ext4"),
}

# A folder wide enough that its files go in batches, with sub-directories
# (each holding a file and a folder) among them.
WIDE_FILES = 3000
WIDE_DIR_EVERY = 60

# Sparse: only what the file systems write takes room on /tmp. xfs wants
# at least 300 MiB.
IMAGE_SIZE = 1 << 30

# Every case of tree_test is quick. Of hostile_test: one race of each kind
# (sub-directories and the store itself swapped for links, sub-trees
# deleted under the walk, ancestors made meanwhile), the odd names and
# file types, paths past PATH_MAX, read-only tmpfs mounts, the crowded
# chain that forces the listing buffer to be given up and listed again,
# and a chain deeper than any path. The 100,000-level cases mount a tmpfs
# of their own, so running them here would test nothing new.
TREE_FILTER = "*"
HOSTILE_FILTER = ":".join([
    "Swaps/SymlinkSwapTest.*/exchange",
    "Swaps/SymlinkSwapTest.*/rename_and_link_the_store",
    "Deletions/VanishingEntriesTest.*/subtrees",
    "Creations/*",
    "Names/*",
    "FileTypes/*",
    "OddEntriesTest.*",
    "Mounts/*",
    "MountTest.*",
    "Places/CrowdedChainTest.*",
    "DeepChainTest.*",
])

# A suite that runs longer than this is killed, so the clean-up still
# happens well inside ctest's own timeout.
SUITE_DEADLINE = 300

# The lower layer's crowded chain: as the hostile case builds it, so that
# the walk gives up and lists again levels that overlayfs merges.
CROWDED_LEVELS = 24
CROWDED_ENTRIES = 600

READ_ONLY = "Read-only file system (os error 30)"

# Where mount, losetup and the mkfs tools live, whatever the caller's PATH.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


class Skip(Exception):
    """The machine cannot run this file system; the text says why."""


class Failed(Exception):
    """A check failed; the text says which."""


def log(text):
    print(text, flush=True)


def command(*args, timeout=120):
    """Runs a system command; its output when it succeeds, None otherwise."""
    program = shutil.which(args[0], path=SYSTEM_PATH) or args[0]
    try:
        done = subprocess.run([program, *args[1:]], capture_output=True,
                              text=True,
                              timeout=timeout, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        log(f"{' '.join(args)}: {error}")
        return None
    if done.returncode != 0:
        log(f"{' '.join(args)}: status {done.returncode}: "
            f"{(done.stderr or done.stdout).strip()}")
        return None
    return done.stdout


def supported_by_kernel(kind):
    with open("/proc/filesystems", encoding="ascii") as listed:
        return any(line.split()[-1] == kind for line in listed if line.strip())


def need_tools(*names):
    for name in names:
        if shutil.which(name, path=SYSTEM_PATH) is None:
            raise Skip(f"{name} is not installed")


def unmount(point):
    if command("umount", point) is None:
        command("umount", "-l", point)


# --- Trees and their records -------------------------------------------------

def populate(store, outside):
    """A little of everything: files, nested folders, a link out, a FIFO."""
    os.makedirs(os.path.join(store, "_versions", "deep"))
    write(os.path.join(store, "data.lance"), "rows")
    write(os.path.join(store, "_versions", "1.manifest"), "v1")
    write(os.path.join(store, "_versions", "deep", "leaf"), "x")
    os.symlink(outside, os.path.join(store, "outside"))
    os.symlink("/nonexistent", os.path.join(store, "dangling"))
    os.mkfifo(os.path.join(store, "fifo"))


def build_crowded_chain(store, outside, prefix="entry"):
    """store/sub/sub/...: each level holds its entries, a link to `outside`
    and the next level, the last two made halfway through."""
    level = store
    for depth in range(CROWDED_LEVELS):
        os.makedirs(level, exist_ok=True)
        for i in range(CROWDED_ENTRIES):
            if i == CROWDED_ENTRIES // 2:
                os.symlink(outside, os.path.join(level, f"{prefix}-link"))
                os.mkdir(os.path.join(level, "sub"))
            write(os.path.join(level, f"{prefix}-{depth:02d}-{i:05d}-pad.."),
                  "")
        level = os.path.join(level, "sub")


def build_wide_mixed(store):
    os.mkdir(store)
    for i in range(WIDE_FILES):
        if i % WIDE_DIR_EVERY == 0:
            sub = os.path.join(store, f"dir-{i:05d}")
            os.makedirs(os.path.join(sub, "inner"))
            write(os.path.join(sub, "inner", "leaf"), "x")
            write(os.path.join(sub, "file"), "x")
        write(os.path.join(store, f"file-{i:05d}-of-a-wide-folder"), "")


class Dirent(ctypes.Structure):
    """glibc's struct dirent on 64-bit Linux."""
    _fields_ = [("d_ino", ctypes.c_uint64), ("d_off", ctypes.c_int64),
                ("d_reclen", ctypes.c_ushort), ("d_type", ctypes.c_ubyte),
                ("d_name", ctypes.c_char * 256)]


DT_UNKNOWN = 0


def listed_types(folder):
    """The type readdir gives each entry of `folder`, by name."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.opendir.restype = ctypes.c_void_p
    libc.opendir.argtypes = [ctypes.c_char_p]
    libc.readdir.restype = ctypes.POINTER(Dirent)
    libc.readdir.argtypes = [ctypes.c_void_p]
    libc.closedir.argtypes = [ctypes.c_void_p]
    listing = libc.opendir(os.fsencode(folder))
    if not listing:
        raise Failed(f"opendir {folder}: {os.strerror(ctypes.get_errno())}")
    types = {}
    try:
        while True:
            entry = libc.readdir(listing)
            if not entry:
                return types
            types[os.fsdecode(entry.contents.d_name)] = entry.contents.d_type
    finally:
        libc.closedir(listing)


def skipped_cases(output):
    """(case, what it printed) for each googletest case that skipped."""
    skips, current, lines = [], None, []
    for line in output.splitlines():
        if line.startswith("[ RUN      ] "):
            current, lines = line[len("[ RUN      ] "):].strip(), []
        elif current is None:
            continue
        elif line.startswith("[  SKIPPED ] " + current):
            skips.append((current, "\n".join(lines)))
            current = None
        elif line.startswith(("[       OK ] ", "[  FAILED  ] ")):
            current = None
        else:
            lines.append(line)
    return skips


def report(top, cause):
    return f"Error: {top}\n\nCaused by:\n    {cause}\n"


# --- The tool and the suites -------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        self.failures = []

    def check(self, ok, what, detail=""):
        log(f"{'ok  ' if ok else 'FAIL'} {what}"
            + (f": {detail}" if detail and not ok else ""))
        if not ok:
            self.failures.append(what)

    def purge(self, folder, store):
        config = os.path.join(folder, "purge.toml")
        write(config, f'lancedb_path = "{store}"\n')
        env = {"LC_ALL": "C", "PATH": "/usr/bin:/bin"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return subprocess.run([self.args.purge, config], capture_output=True,
                              text=True, env=env, timeout=120, check=False)

    def suite(self, binary, gtest_filter, folder):
        env = dict(os.environ, QUORIN_TEST_ROOT=folder)
        started = time.monotonic()
        try:
            done = subprocess.run(
                [binary, f"--gtest_filter={gtest_filter}"],
                capture_output=True, text=True, env=env,
                timeout=SUITE_DEADLINE, check=False)
            output, status = done.stdout + done.stderr, done.returncode
        except subprocess.TimeoutExpired as expired:
            output = expired.stdout or ""
            if isinstance(output, bytes):
                output = output.decode(errors="replace")
            status = f"killed after {SUITE_DEADLINE} s"
        name = os.path.basename(binary)
        summary = [line for line in output.splitlines()
                   if line.startswith(("[ crowded ]", "[==========]",
                                       "[  PASSED  ]",
                                       "[  SKIPPED ]", "[  FAILED  ]"))]
        log(f"{name}: {time.monotonic() - started:.1f} s")
        if status != 0:
            log(output)
        else:
            log("\n".join(summary))
        self.check(status == 0, f"{name} --gtest_filter={gtest_filter}")
        for case, printed in skipped_cases(output):
            self.check(not inner_skip_fails(
                f"filesystems_{self.args.kind}/{case}", printed),
                f"{name}: {case} skipped, as allowed here")

    def suites(self, folder):
        self.suite(self.args.tree_test, TREE_FILTER, folder)
        self.suite(self.args.hostile_test, HOSTILE_FILTER, folder)

    def expect_purged(self, outcome, store, what):
        self.check(reported_purged(outcome, store),
                   f"{what}: status 0 and the success line",
                   f"status {outcome.returncode}, {outcome.stderr!r}")
        self.check(is_empty_dir(store),
                   f"{what}: the store is an empty folder")

    def untyped_listing(self, root):
        """The listing really gives no types here, or the runs on this file
        system show nothing."""
        os.mkdir(os.path.join(root, "typed-dir"))
        write(os.path.join(root, "typed-file"), "")
        types = listed_types(root)
        self.check(types.get("typed-dir") == DT_UNKNOWN and
                   types.get("typed-file") == DT_UNKNOWN,
                   "the listing gives no entry types",
                   f"readdir gave {types}")
        os.rmdir(os.path.join(root, "typed-dir"))
        os.unlink(os.path.join(root, "typed-file"))

    def wide_mixed_case(self, root):
        """A wide folder of files with sub-directories among them: the
        batches unlink files only."""
        store = os.path.join(root, "wide")
        build_wide_mixed(store)
        self.expect_purged(self.purge(self.args.work, store), store,
                           "a wide folder of files and sub-directories")
        shutil.rmtree(store, ignore_errors=True)

    def read_only_cases(self, root, make_read_only):
        """A populated store and a missing one on the file system once it is
        read-only: the first change fails and nothing goes."""
        outside = os.path.join(root, "ro-outside")
        os.mkdir(outside)
        write(os.path.join(outside, "canary"), "alive")
        populated = os.path.join(root, "ro-store")
        populate(populated, outside)
        missing = os.path.join(root, "ro-missing", "store")
        before = snapshot(root)
        make_read_only()
        for store, step in ((populated, "supprimer"), (missing, "recreer")):
            outcome = self.purge(self.args.work, store)
            top = f"impossible de {step} {store}"
            self.check(outcome.returncode == 1 and outcome.stdout == "" and
                       outcome.stderr == report(top, READ_ONLY),
                       f"read-only: {top}",
                       f"status {outcome.returncode}, {outcome.stderr!r}")
        self.check(snapshot(root) == before,
                   "read-only: nothing changed on the file system")


# --- The file systems --------------------------------------------------------

@contextlib.contextmanager
def mounted(source, point, kind, options, first=True):
    """The mount for the time of a `with` block. A refusal of the first
    mount of a run means the machine cannot run it; any later one fails."""
    if command("mount", "-t", kind, "-o", options, source, point) is None:
        if first:
            raise Skip(f"the {kind} mount was refused")
        raise Failed(f"the {kind} mount was refused ({options})")
    try:
        yield point
    finally:
        unmount(point)


def loop_device(cleanup, image):
    device = command("losetup", "--find", "--show", image)
    if device is None:
        raise Skip("no loop device could be attached")
    device = device.strip()
    cleanup.callback(command, "losetup", "--detach", device)
    return device


def on_image(run, cleanup, kind):
    mkfs, fs_type = IMAGES[kind]
    need_tools(mkfs[0], "losetup", "mount", "umount")
    if not supported_by_kernel(fs_type):
        # The module may only need loading; mount does that when it can.
        command("modprobe", fs_type)
    image = os.path.join(run.args.work, f"{kind}.img")
    with open(image, "wb") as out:
        out.truncate(IMAGE_SIZE)
    cleanup.callback(os.unlink, image)
    if command(*mkfs, image) is None:
        raise Skip(f"{mkfs[0]} failed")
    device = loop_device(cleanup, image)
    point = os.path.join(run.args.work, "mnt")
    os.mkdir(point)
    with mounted(device, point, fs_type, "rw"):
        os.chmod(point, 0o755)
        if kind == "ext4_untyped":
            run.untyped_listing(point)
        run.wide_mixed_case(point)
        run.suites(point)
        run.read_only_cases(
            point, lambda: run.check(
                command("mount", "-o", "remount,ro", point) is not None,
                f"{kind} remounted read-only"))


def on_ramfs(run):
    need_tools("mount", "umount")
    point = os.path.join(run.args.work, "mnt")
    os.mkdir(point)
    with mounted("quorin-ramfs", point, "ramfs", "mode=0755"):
        run.suites(point)
        run.read_only_cases(
            point, lambda: run.check(
                command("mount", "-o", "remount,ro", point) is not None,
                "ramfs remounted read-only"))


def on_overlay(run):
    need_tools("mount", "umount")
    work = run.args.work
    layers = {name: os.path.join(work, name)
              for name in ("lower", "upper", "work", "merged", "outside")}
    for path in layers.values():
        os.mkdir(path, 0o755)
    lower, merged = layers["lower"], layers["merged"]
    options = (f"lowerdir={lower},upperdir={layers['upper']},"
               f"workdir={layers['work']}")

    # Stores that lie wholly in the lower layer before the mount, and a
    # crowded chain with entries in both layers, so that every level of it
    # is a directory the overlay merges.
    outside = layers["outside"]
    write(os.path.join(outside, "canary"), "alive")
    populate(os.path.join(lower, "store"), outside)
    build_crowded_chain(os.path.join(lower, "crowded"), outside)
    build_crowded_chain(os.path.join(lower, "both"), outside, "lower")
    build_crowded_chain(os.path.join(layers["upper"], "both"), outside, "upper")
    lower_before = snapshot(lower)
    outside_before = snapshot(outside)
    stores = ("store", "crowded", "both")

    with mounted("quorin-overlay", merged, "overlay", options):
        for name in stores:
            store = os.path.join(merged, name)
            outcome = run.purge(work, store)
            run.expect_purged(outcome, store, f"overlay, store {name}")
        run.suites(merged)
    run.check(snapshot(lower) == lower_before,
              "overlay: the lower layer is untouched")
    run.check(snapshot(outside) == outside_before,
              "overlay: nothing outside the stores changed")

    # Mounted again, the merged stores stay empty: the whiteouts held.
    with mounted("quorin-overlay", merged, "overlay", options, first=False):
        for name in stores:
            store = os.path.join(merged, name)
            run.check(os.path.isdir(store) and os.listdir(store) == [],
                      f"overlay mounted again: {name} is still empty")

    # With no upper layer the overlay is read-only.
    second = os.path.join(work, "lower2")
    os.mkdir(second)
    populated = os.path.join(second, "ro-store")
    populate(populated, outside)
    before = snapshot(second)
    with mounted("quorin-overlay", merged, "overlay",
                 f"lowerdir={second}:{lower}", first=False):
        store = os.path.join(merged, "ro-store")
        outcome = run.purge(work, store)
        top = f"impossible de supprimer {store}"
        run.check(outcome.returncode == 1 and
                  outcome.stderr == report(top, READ_ONLY),
                  f"read-only overlay: {top}",
                  f"status {outcome.returncode}, {outcome.stderr!r}")
    run.check(snapshot(second) == before,
              "read-only overlay: its layers are untouched")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=KINDS)
    parser.add_argument("--purge", required=True)
    parser.add_argument("--tree-test", required=True)
    parser.add_argument("--hostile-test", required=True)
    args = parser.parse_args()

    # ctest ends a run that overstays with SIGTERM on some versions; the
    # clean-up below must still happen then.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))

    if os.geteuid() != 0:
        log("skipped: mounting file systems needs root")
        return SKIP
    args.work = tempfile.mkdtemp(prefix=f"quorin-fs-{args.kind}.", dir="/tmp")
    # The cases that drop to nobody need to reach their folders.
    os.chmod(args.work, 0o755)
    run = Run(args)
    started = time.monotonic()
    try:
        with contextlib.ExitStack() as cleanup:
            if args.kind in IMAGES:
                on_image(run, cleanup, args.kind)
            elif args.kind == "ramfs":
                on_ramfs(run)
            else:
                on_overlay(run)
    except Skip as reason:
        log(f"skipped: {reason}")
        return SKIP
    except Failed as reason:
        run.check(False, str(reason))
    finally:
        for point in mounts_below(args.work):
            log(f"still mounted, detaching: {point}")
            command("umount", "-l", point)
        # Whatever a failed case left in the overlay's upper layer may be
        # deeper than a recursive removal or a path can reach; rm is neither,
        # follows no link and stays on this file system.
        if command("rm", "-rf", "--one-file-system", "--", args.work) is None:
            log(f"left behind: {args.work}")
    log(f"{args.kind}: {time.monotonic() - started:.1f} s")
    if run.failures:
        log(f"{len(run.failures)} check(s) failed on {args.kind}:")
        for what in run.failures:
            log(f"  {what}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
