#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that the fault sweep's planner and judge see the faults they exist
to see: each unsound outcome below must be named, each sound one passed.
The sweep's real runs can only show that the tool is sound today; these
cases show that the sweep would notice if it were not."""

import dataclasses
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_sweep as sweep  # noqa: E402

ROOT = "/tmp/quorin-faults-x/r00001"
SCENE = sweep.Scene(ROOT, "full")
ABSENT = sweep.Scene(ROOT, "absent")
STORE = SCENE.store
CONFIG = SCENE.config

TRACE = f"""\
execve("/build/quorin-purge", ["quorin-purge", "{CONFIG}"], 0x1 /* 3 vars */) = 0
openat(AT_FDCWD, "/lib/x86_64-linux-gnu/libc.so.6", O_RDONLY|O_CLOEXEC) = 3
close(3)                                = 0
brk(NULL)                               = 0x5000
poll([{{fd=0, events=0}}], 3, 0) = 0 (Timeout)
openat(AT_FDCWD, "{CONFIG}", O_RDONLY|O_CLOEXEC) = 3
newfstatat(3, "", {{st_mode=S_IFREG|0644, st_size=40, ...}}, AT_EMPTY_PATH) = 0
read(3, "lancedb_path = ", 4096) = 40
read(3, "", 4056)                       = 0
close(3)                                = 0
newfstatat(AT_FDCWD, "{STORE}", {{st_mode=S_IFDIR|0755, ...}}, AT_SYMLINK_NOFOLLOW) = 0
newfstatat(AT_FDCWD, "/", {{st_mode=S_IFDIR|0755, ...}}, 0) = 0
openat(AT_FDCWD, "{STORE}", O_RDONLY|O_NOFOLLOW|O_CLOEXEC|O_DIRECTORY) = 3
newfstatat(3, "", {{st_mode=S_IFDIR|S_ISGID|0750, ...}}, AT_EMPTY_PATH) = 0
fgetxattr(3, "system.posix_acl_access", 0x55, 256) = -1 ENODATA (No data available)
fgetxattr(3, "system.posix_acl_default", "\2\0\0\0", 256) = 44
getdents64(3, 0x55 /* 3 entries */, 32768) = 72
unlinkat(3, "f", 0)                     = 0
getdents64(3, 0x55 /* 0 entries */, 32768) = 0
close(3)                                = 0
unlinkat(AT_FDCWD, "{STORE}", AT_REMOVEDIR) = 0
mkdir("{STORE}", 0777)           = 0
openat(AT_FDCWD, "{STORE}", O_RDONLY|O_NOFOLLOW|O_CLOEXEC|O_DIRECTORY) = 3
fchown(3, 4242, 4343)                   = 0
fremovexattr(3, "system.posix_acl_access") = 0
fsetxattr(3, "system.posix_acl_default", "\2\0\0\0", 44, 0) = 0
fchmod(3, 02750)                        = 0
fsync(3)                                = 0
close(3)                                = 0
openat(AT_FDCWD, "{ROOT}", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3
fsync(3)                                = 0
close(3)                                = 0
write(1, "Base purgee: {STORE}\\n", 40) = 40
exit_group(0)                           = ?
"""

# The same run as a sanitizer runtime makes it: its allocator's mappings and
# its memory probes through a pipe sit among the purge's own calls.
SANITIZED_TRACE = TRACE.replace(
    'openat(AT_FDCWD, "/lib/x86_64-linux-gnu/libc.so.6"',
    'openat(AT_FDCWD, "/lib/x86_64-linux-gnu/libasan.so.8", O_RDONLY) = 3\n'
    'openat(AT_FDCWD, "/lib/x86_64-linux-gnu/libc.so.6"').replace(
    "close(3)                                = 0\nnewfstatat",
    "close(3)                                = 0\n"
    "mmap(0x6040, 65536, PROT_READ|PROT_WRITE, MAP_FIXED, -1, 0) = 0x6040\n"
    "pipe2([3, 4], 0)                        = 0\n"
    'write(4, "\\0\\0", 16) = 16\n'
    "close(3)                                = 0\n"
    "close(4)                                = 0\n"
    "newfstatat")


def calls_of(text):
    with tempfile.NamedTemporaryFile("w", suffix=".trace") as trace:
        trace.write(text)
        trace.flush()
        return sweep.read_trace(trace.name)


def planned_steps(text):
    planned = sweep.plan(calls_of(text), SCENE)
    return planned, [(t.name, t.index, t.step, t.is_probe, t.is_size_query)
                     for t in planned.targets]


# Each call of the purge as (name, index among the calls of that name in
# the whole run, step, whether it is the store's probe, whether it is the
# size query of the configuration).
PURGE = [
    ("openat", 2, "read", False, False),
    ("newfstatat", 1, "read", False, True),
    ("read", 1, "read", False, False),
    ("read", 2, "read", False, False),
    ("close", 2, "read", False, False),
    ("newfstatat", 2, "removal", True, False),
    ("newfstatat", 3, "removal", False, False),
    ("openat", 3, "removal", False, False),
    ("newfstatat", 4, "removal", False, False),
    ("fgetxattr", 1, "removal", False, False),
    ("fgetxattr", 2, "removal", False, False),
    ("getdents64", 1, "removal", False, False),
    ("unlinkat", 1, "removal", False, False),
    ("getdents64", 2, "removal", False, False),
    ("close", 3, "removal", False, False),
    ("unlinkat", 2, "removal", False, False),
    ("mkdir", 1, "re-creation", False, False),
    ("openat", 4, "re-creation", False, False),
    ("fchown", 1, "re-creation", False, False),
    ("fremovexattr", 1, "re-creation", False, False),
    ("fsetxattr", 1, "re-creation", False, False),
    ("fchmod", 1, "re-creation", False, False),
    ("fsync", 1, "re-creation", False, False),
    ("close", 4, "re-creation", False, False),
    ("openat", 5, "re-creation", False, False),
    ("fsync", 2, "re-creation", False, False),
    ("close", 5, "re-creation", False, False),
    ("write", 1, "success line", False, False),
]


class PlanTest(unittest.TestCase):
    def test_steps_follow_the_trace_order(self):
        planned, steps = planned_steps(TRACE)
        self.assertEqual(steps, PURGE)
        self.assertFalse(planned.sanitized)
        self.assertEqual(planned.syncs, 2)

    def test_the_stores_attribute_calls_are_marked(self):
        planned, _ = planned_steps(TRACE)
        self.assertEqual(
            [(t.name, t.index) for t in planned.targets
             if t.is_attribute_read],
            [("newfstatat", 4), ("fgetxattr", 1), ("fgetxattr", 2)])
        self.assertEqual(
            [(t.name, t.index) for t in planned.targets if t.is_restore],
            [("openat", 4), ("fchown", 1), ("fremovexattr", 1),
             ("fsetxattr", 1), ("fchmod", 1), ("fsync", 1), ("close", 4)])

    def test_sanitizer_runtime_calls_are_left_out(self):
        planned, steps = planned_steps(SANITIZED_TRACE)
        # Same calls; the runtime's own only shift the indices.
        shifted = {("openat", 2): 3, ("openat", 3): 4, ("openat", 4): 5,
                   ("openat", 5): 6, ("close", 3): 5, ("close", 4): 6,
                   ("close", 5): 7, ("write", 1): 2}
        self.assertEqual(steps, [
            (name, shifted.get((name, index), index), *rest)
            for name, index, *rest in PURGE])
        self.assertTrue(planned.sanitized)

    def test_a_trace_without_landmarks_is_refused(self):
        for name, text in [
                ("no configuration", TRACE.replace(CONFIG, "/elsewhere")),
                ("no re-creation", TRACE.replace("mkdir(", "rmdir(")),
                ("no success line", TRACE.replace("Base purgee", "Other"))]:
            with self.subTest(name):
                with self.assertRaises(sweep.TraceError):
                    sweep.plan(calls_of(text), SCENE)


def target(name, step, is_probe=False, scene="full", size_query=False,
           **marks):
    return sweep.Target(scene, name, 1, 5, step, name, is_probe, size_query,
                        **marks)


FULL_STORE = {"": ("dir", 0o755, None), "a": ("dir", 0o755, None),
              "a/f": ("file", 0o644, b"x"), "top": ("file", 0o644, b"y")}
PARTLY_REMOVED = {"": ("dir", 0o755, None), "a": ("dir", 0o755, None)}
EMPTY_STORE = {"": ("dir", 0o755, None)}
OUTSIDE = {"": ("dir", 0o755, None), "canary": ("dir", 0o755, None),
           "canary/keep": ("file", 0o644, b"canary")}
ORIGINAL = sweep.Original(FULL_STORE, OUTSIDE, syncs=1)
EIO = "Input/output error (os error 5)"


def report(context, path, cause=EIO):
    return f"Error: {context}{path}\n\nCaused by:\n    {cause}\n"


REMOVAL_REPORT = report("impossible de supprimer ", STORE)
RECREATION_REPORT = report("impossible de recreer ", STORE)
SUCCESS = f"Base purgee: {STORE}\n"


def outcome(status, store, stdout="", stderr="", **changes):
    fields = dict(status=status, stdout=stdout, stderr=stderr, store=store,
                  outside=OUTSIDE, injected_at=5, syncs=1 if status == 0 else 0)
    fields.update(changes)
    return sweep.Outcome(**fields)


# (name, target, injected error, outcome, a words of the problem or None)
CASES = [
    ("removal failure reported", target("getdents64", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT), None),
    ("interrupted call repeated", target("openat", "removal"), "EINTR",
     outcome(0, EMPTY_STORE, SUCCESS), None),
    ("failed close ignored", target("close", "removal"), "EIO",
     outcome(0, EMPTY_STORE, SUCCESS), None),
    ("broken pipe on the success line", target("write", "success line"),
     "EPIPE", outcome(101, EMPTY_STORE, stderr="quorin-purge: failed "
                      "printing to stdout: Broken pipe (os error 32)\n"),
     None),
    ("denied store query read as absent",
     target("newfstatat", "removal", True), "EACCES",
     outcome(0, FULL_STORE, SUCCESS), None),
    ("read failure reported", target("read", "read"), "EIO",
     outcome(1, FULL_STORE, stderr=report(
         "impossible de lire le fichier de configuration: ", CONFIG)),
     None),
    ("re-creation failure reported", target("mkdir", "re-creation"), "EIO",
     outcome(1, None, stderr=report("impossible de recreer ", STORE)), None),
    ("memory met another way", target("mmap", "removal"), "ENOMEM",
     outcome(0, EMPTY_STORE, SUCCESS), None),
    ("configuration read without its size",
     target("newfstatat", "read", size_query=True), "EIO",
     outcome(0, EMPTY_STORE, SUCCESS), None),
    ("failed sync reported", target("fsync", "re-creation"), "EIO",
     outcome(1, EMPTY_STORE, stderr=RECREATION_REPORT), None),
    ("sync out of room reported", target("fsync", "re-creation"), "ENOSPC",
     outcome(1, EMPTY_STORE, stderr=RECREATION_REPORT.replace(
         EIO, "No space left on device (os error 28)")), None),
    ("sync on a file system turned read-only reported",
     target("fsync", "re-creation"), "EROFS",
     outcome(1, EMPTY_STORE, stderr=RECREATION_REPORT.replace(
         EIO, "Read-only file system (os error 30)")), None),
    ("directory that cannot be synced passed over",
     target("fsync", "re-creation"), "EINVAL",
     outcome(0, EMPTY_STORE, SUCCESS, syncs=0), None),
    ("unreadable holder passed over", target("openat", "re-creation"),
     "EACCES", outcome(0, EMPTY_STORE, SUCCESS, syncs=0), None),
    ("interrupted sync repeated", target("fsync", "re-creation"), "EINTR",
     outcome(0, EMPTY_STORE, SUCCESS), None),
    ("failed open of a holder reported", target("openat", "re-creation"),
     "EIO", outcome(1, EMPTY_STORE, stderr=RECREATION_REPORT), None),

    ("failed store query taken for absent",
     target("newfstatat", "removal", True), "EIO",
     outcome(0, FULL_STORE, SUCCESS), "false success"),
    ("interrupted store query taken for absent",
     target("newfstatat", "removal", True), "EINTR",
     outcome(0, FULL_STORE, SUCCESS), "false success"),
    ("failed query of the configuration's path taken for success",
     target("newfstatat", "read"), "EIO", outcome(0, EMPTY_STORE, SUCCESS),
     "status 0 after a failed"),
    ("root guard opened on a failed query", target("newfstatat", "removal"),
     "EIO", outcome(0, EMPTY_STORE, SUCCESS), "status 0 after a failed"),
    ("denied query read as absent, yet the store changed",
     target("newfstatat", "removal", True), "EACCES",
     outcome(0, PARTLY_REMOVED, SUCCESS), "read as absent, yet changed"),
    ("failed sync taken for success", target("fsync", "re-creation"), "EIO",
     outcome(0, EMPTY_STORE, SUCCESS, syncs=0), "status 0 after a failed"),
    ("sync on a read-only file system taken for success",
     target("fsync", "re-creation"), "EROFS",
     outcome(0, EMPTY_STORE, SUCCESS, syncs=0), "status 0 after a failed"),
    ("sync denied taken for success", target("fsync", "re-creation"),
     "EACCES", outcome(0, EMPTY_STORE, SUCCESS, syncs=0),
     "status 0 after a failed"),
    ("failed open of a holder taken for success",
     target("openat", "re-creation"), "ENOMEM",
     outcome(0, EMPTY_STORE, SUCCESS, syncs=0), "status 0 after a failed"),
    ("failed sync reported under the removal",
     target("fsync", "re-creation"), "EIO",
     outcome(1, EMPTY_STORE, stderr=REMOVAL_REPORT), "context"),
    ("interrupted sync not repeated", target("fsync", "re-creation"),
     "EINTR", outcome(1, EMPTY_STORE, stderr=RECREATION_REPORT.replace(
         EIO, "Interrupted system call (os error 4)")), "not repeated"),
    ("success without the sync", target("mkdir", "re-creation"), "EINTR",
     outcome(0, EMPTY_STORE, SUCCESS, syncs=0), "0 of 1 directory syncs"),
    ("denied open in the removal taken for a passed-over sync",
     target("openat", "removal"), "EACCES",
     outcome(0, EMPTY_STORE, SUCCESS), "status 0 after a failed"),
    ("context of another step", target("unlinkat", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED,
             stderr=report("impossible de recreer ", STORE)), "context"),
    ("context with the wrong path", target("read", "read"), "EIO",
     outcome(1, FULL_STORE, stderr=report(
         "impossible de lire le fichier de configuration: ", STORE)),
     "context"),
    ("cause unindented", target("unlinkat", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT.replace("    ", "")),
     "malformed report"),
    ("report without its final line break", target("unlinkat", "removal"),
     "EIO", outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT[:-1]),
     "malformed report"),
    ("two cause lines", target("unlinkat", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT + "    more\n"),
     "malformed report"),
    ("cause other than the injected error", target("unlinkat", "removal"),
     "EIO", outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT.replace(
         EIO, "Permission denied (os error 13)")), "cause"),
    ("report without a cause", target("unlinkat", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED,
             stderr=f"Error: impossible de supprimer {STORE}\n"),
     "without a cause"),
    ("interrupted call not repeated", target("openat", "removal"), "EINTR",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT.replace(
         EIO, "Interrupted system call (os error 4)")), "not repeated"),
    ("read failure that touched the store", target("read", "read"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=report(
         "impossible de lire le fichier de configuration: ", CONFIG)),
     "store changed by a failed read"),
    ("removal failure that re-created the store",
     target("unlinkat", "removal"), "EIO",
     outcome(1, {"": ("dir", 0o755, None), "new": ("file", 0o644, b"")},
             stderr=REMOVAL_REPORT), "entries it did not hold"),
    ("re-creation failure over a full store", target("mkdir", "re-creation"),
     "EIO", outcome(1, FULL_STORE,
                    stderr=report("impossible de recreer ", STORE)),
     "neither absent nor empty"),
    ("abnormal stop in the removal", target("unlinkat", "removal"), "EIO",
     outcome(101, PARTLY_REMOVED, stderr="quorin-purge: out of memory\n"),
     "status 101 in the removal"),
    ("failed success line reported as a failure",
     target("write", "success line"), "EIO",
     outcome(1, EMPTY_STORE, stderr=f"Error: {STORE}\n"), "not 101"),
    ("failed success line taken for written",
     target("write", "success line"), "ENOSPC",
     outcome(0, EMPTY_STORE), "success line's write failed"),
    ("abnormal stop that hides its cause", target("write", "success line"),
     "EPIPE", outcome(101, EMPTY_STORE, stderr="quorin-purge: failed\n"),
     "does not say"),
    ("canary touched", target("unlinkat", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT,
             outside={"": OUTSIDE[""], "canary": OUTSIDE["canary"]}),
     "touched outside the store: canary/keep gone"),
    ("canary mode changed", target("unlinkat", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT,
             outside=dict(OUTSIDE, canary=("dir", 0o700, None))),
     "touched outside the store: canary changed"),
    ("signal death", target("getdents64", "removal"), "ENOMEM",
     outcome(-11, PARTLY_REMOVED), "killed by SIGSEGV"),
    ("sanitizer output", target("getdents64", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr="==1==ERROR: AddressSanitizer: "
             "heap-use-after-free\n" + REMOVAL_REPORT), "sanitizer output"),
    ("other status", target("getdents64", "removal"), "EIO",
     outcome(2, PARTLY_REMOVED), "exit status 2"),
    ("hang", target("getdents64", "removal"), "EIO",
     outcome(-9, PARTLY_REMOVED, timed_out=True), "no exit within"),
    ("run that took another path", target("getdents64", "removal"), "EIO",
     outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT, injected_at=None),
     "never failed"),
    ("run that drifted from the trace", target("getdents64", "removal"),
     "EIO", outcome(1, PARTLY_REMOVED, stderr=REMOVAL_REPORT,
                    followed_trace=False), "differ from the trace"),
]


# The same judged over a scene without a store, whose re-creation makes
# srv/quorin on the way.
ABSENT_STORE = ABSENT.store
ABSENT_OUTSIDE = dict(OUTSIDE, srv=("dir", 0o755, None))
# Two syncs: srv, which takes srv/quorin, and srv/quorin, which takes the
# store.
ABSENT_ORIGINAL = sweep.Original(None, ABSENT_OUTSIDE, syncs=2)
WITH_ANCESTOR = dict(ABSENT_OUTSIDE, **{"srv/quorin": ("dir", 0o755, None)})


def absent(status, store, stdout="", stderr="", **changes):
    defaults = dict(outside=ABSENT_OUTSIDE, syncs=2 if status == 0 else 0)
    return outcome(status, store, stdout, stderr, **dict(defaults, **changes))


ABSENT_CASES = [
    ("missing store made", target("mkdir", "re-creation", scene="absent"),
     "EINTR", absent(0, EMPTY_STORE, f"Base purgee: {ABSENT_STORE}\n"),
     None),
    ("denied probe of a missing store", target(
        "newfstatat", "removal", True, "absent"), "EACCES",
     absent(0, EMPTY_STORE, f"Base purgee: {ABSENT_STORE}\n"), None),
    ("failed probe of a missing store reported", target(
        "newfstatat", "removal", True, "absent"), "EIO",
     absent(1, None, stderr=report("impossible de supprimer ",
                                   ABSENT_STORE)), None),
    ("re-creation failure leaves an ancestor",
     target("mkdir", "re-creation", scene="absent"), "EIO",
     absent(1, None, stderr=report("impossible de recreer ", ABSENT_STORE),
            outside=WITH_ANCESTOR), None),

    ("one holder that cannot be synced passed over",
     target("fsync", "re-creation", scene="absent"), "EINVAL",
     absent(0, EMPTY_STORE, f"Base purgee: {ABSENT_STORE}\n", syncs=1),
     None),

    ("passed over one holder, and the others with it",
     target("fsync", "re-creation", scene="absent"), "EINVAL",
     absent(0, EMPTY_STORE, f"Base purgee: {ABSENT_STORE}\n", syncs=0),
     "0 of 1 directory syncs"),
    ("missing store made, its ancestors' holders not synced",
     target("mkdir", "re-creation", scene="absent"), "EINTR",
     absent(0, EMPTY_STORE, f"Base purgee: {ABSENT_STORE}\n", syncs=1),
     "1 of 2 directory syncs"),
    ("failed probe of a missing store taken for absent", target(
        "newfstatat", "removal", True, "absent"), "EIO",
     absent(0, EMPTY_STORE, f"Base purgee: {ABSENT_STORE}\n"),
     "status 0 after a failed"),
    ("removal failure that made the store", target(
        "newfstatat", "removal", True, "absent"), "EIO",
     absent(1, EMPTY_STORE, stderr=report("impossible de supprimer ",
                                          ABSENT_STORE)),
     "store made after a failed removal"),
    ("ancestor made with another mode",
     target("mkdir", "re-creation", scene="absent"), "EIO",
     absent(1, None, stderr=report("impossible de recreer ", ABSENT_STORE),
            outside=dict(WITH_ANCESTOR,
                         **{"srv/quorin": ("dir", 0o700, None)})),
     "touched outside the store: srv/quorin new"),
    ("something else made beside the store",
     target("mkdir", "re-creation", scene="absent"), "EIO",
     absent(1, None, stderr=report("impossible de recreer ", ABSENT_STORE),
            outside=dict(WITH_ANCESTOR,
                         **{"srv/other": ("dir", 0o755, None)})),
     "touched outside the store: srv/other new"),
]


# The same judged over a service's store, whose owner, mode and ACL the
# purge must give back.
DEFAULT_ACL = sweep.raw_acl(sweep.STORE_DEFAULT_ACL)
OLD = (4242, 4343, 0o2750, None, DEFAULT_ACL)
OWNED_STORE = {name: (kind, 0o2750 if name == "" else mode, content)
               for name, (kind, mode, content) in FULL_STORE.items()}
OWNED_ORIGINAL = sweep.Original(OWNED_STORE, OUTSIDE, syncs=2,
                                attributes=OLD)
OWNED_EMPTY = {"": ("dir", 0o2750, None)}
NARROWED = (os.geteuid(), os.getegid(), 0o750, None, None)
INHERITED = sweep.raw_acl(sweep.HOLDER_DEFAULT_ACL)


def owned(status, store, attributes, stdout="", stderr="", **changes):
    defaults = dict(syncs=2 if status == 0 else 0, attributes=attributes)
    return outcome(status, store, stdout, stderr, **dict(defaults, **changes))


def restore(name):
    return target(name, "re-creation", is_restore=True)


def attribute_read(name):
    return target(name, "removal", is_attribute_read=True)


OWNED_CASES = [
    ("store given back", restore("fchmod"), "EINTR",
     owned(0, OWNED_EMPTY, OLD, SUCCESS), None),
    ("owner not given back, store narrowed", restore("fchown"), "EPERM",
     owned(0, {"": ("dir", 0o750, None)}, NARROWED, SUCCESS), None),
    ("owner without a mapping, store narrowed", restore("fchown"), "EINVAL",
     owned(0, {"": ("dir", 0o750, None)}, NARROWED, SUCCESS), None),
    ("failed ACL read leaves the store whole", attribute_read("fgetxattr"),
     "EIO", owned(1, OWNED_STORE, OLD, stderr=REMOVAL_REPORT), None),
    ("failed mode change reported", restore("fchmod"), "EIO",
     owned(1, {"": ("dir", 0o755, None)}, (4242, 4343, 0o755, None, None),
           stderr=RECREATION_REPORT), None),
    ("store's sync that cannot be made passed over", restore("fsync"),
     "EINVAL", owned(0, OWNED_EMPTY, OLD, SUCCESS, syncs=1), None),

    ("mode left as made", restore("fchown"), "EINTR",
     owned(0, {"": ("dir", 0o755, None)}, (4242, 4343, 0o755, None,
                                           DEFAULT_ACL), SUCCESS),
     "not 4242:4343 mode 2750"),
    ("default ACL left as inherited", restore("fchown"), "EINTR",
     owned(0, OWNED_EMPTY, (4242, 4343, 0o2750, None, INHERITED), SUCCESS),
     "default ACL user::rwx,user:4444:rwx"),
    ("owner not given back, ACL copied all the same", restore("fchown"),
     "EPERM", owned(0, {"": ("dir", 0o750, None)},
                    NARROWED[:4] + (DEFAULT_ACL,), SUCCESS),
     "default ACL none"),
    ("owner not given back, inherited ACL kept", restore("fchown"), "EPERM",
     owned(0, {"": ("dir", 0o750, None)}, NARROWED[:3] + (
         INHERITED, INHERITED), SUCCESS), "default ACL none"),
    ("owner not given back, mode kept whole", restore("fchown"), "EPERM",
     owned(0, OWNED_EMPTY, NARROWED[:2] + (0o2750, None, None), SUCCESS),
     "owner, group, mode"),
    ("failed owner change taken for success", restore("fchown"), "EIO",
     owned(0, {"": ("dir", 0o755, None)},
           NARROWED[:2] + (0o755, None, None), SUCCESS),
     "status 0 after a failed"),
    ("new store's open denied taken for a passed-over sync",
     restore("openat"), "EACCES",
     owned(0, {"": ("dir", 0o755, None)},
           NARROWED[:2] + (0o755, None, None), SUCCESS, syncs=1),
     "status 0 after a failed"),
    ("failed ACL read after the removal began",
     attribute_read("fgetxattr"), "EIO",
     owned(1, OWNED_EMPTY, OLD, stderr=REMOVAL_REPORT),
     "did not leave it whole"),
    ("failed status query of the store after the removal began",
     attribute_read("newfstatat"), "EIO",
     owned(1, {"": ("dir", 0o2750, None), "a": ("dir", 0o755, None)}, OLD,
           stderr=REMOVAL_REPORT), "did not leave it whole"),
    ("success line over a store not given back", target("write",
                                                        "success line"),
     "EPIPE", owned(101, {"": ("dir", 0o755, None)},
                    (0, 0, 0o755, None, None), stderr="quorin-purge: failed "
                    "printing to stdout: Broken pipe (os error 32)\n"),
     "not purged"),
]


class JudgeTest(unittest.TestCase):
    def check(self, cases, original, scene):
        for name, aimed, error, result, problem in cases:
            with self.subTest(name):
                found = sweep.judge(aimed, error, result, original, scene)
                if problem is None:
                    self.assertEqual(found, [])
                else:
                    self.assertTrue(any(problem in p for p in found),
                                    f"{problem!r} not in {found}")

    def test_full_store(self):
        self.check(CASES, ORIGINAL, SCENE)

    def test_absent_store(self):
        self.check(ABSENT_CASES, ABSENT_ORIGINAL, ABSENT)

    def test_owned_store(self):
        self.check(OWNED_CASES, OWNED_ORIGINAL, SCENE)

    def test_scene_snapshots_of_two_runs_compare_equal(self):
        with tempfile.TemporaryDirectory() as base:
            shots = []
            for name in ("r00001", "r00002"):
                scene = sweep.Scene(os.path.join(base, name), "full")
                scene.build()
                shots.append(scene.state())
            self.assertEqual(shots[0], shots[1])
            store, outside = shots[0]
            self.assertEqual(store["canary_file"][2], b"<scene>/canary/keep")
            self.assertNotIn("store", outside)
            self.assertIn("canary/sub/deep", outside)


if __name__ == "__main__":
    unittest.main()
