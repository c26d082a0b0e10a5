#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Cuts the power right after a purge and looks at what the disk kept.

For one kind of file system (ext4, xfs or btrfs), each scene gets an image
of its own on a loop device, mounted with long commit intervals (ext4
commit=600, btrfs commit=300; xfs writes its log on demand), so that
nothing the file system would write on its own schedule reaches the image
during the test. The scene is built and synced, the tool purges it, and the
moment the tool exits the image file is copied while still mounted: the
copy is the disk a power cut at that moment leaves. The original is
unmounted; the copy is checked (e2fsck for ext4, xfs_repair -n and
btrfs check after the log replay for the others), mounted on a loop device
of its own, and must hold exactly what the live file system showed when
the tool exited: the store an empty directory, none of the old entries
reachable anywhere, nothing else changed. Each scene's own judge then
looks at the copy too.

A scene is a name, a builder and a judge (see SCENES): the builder makes
the scene in an empty folder on the file system and returns the store path
relative to it; the judge gets the same folder and store in the mounted
copy and returns what is wrong. A scene may also name what it needs
(`needs` returns the reason it cannot run here, or None). A scene that
cannot run is skipped with its reason; under CI that fails the run unless
tests/allowed_skips names it (as powercut_KIND/SCENE).

Exit status 0 when every scene held, 1 when one did not, 77 (a skip) when
this machine cannot run the file system: not root, a tool, the kernel's
support or a loop device missing. Everything is made in a temporary folder
of the test's own under $QUORIN_TEST_ROOT (or /tmp) and removed, after a
failure or a SIGTERM too.
"""

import argparse
import dataclasses
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import Callable, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "support"))
from file_records import (ACCESS_ACL, ACL_GROUP, ACL_GROUP_OBJ,  # noqa: E402
                          ACL_MASK, ACL_OTHER, ACL_USER, ACL_USER_OBJ,
                          DEFAULT_ACL, describe_attributes, dir_attributes,
                          is_empty_dir, mounts_below, raw_acl, snapshot,
                          write)
from skip_policy import inner_skip_fails  # noqa: E402

SKIP = 77
KINDS = ("ext4", "xfs", "btrfs")

# Sparse images: only what the file systems write takes room. xfs wants at
# least 300 MiB.
IMAGE_SIZE = 512 << 20

# Long commit intervals: the file system writes nothing on its own schedule
# while a scene runs, so what the copy holds is what was asked for.
MKFS = {
    "ext4": ["mkfs.ext4", "-q", "-F"],
    "xfs": ["mkfs.xfs", "-q", "-f"],
    "btrfs": ["mkfs.btrfs", "-q", "-f"],
}
MOUNT_OPTIONS = {"ext4": "commit=600", "xfs": "", "btrfs": "commit=300"}
# A copy of an xfs image has the original's UUID, which xfs refuses to
# mount twice unless told.
COPY_OPTIONS = {"ext4": "", "xfs": "nouuid", "btrfs": ""}
TOOLS = {
    "ext4": ("mkfs.ext4", "e2fsck"),
    "xfs": ("mkfs.xfs", "xfs_repair"),
    "btrfs": ("mkfs.btrfs", "btrfs"),
}

SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


class Skip(Exception):
    """The machine cannot run this file system; the text says why."""


class Failed(Exception):
    """A step of the test itself failed; the text says which."""


def log(text):
    print(text, flush=True)


def run(*args, timeout=120, quiet=False):
    """Runs a system command; the finished process."""
    program = shutil.which(args[0], path=SYSTEM_PATH) or args[0]
    done = subprocess.run([program, *args[1:]], capture_output=True,
                          text=True, timeout=timeout, check=False)
    if done.returncode != 0 and not quiet:
        log(f"{' '.join(args)}: status {done.returncode}: "
            f"{(done.stderr or done.stdout).strip()[:400]}")
    return done


def must(*args, what=None, timeout=120):
    done = run(*args, timeout=timeout)
    if done.returncode != 0:
        raise Failed(what or " ".join(args))
    return done.stdout


# --- The scenes --------------------------------------------------------------

@dataclasses.dataclass
class Scene:
    """`build(folder)` makes the scene in an empty folder and returns the
    store path relative to it; `judge(folder, store)` gets the folder and
    the store in the mounted copy and returns what is wrong with them."""
    name: str
    build: Callable[[str], str]
    judge: Callable[[str, str], list]
    needs: Callable[[], Optional[str]] = lambda: None


TABLES = 8
FILES_PER_FOLDER = 30


def build_present(folder):
    """A store of nested folders and files, as a LanceDB store is laid out:
    tables, each with data files and version manifests."""
    store = os.path.join(folder, "store")
    for table in range(TABLES):
        for part in ("data", "_versions"):
            part_folder = os.path.join(store, f"old-table-{table}.lance", part)
            os.makedirs(part_folder)
            for number in range(FILES_PER_FOLDER):
                write(os.path.join(part_folder, f"old-{part}-{number}.bin"),
                      f"table {table} {part} {number}\n" * 8)
    write(os.path.join(store, "old-top.lance"), "top\n")
    os.symlink("old-table-0.lance", os.path.join(store, "old-link"))
    return "store"


def judge_present(folder, store):
    problems = []
    if not is_empty_dir(store):
        problems.append("the store is not an empty directory")
    return problems


def build_absent(folder):
    """No store, and its two nearest ancestors missing too."""
    del folder
    return os.path.join("srv", "quorin", "store")


def judge_absent(folder, store):
    problems = []
    for ancestor in ("srv", os.path.join("srv", "quorin")):
        path = os.path.join(folder, ancestor)
        if not os.path.isdir(path) or os.path.islink(path):
            problems.append(f"the made ancestor {ancestor} is missing")
    if not is_empty_dir(store):
        problems.append("the made store is not an empty directory")
    return problems


def build_link(folder):
    """A store that is a link to a directory beside it: the link goes, the
    directory and all it holds stay."""
    target = os.path.join(folder, "target")
    os.makedirs(os.path.join(target, "sub"))
    write(os.path.join(target, "kept.lance"), "kept\n")
    write(os.path.join(target, "sub", "kept-too"), "kept too\n")
    os.symlink("target", os.path.join(folder, "store"))
    return "store"


def judge_link(folder, store):
    problems = []
    if os.path.islink(store):
        problems.append("the link is back")
    elif not is_empty_dir(store):
        problems.append("the store is not an empty directory")
    kept = snapshot(os.path.join(folder, "target"))
    if kept != {"sub": b"dir", "kept.lance": b"file: kept\n",
                "sub/kept-too": b"file: kept too\n"}:
        problems.append("the link's target changed")
    return problems


# A store made by the real LanceDB client, two tables in several versions
# with a deletion and a scalar index each, judged by the client on the
# copy: it must open the store, list no table, and make and search a new
# one there. store.mjs syncs what it builds, so the old store is on the
# disk before the purge.
LANCEDB_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              os.pardir, "lancedb", "store.mjs")


def lancedb_client():
    return os.environ.get("QUORIN_LANCEDB_CLIENT") or os.path.join(
        os.path.dirname(LANCEDB_SCRIPT), os.pardir, os.pardir, "build",
        "lancedb-client")


def lancedb_needs():
    if shutil.which("node") is None:
        return "node is not installed"
    package = os.path.join(lancedb_client(), "node_modules", "@lancedb",
                           "lancedb")
    if not os.path.isdir(package):
        return f"the LanceDB client is not installed in {lancedb_client()}"
    return None


def lancedb(command, store):
    env = dict(os.environ, QUORIN_LANCEDB_CLIENT=lancedb_client())
    return subprocess.run([shutil.which("node"), LANCEDB_SCRIPT, command,
                           store], capture_output=True, text=True, env=env,
                          timeout=240, check=False)


def build_lancedb(folder):
    store = os.path.join(folder, "store")
    built = lancedb("build", store)
    if built.returncode != 0:
        raise Failed(f"store.mjs build: status {built.returncode}: "
                     f"{(built.stdout + built.stderr)[-600:]}")
    return "store"


def judge_lancedb(folder, store):
    del folder
    judged = lancedb("judge", store)
    if judged.returncode == 0:
        return []
    return [f"the client's judge: status {judged.returncode}: "
            f"{(judged.stdout + judged.stderr)[-600:]}"]


# A service's store: another user's and another group's, setgid so that
# what the service writes stays the group's, with an access ACL and a
# default ACL that grant a named user and a named group. The purge must
# hand it back with all of that, on the disk when the success line shows.
SERVICE_OWNER, SERVICE_GROUP = 4242, 4343
ACL_READER, ACL_GROUP_ID = 4444, 4545


class OwnedStore:
    """The scene of a service's store, whose attributes the builder
    records for the judge."""

    def __init__(self):
        self.built = None

    def build(self, folder):
        store = os.path.join(folder, "store")
        os.makedirs(os.path.join(store, "table.lance", "_versions"))
        for number in range(4):
            write(os.path.join(store, "table.lance", "_versions",
                               f"{number}.manifest"), f"version {number}\n")
        write(os.path.join(store, "top.lance"), "top\n")
        os.chown(store, SERVICE_OWNER, SERVICE_GROUP)
        os.setxattr(store, ACCESS_ACL, raw_acl((
            (ACL_USER_OBJ, 7, None), (ACL_USER, 5, ACL_READER),
            (ACL_GROUP_OBJ, 5, None), (ACL_GROUP, 5, ACL_GROUP_ID),
            (ACL_MASK, 5, None), (ACL_OTHER, 0, None))))
        os.setxattr(store, DEFAULT_ACL, raw_acl((
            (ACL_USER_OBJ, 7, None), (ACL_USER, 7, ACL_READER),
            (ACL_GROUP_OBJ, 5, None), (ACL_GROUP, 7, ACL_GROUP_ID),
            (ACL_MASK, 7, None), (ACL_OTHER, 0, None))))
        # Last: the mode, setgid included, as an operator's chmod sets it.
        os.chmod(store, 0o2750)
        self.built = dir_attributes(store)
        return "store"

    def judge(self, folder, store):
        del folder
        if not is_empty_dir(store):
            return ["the store is not an empty directory"]
        kept = dir_attributes(store)
        if kept != self.built:
            return [f"the store is {describe_attributes(kept)}, not "
                    f"{describe_attributes(self.built)}"]
        return []


OWNED = OwnedStore()

SCENES = [
    Scene("present", build_present, judge_present),
    Scene("absent", build_absent, judge_absent),
    Scene("link", build_link, judge_link),
    Scene("owned", OWNED.build, OWNED.judge),
    Scene("lancedb", build_lancedb, judge_lancedb, lancedb_needs),
]


# --- One scene on one image --------------------------------------------------

class Cleanup:
    """The loop devices and mounts of one scene, undone in reverse order at
    the end of its `with` block, or earlier by `release`."""

    def __init__(self):
        self.held = []  # ("mount", point) and ("loop", device), in order

    def __enter__(self):
        return self

    def __exit__(self, *_):
        while self.held:
            self._undo(self.held.pop())

    @staticmethod
    def _undo(entry):
        what, name = entry
        if what == "mount":
            unmount(name)
        else:
            run("losetup", "--detach", name)

    def attach(self, image):
        done = run("losetup", "--find", "--show", image)
        if done.returncode != 0:
            raise Skip("no loop device could be attached")
        device = done.stdout.strip()
        self.held.append(("loop", device))
        return device

    def mount(self, device, point, kind, options, first):
        os.makedirs(point, exist_ok=True)
        args = ["mount", "-t", kind]
        if options:
            args += ["-o", options]
        if run(*args, device, point).returncode != 0:
            if first:
                raise Skip(f"the {kind} mount was refused")
            raise Failed(f"mounting {device} on {point} ({options})")
        self.held.append(("mount", point))
        return point

    def release(self, point, device):
        """Unmounts and detaches now: the copy cannot be mounted beside the
        original (btrfs refuses two devices with one fsid), and a check
        wants its image unmounted."""
        for entry in (("mount", point), ("loop", device)):
            self.held.remove(entry)
            self._undo(entry)


def unmount(point):
    if run("umount", point, quiet=True).returncode != 0:
        run("umount", "-l", point)


class Run:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.figures = []

    def check(self, ok, what, detail=""):
        log(f"{'ok  ' if ok else 'FAIL'} {what}"
            + (f": {detail}" if detail and not ok else ""))
        if not ok:
            self.failures.append(what)

    def purge(self, store):
        config = os.path.join(self.args.work, "purge.toml")
        write(config, f'lancedb_path = "{store}"\n')
        env = {"LC_ALL": "C", "PATH": "/usr/bin:/bin"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return subprocess.run([self.args.purge, config], capture_output=True,
                              text=True, env=env, timeout=120, check=False)

    def scene(self, kind, scene, number):
        work = self.args.work
        image = os.path.join(work, f"{scene.name}.img")
        copy = os.path.join(work, f"{scene.name}-copy.img")
        with Cleanup() as cleanup:
            with open(image, "wb") as out:
                out.truncate(IMAGE_SIZE)
            if run(*MKFS[kind], image).returncode != 0:
                raise Skip(f"{MKFS[kind][0]} failed")
            device = cleanup.attach(image)
            point = cleanup.mount(device, os.path.join(work, "mnt"), kind,
                                  MOUNT_OPTIONS[kind], first=number == 0)
            folder = os.path.join(point, "scene")
            os.mkdir(folder)
            store = os.path.join(folder, scene.build(folder))
            old = snapshot(folder)
            # The scene as built is on disk: whatever the copy lacks or
            # holds later comes from the purge.
            must("sync", "-f", point, what="syncing the built scene")

            outcome = self.purge(store)
            # The power cut: the image as the disk holds it now.
            must("cp", "--sparse=always", image, copy,
                 what="copying the image")
            live = snapshot(point)

            self.check(outcome.returncode == 0 and outcome.stderr == "" and
                       outcome.stdout == f"Base purgee: {store}\n",
                       f"{kind} {scene.name}: the purge succeeded",
                       f"status {outcome.returncode}, {outcome.stderr!r}")
            cleanup.release(point, device)
            self.judge_copy(kind, scene, cleanup, copy, folder, store, old,
                            live, point)

    def judge_copy(self, kind, scene, cleanup, copy, folder, store, old, live,
                   point):
        what = f"{kind} {scene.name}"
        if kind == "ext4":
            # 0: clean, 1: the journal replayed or something mended.
            checked = run("e2fsck", "-fy", copy, timeout=300, quiet=True)
            self.check(checked.returncode in (0, 1),
                       f"{what}: e2fsck of the copy",
                       f"status {checked.returncode}: {checked.stdout[-400:]}")
        if kind == "btrfs":
            # Copies share the original's fsid; forget the detached one.
            run("btrfs", "device", "scan", "--forget", quiet=True)
        device = cleanup.attach(copy)
        copy_point = cleanup.mount(device, os.path.join(self.args.work, "copy"),
                                   kind, COPY_OPTIONS[kind], first=False)
        relocated = {
            name: os.path.join(copy_point, os.path.relpath(path, point))
            for name, path in (("folder", folder), ("store", store))}
        kept = snapshot(copy_point)
        # An old entry is back when the copy holds it as it was before the
        # purge and the live file system did not; or when one of its names
        # turns up where the live one has nothing (ext4's lost+found).
        scene_folder = os.path.relpath(folder, point)
        before = {os.path.join(scene_folder, name): entry
                  for name, entry in old.items()}
        old_names = {os.path.basename(name) for name in old}
        came_back = sorted(
            path for path, entry in kept.items()
            if live.get(path) != entry and (
                before.get(path) == entry or path not in live and
                path not in before and os.path.basename(path) in old_names))
        missing = sorted(path for path in live if path not in kept)
        other = sorted(path for path, entry in kept.items()
                       if live.get(path) != entry and path not in came_back)
        self.figures.append((what, len(came_back), len(missing), len(other)))
        self.check(not came_back, f"{what}: no old entry is reachable",
                   f"{len(came_back)} came back, as {came_back[:3]}")
        self.check(not missing, f"{what}: all the tool left is on disk",
                   f"{len(missing)} missing, as {missing[:3]}")
        self.check(not other, f"{what}: nothing else differs",
                   f"{len(other)} differ, as {other[:3]}")
        problems = scene.judge(relocated["folder"], relocated["store"])
        self.check(not problems, f"{what}: the scene's own judge",
                   "; ".join(problems))
        cleanup.release(copy_point, device)
        if kind == "xfs":
            checked = run("xfs_repair", "-n", copy, timeout=300)
            self.check(checked.returncode == 0,
                       f"{what}: xfs_repair -n of the copy after the replay")
        if kind == "btrfs":
            checked = run("btrfs", "check", "--readonly", copy, timeout=300)
            self.check(checked.returncode == 0,
                       f"{what}: btrfs check of the copy after the replay")


def available(kind):
    for tool in TOOLS[kind] + ("losetup", "mount", "umount", "cp", "sync"):
        if shutil.which(tool, path=SYSTEM_PATH) is None:
            return f"{tool} is not installed"
    with open("/proc/filesystems", encoding="ascii") as listed:
        known = any(line.split()[-1] == kind for line in listed if line.strip())
    if not known:
        # The module may only need loading; mount does that when it can.
        run("modprobe", kind, quiet=True)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=KINDS)
    parser.add_argument("--purge", required=True)
    parser.add_argument("--scenes", help="comma-separated scene names")
    args = parser.parse_args()

    # ctest ends a run that overstays with SIGTERM; the clean-up below must
    # still happen then.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))

    if os.geteuid() != 0:
        log("skipped: loop devices and mounts need root")
        return SKIP
    reason = available(args.kind)
    if reason:
        log(f"skipped: {reason}")
        return SKIP
    args.purge = os.path.abspath(args.purge)
    scenes = [s for s in SCENES
              if not args.scenes or s.name in args.scenes.split(",")]
    base = os.environ.get("QUORIN_TEST_ROOT") or "/tmp"
    args.work = tempfile.mkdtemp(prefix=f"quorin-powercut-{args.kind}.",
                                 dir=base)
    test = Run(args)
    started = time.monotonic()
    ran = 0
    try:
        for number, scene in enumerate(scenes):
            reason = scene.needs()
            if reason:
                log(f"scene {scene.name} skipped: {reason}")
                test.check(not inner_skip_fails(
                    f"powercut_{args.kind}/{scene.name}", reason),
                    f"{args.kind} {scene.name}: skipped, as allowed here")
                continue
            test.scene(args.kind, scene, number)
            ran += 1
    except Skip as reason:
        log(f"skipped: {reason}")
        return SKIP
    except Failed as reason:
        test.check(False, str(reason))
    finally:
        for point in mounts_below(args.work):
            log(f"still mounted, detaching: {point}")
            run("umount", "-l", point)
        for line in run("losetup", "--list", "--noheadings", "--output",
                        "NAME,BACK-FILE", quiet=True).stdout.splitlines():
            fields = line.split(None, 1)
            if len(fields) == 2 and fields[1].startswith(args.work + "/"):
                run("losetup", "--detach", fields[0])
        shutil.rmtree(args.work, ignore_errors=True)
    log(f"{args.kind}: {time.monotonic() - started:.1f} s")
    for what, came_back, missing, other in test.figures:
        log(f"  {what}: {came_back} old entries came back, {missing} missing, "
            f"{other} other differences")
    if test.failures:
        log(f"{len(test.failures)} check(s) failed on {args.kind}:")
        for what in test.failures:
            log(f"  {what}")
        return 1
    if ran == 0:
        log("skipped: no scene can run here")
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
