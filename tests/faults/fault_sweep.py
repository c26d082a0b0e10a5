#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Injects one failing system call into an otherwise normal purge, for every
call the purge makes, and judges how each run ends.

Two scenes are traced once each under strace: a full store (nested
directories and files, with links to a canary folder beside it) and an
absent one (missing with two of its ancestors), each named by a
configuration of a few tables. Every call from the first one that names the
configuration path onwards belongs to the purge; what comes before is the
loader and the start-up step. Each of those calls, at its own index, is then
failed once in a fresh copy of its scene with each error of ERRORS (and
EPIPE as well for the write of the success line, EINVAL and EROFS for the
sync of a directory), and every run is judged:

  status 0    the store is an empty directory (with the old store's owner,
              group, mode and ACLs), the success line was printed, and
              what was injected was an interrupted call, the close of a
              descriptor, the size query of the open configuration, or a
              memory call the allocator met another way (or the store's
              probe denied, which reads as absent, or in the re-creation a
              directory's sync refused with EINVAL or a holder's open
              with EACCES, where durability cannot be asked for, or the
              new store's fchown refused with EPERM or EINVAL, where the
              run keeps the store, narrows its mode and leaves it no ACL);
  status 1    a well-formed report whose context names the step the failed
              call belongs to, with the injected error as its cause, and a
              store that is as far as that step got (whole after a failed
              read of its attributes);
  status 101  only for the write of the success line, over a purged store;
  always      nothing outside the store changed (names, contents, modes),
              no signal death, no hang, no sanitizer output, and the run
              followed the traced calls up to the injected one.

The steps come from the trace order: the read runs from the open of the
configuration to the close of its descriptor; the removal from the first
call that names the store path or "/" to the first mkdir; the re-creation
from there to the success line: the mkdir calls, then the open, fsync and
close of each directory whose entries changed.

Exit status 0 when every run is sound, 1 otherwise (with a table of every
unsound run), 77 when the sweep cannot run here. Root is not needed: strace
traces its own child.
"""

import argparse
import concurrent.futures
import dataclasses
import errno
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "support"))
from file_records import (ACL_GROUP, ACL_GROUP_OBJ, ACL_MASK,  # noqa: E402
                          ACL_OTHER, ACL_USER, ACL_USER_OBJ, DEFAULT_ACL,
                          describe_attributes, dir_attributes, raw_acl)

SKIP = 77
ERRORS = ("EIO", "ENOMEM", "EACCES", "ENOSPC", "EBUSY", "ESTALE", "EINTR")
SUCCESS_LINE_ERRORS = ERRORS + ("EPIPE",)
# The sync of a directory also meets a file system that cannot sync one
# (EINVAL, passed over) and one that turned read-only (EROFS, a failure).
SYNC_ERRORS = ERRORS + ("EINVAL", "EROFS")
SYNC_CALLS = {"fsync", "fdatasync"}
OPEN_CALLS = {"open", "openat"}
RUN_TIMEOUT = 60
STORE_MODE = 0o777 & ~0o022  # the sweep runs under the usual mask
# The full store, as a service's: setgid, another user's and group's when
# the sweep runs as root, and a default ACL that grants a group. Its
# holder has a default ACL of its own, which the new store inherits and
# the purge must replace.
FULL_STORE_MODE = 0o2750
FULL_STORE_OWNER = (4242, 4343)
STORE_DEFAULT_ACL = ((ACL_USER_OBJ, 7, None), (ACL_GROUP_OBJ, 5, None),
                     (ACL_GROUP, 7, 4545), (ACL_MASK, 7, None),
                     (ACL_OTHER, 0, None))
HOLDER_DEFAULT_ACL = ((ACL_USER_OBJ, 7, None), (ACL_USER, 7, 4444),
                      (ACL_GROUP_OBJ, 5, None), (ACL_MASK, 7, None),
                      (ACL_OTHER, 5, None))
# A run that may not give the owner back keeps the store its own, with the
# bits both the old mode and 0777 less the mask allow, and the sticky bit.
NARROWING_ERRORS = ("EPERM", "EINVAL")
XATTR_READS = {"fgetxattr", "getxattr", "lgetxattr"}

READ, PARSE, REMOVAL, RECREATION, SUCCESS_LINE, AFTER = (
    "read", "parse", "removal", "re-creation", "success line", "after")
CONTEXTS = {
    READ: "impossible de lire le fichier de configuration: ",
    PARSE: "impossible de parser la configuration TOML: ",
    REMOVAL: "impossible de supprimer ",
    RECREATION: "impossible de recreer ",
}

# Calls that only move memory around. The allocator may meet a request
# another way when one fails (brk then mmap), so a success after one of them
# failed is no false success.
MEMORY_CALLS = {"brk", "mmap", "munmap", "mremap", "madvise", "mprotect"}
# Calls that are not failed. Nothing comes back from exit. A failing brk
# returns the current break, not an error number; an injected error number
# would be taken for the new break and wreck the allocator, a crash of the
# test's making.
NOT_INJECTED = {"exit", "exit_group", "brk"}
STATUS_QUERIES = {"newfstatat", "fstatat64", "statx", "stat", "lstat",
                  "fstat"}
SANITIZER_RUNTIMES = ("libasan", "libubsan", "libtsan", "libmsan", "liblsan")
SANITIZER_OUTPUT = re.compile(r"Sanitizer|runtime error:")
# "Error: <context><path>", then either nothing or one indented cause line.
REPORT = re.compile(r"Error: ([^\n]*)\n(?:\nCaused by:\n    ([^\n]+)\n)?")
TRACE_LINE = re.compile(r"^(\w+)\((.*)\)\s+= (.*)$")

CONFIG_TEMPLATE = """\
# The store of the fault sweep, and some neighbours.
title = "fault sweep"
lancedb_path = "{store}"

[server]
host = "127.0.0.1"
ports = [8000, 8001]

[server.tls]
enabled = true
ciphers = ["a", "b"]

[[replica]]
name = "first"
weight = 0.5
"""


# ---------------------------------------------------------------- the scene

class Scene:
    """One run's folder: the configuration, the canary and, in a `full`
    scene, the store. An `absent` scene holds only the folder two levels
    above where the store goes, so the probe finds nothing and the
    re-creation makes the missing levels."""

    KINDS = ("full", "absent")

    def __init__(self, root, kind):
        self.root = root
        self.kind = kind
        self.config = os.path.join(root, "quorin.toml")
        self.canary = os.path.join(root, "canary")
        store = "store" if kind == "full" else "srv/quorin/lancedb"
        self.store = os.path.join(root, store)
        self.store_name = store
        # Ancestors the re-creation may leave behind when it fails.
        self.made_ancestors = {"srv/quorin"} if kind == "absent" else set()

    def build(self):
        os.mkdir(self.root)
        files = {
            "canary/keep": ("canary\n", 0o644),
            "canary/sub/deep": ("deeper canary\n", 0o600),
        }
        directories = ["canary/sub"]
        if self.kind == "full":
            files.update({
                "store/top.lance": ("top\n", 0o644),
                "store/a/f2": ("two\n", 0o644),
                "store/a/b/f4": ("four\n", 0o640),
                "store/a/b/c/f3": ("three\n", 0o400),
            })
            directories += ["store/a/b/c", "store/empty"]
        else:
            directories += ["srv"]
        for directory in directories:
            os.makedirs(os.path.join(self.root, directory))
        os.chmod(os.path.join(self.canary, "sub"), 0o700)
        for name, (text, mode) in files.items():
            path = os.path.join(self.root, name)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            os.chmod(path, mode)
        if self.kind == "full":
            self.give_attributes()
            # A relative link to the canary folder, deep inside, and an
            # absolute one to a canary file at the top: both must go, their
            # targets stay.
            os.symlink("../../canary",
                       os.path.join(self.store, "a", "to_canary"))
            os.symlink(os.path.join(self.canary, "keep"),
                       os.path.join(self.store, "canary_file"))
        with open(self.config, "w", encoding="utf-8") as out:
            out.write(CONFIG_TEMPLATE.format(store=self.store))
        if self.kind == "full":
            # Last, so that nothing the scene holds inherits it: only the
            # store the purge makes does.
            set_acl(self.root, DEFAULT_ACL, HOLDER_DEFAULT_ACL)

    def give_attributes(self):
        """The full store's owner, default ACL and mode, as a service's."""
        if os.geteuid() == 0:
            os.chown(self.store, *FULL_STORE_OWNER)
        set_acl(self.store, DEFAULT_ACL, STORE_DEFAULT_ACL)
        os.chmod(self.store, FULL_STORE_MODE)

    def attributes(self):
        """The store's owner, group, mode and ACLs; None when it is not a
        directory."""
        return dir_attributes(self.store)

    def state(self):
        """The store, and everything beside it."""
        return (snapshot(self.store, self.root),
                snapshot(self.root, self.root, skip={self.store_name}))


def set_acl(path, name, entries):
    """Sets an ACL where the file system keeps them; a sweep on one that
    keeps none still runs, without the ACL calls."""
    try:
        os.setxattr(path, name, raw_acl(entries))
    except OSError as error:
        if error.errno != errno.EOPNOTSUPP:
            raise


def snapshot(top, scene_root, skip=()):
    """Every entry below `top` (and `top` itself) as name -> (kind, mode,
    content or link target), names relative to `top`; the entries named in
    `skip` are left out with everything below them. None when `top` does
    not exist. Each scene names its own folder in its configuration and
    links, so that folder reads as "<scene>" here and the scenes of all
    runs compare equal."""
    own = scene_root.encode()
    try:
        os.lstat(top)
    except FileNotFoundError:
        return None
    entries = {}
    pending = [""]
    while pending:
        name = pending.pop()
        path = os.path.join(top, name) if name else top
        info = os.lstat(path)
        mode = stat.S_IMODE(info.st_mode)
        if stat.S_ISLNK(info.st_mode):
            target = os.readlink(path).encode()
            entries[name] = ("link", mode, target.replace(own, b"<scene>"))
        elif stat.S_ISDIR(info.st_mode):
            entries[name] = ("dir", mode, None)
            for child in sorted(os.listdir(path)):
                child = os.path.join(name, child)
                if child not in skip:
                    pending.append(child)
        elif stat.S_ISREG(info.st_mode):
            with open(path, "rb") as data:
                entries[name] = ("file", mode,
                                 data.read().replace(own, b"<scene>"))
        else:
            entries[name] = ("other", mode, None)
    return entries


def first_difference(before, after, may_appear=()):
    """The first entry that differs, or None. Entries named in
    `may_appear` may be new as directories of the usual mode."""
    if before is None or after is None:
        if before == after:
            return None
        return "the folder itself " + ("appeared" if before is None
                                       else "is gone")
    for name in sorted(set(before) | set(after)):
        if before.get(name) != after.get(name):
            if name not in before and name in may_appear and \
                    after[name] == ("dir", STORE_MODE, None):
                continue
            what = ("gone" if name not in after else
                    "new" if name not in before else "changed")
            return f"{name or '.'} {what}"
    return None


# ---------------------------------------------------------------- the trace

@dataclasses.dataclass
class Call:
    name: str
    args: str
    result: str


def read_trace(path):
    calls = []
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            match = TRACE_LINE.match(line.rstrip("\n"))
            if match:
                calls.append(Call(*match.groups()))
    return calls


def synced(calls, own):
    """How many of the purge's own syncs succeeded."""
    return sum(1 for at in own if calls[at].name in SYNC_CALLS
               and calls[at].result.split()[0] == "0")


def names_path(call, path):
    return f'"{path}"' in call.args


def sanitizer_calls(calls, start):
    """Positions from `start` on of the calls a sanitizer runtime makes for
    itself: its allocator's mappings and the pipes it probes memory with."""
    if not any(lib in call.args for call in calls[:start]
               for lib in SANITIZER_RUNTIMES):
        return set()
    own = set()
    pipe_fds = set()
    for at in range(start, len(calls)):
        call = calls[at]
        if call.name in MEMORY_CALLS:
            own.add(at)
        elif call.name in ("pipe", "pipe2"):
            own.add(at)
            pipe_fds.update(re.findall(r"\d+", call.args.split("]")[0]))
        elif call.name in ("write", "close"):
            fd = call.args.split(",")[0].strip()
            if fd in pipe_fds:
                own.add(at)
                if call.name == "close":
                    pipe_fds.discard(fd)
    return own


def shorten(call, scene):
    """The call as the table shows it: its leading arguments, up to the
    first one the kernel fills in."""
    args = re.split(r", (?:\{|0x|\[)", call.args)[0]
    args = args.replace(scene.root, "<scene>")
    shown = f"{call.name}({args}" + (")" if args == call.args else ", ...)")
    return shown if len(shown) <= 44 else shown[:41] + "..."


@dataclasses.dataclass
class Target:
    scene: str      # the kind of scene it was traced in
    name: str       # the system call
    index: int      # its occurrence in the whole run, counted from 1
    position: int   # its place among the purge's own calls
    step: str
    call: str       # as traced, shortened, for the table
    is_probe: bool = False       # the first status query of the store path
    is_size_query: bool = False  # the status query of the open configuration
    # A read of the old store's attributes through the removal's descriptor
    # of it: its status query and its ACLs.
    is_attribute_read: bool = False
    # A call on the new store's own descriptor, which gives it the old
    # store's attributes and syncs it: its open, the changes, the sync and
    # the close.
    is_restore: bool = False


class TraceError(Exception):
    pass


@dataclasses.dataclass
class Plan:
    targets: list
    purge_calls: list   # names of the purge's own calls, in order
    sanitized: bool
    syncs: int = 0      # directory syncs of the run without faults


def purge_calls_of(calls, config):
    """The positions of the purge's own calls and whether a sanitizer
    runtime was loaded."""
    # The execve that starts the tool names it too, as an argument.
    start = next((at for at, call in enumerate(calls)
                  if call.name != "execve" and names_path(call, config)),
                 None)
    if start is None:
        raise TraceError(f"no traced call names the configuration {config}")
    runtime = sanitizer_calls(calls, start)
    own = [at for at in range(start, len(calls))
           if at not in runtime and calls[at].name not in NOT_INJECTED]
    return own, bool(runtime)


def first_arg(call):
    return call.args.split(",")[0].strip()


def store_open(calls, own, start, end, store):
    """The position of the first open of the store path between `start`
    and `end`, and the descriptor it gave; (None, None) when there is
    none."""
    at = next((at for at in own if start <= at < end
               and calls[at].name in OPEN_CALLS
               and names_path(calls[at], store)), None)
    return (None, None) if at is None else (at, calls[at].result.split()[0])


def attribute_reads_of(calls, own, removal, recreation, store):
    """Positions of the removal's reads of the old store's attributes: the
    status query and the ACL reads through its descriptor of the store."""
    top, fd = store_open(calls, own, removal, recreation, store)
    if top is None:
        return set()
    return {at for at in own if top < at < recreation and (
        calls[at].name in XATTR_READS or
        calls[at].name in STATUS_QUERIES and first_arg(calls[at]) == fd)}


def restores_of(calls, own, recreation, line, store):
    """Positions of the calls that give the new store its attributes: the
    open of the store in the re-creation, and every call on that
    descriptor up to its close."""
    opened, fd = store_open(calls, own, recreation, line, store)
    if opened is None:
        return set()
    found = {opened}
    for at in own:
        if opened < at < line and first_arg(calls[at]) == fd:
            found.add(at)
            if calls[at].name == "close":
                break
    return found


def plan(calls, scene):
    own, sanitized = purge_calls_of(calls, scene.config)
    start = own[0]
    config_fd = calls[start].result.split()[0]
    read_end = next((at for at in own[1:] if calls[at].name == "close"
                     and calls[at].args.strip() == config_fd), None)
    if read_end is None:
        raise TraceError("the configuration's descriptor is never closed")
    removal = next((at for at in own if at > read_end and (
        names_path(calls[at], scene.store) or names_path(calls[at], "/"))),
        None)
    if removal is None:
        raise TraceError("no call names the store path after the read")
    recreation = next((at for at in own if at > removal
                       and calls[at].name in ("mkdir", "mkdirat")), None)
    line = next((at for at in own if recreation is not None and at > recreation
                 and calls[at].name == "write"
                 and calls[at].args.startswith('1, "Base purgee: ')), None)
    if recreation is None or line is None:
        raise TraceError("the traced run did not re-create the store and "
                         "print the success line")
    probe = next((at for at in own if at >= removal
                  and calls[at].name in STATUS_QUERIES
                  and names_path(calls[at], scene.store)), None)
    attribute_reads = attribute_reads_of(calls, own, removal, recreation,
                                         scene.store)
    restores = restores_of(calls, own, recreation, line, scene.store)

    seen = {}
    counts = {}
    for at, call in enumerate(calls):
        counts[call.name] = counts.get(call.name, 0) + 1
        seen[at] = counts[call.name]
    targets = []
    for position, at in enumerate(own):
        step = (READ if at <= read_end else PARSE if at < removal else
                REMOVAL if at < recreation else RECREATION if at < line else
                SUCCESS_LINE if at == line else AFTER)
        size_query = (step == READ and calls[at].name in STATUS_QUERIES
                      and calls[at].args.split(",")[0] == config_fd)
        targets.append(Target(scene.kind, calls[at].name, seen[at],
                              position, step, shorten(calls[at], scene),
                              at == probe, size_query,
                              at in attribute_reads, at in restores))
    return Plan(targets, [calls[at].name for at in own], sanitized,
                synced(calls, own))


# ---------------------------------------------------------------- one run

@dataclasses.dataclass
class Outcome:
    status: int = 0
    stdout: str = ""
    stderr: str = ""
    timed_out: bool = False
    store: dict = None
    outside: dict = None
    injected_at: int = None       # position among the purge's own calls
    followed_trace: bool = True
    syncs: int = None             # directory syncs that succeeded
    attributes: tuple = None      # the store's, as dir_attributes gives them


def environment():
    env = dict(os.environ)
    env.pop("QUORIN_BACKTRACE", None)  # a report with frames is another form
    # LeakSanitizer cannot run under ptrace; the rest of the sanitizers can.
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    env["LC_ALL"] = "C"
    return env


def run_traced(tool, scene, trace_path, inject=None):
    command = ["strace", "-qq", "-o", trace_path]
    if inject:
        command += ["-e", "inject={}:error={}:when={}".format(*inject)]
    command += [tool, scene.config]
    outcome = Outcome()
    with subprocess.Popen(command, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=scene.root, env=environment(),
                          start_new_session=True) as process:
        try:
            out, err = process.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            outcome.timed_out = True
    outcome.status = process.returncode
    outcome.stdout = out.decode("utf-8", "replace")
    outcome.stderr = err.decode("utf-8", "replace")
    return outcome


def run_case(tool, base, number, target, error, plan_, original):
    scene = Scene(os.path.join(base, f"r{number:05d}"), target.scene)
    scene.build()
    trace_path = scene.root + ".trace"
    outcome = run_traced(tool, scene, trace_path,
                         (target.name, error, target.index))
    outcome.store, outcome.outside = scene.state()
    outcome.attributes = scene.attributes()
    calls = read_trace(trace_path)
    try:
        own, _ = purge_calls_of(calls, scene.config)
    except TraceError:
        own = []
    names = [calls[at].name for at in own]
    outcome.syncs = synced(calls, own)
    injected = [i for i, at in enumerate(own) if "(INJECTED)" in
                calls[at].result]
    if injected:
        outcome.injected_at = injected[0]
        outcome.followed_trace = (
            names[:injected[0] + 1] == plan_.purge_calls[:injected[0] + 1])
    shutil.rmtree(scene.root, ignore_errors=True)
    os.unlink(trace_path)
    status = ("hung" if outcome.timed_out else
              f"SIG{-outcome.status}" if outcome.status < 0 else
              str(outcome.status))
    return status, judge(target, error, outcome, original, scene)


# ---------------------------------------------------------------- judging

def os_error_text(name):
    code = getattr(errno, name)
    return f"{os.strerror(code)} (os error {code})"


def is_empty_store(entries, mode=STORE_MODE):
    """Whether the store is an empty directory of `mode` (of any mode when
    None)."""
    return (entries is not None and len(entries) == 1
            and entries[""][0] == "dir"
            and mode in (None, entries[""][1]))


def empty_store_mode(original):
    """The mode a purged store must have: 0755 where there was none to
    copy; where there was, its mode is judged with its other attributes."""
    return None if original.attributes else STORE_MODE


def narrowed(target, error):
    """The new store's owner could not be given back: the run keeps it."""
    return (target.is_restore and target.name == "fchown"
            and error in NARROWING_ERRORS)


def attributes_wanted(target, error, original):
    """What the new store must have after a success: the old store's
    attributes; where the owner could not be given back, the run's own
    owner and group, the mode narrowed and no ACL at all: neither the old
    store's nor the one the new directory took from its holder's default
    ACL, which names a user the old store did not let in. None where there
    was no old store."""
    if original.attributes is None:
        return None
    if not narrowed(target, error):
        return original.attributes
    mode = original.attributes[2] & (stat.S_ISVTX | STORE_MODE)
    return (os.geteuid(), os.getegid(), mode, None, None)


def judge(target, error, outcome, original, scene):
    """What was wrong with one run; empty when it was sound."""
    problems = []
    if outcome.timed_out:
        return [f"no exit within {RUN_TIMEOUT} s"]
    if outcome.status < 0:
        problems.append(f"killed by {signal.Signals(-outcome.status).name}")
    if SANITIZER_OUTPUT.search(outcome.stderr):
        problems.append("sanitizer output: " +
                        outcome.stderr.strip().splitlines()[0][:100])
    outside = first_difference(original.outside, outcome.outside,
                               scene.made_ancestors)
    if outside:
        problems.append(f"touched outside the store: {outside}")
    if outcome.injected_at is None:
        problems.append("the call was never failed: the run took another "
                        "path than the trace")
    elif (outcome.injected_at != target.position
          or not outcome.followed_trace):
        problems.append("the calls before the failed one differ from the "
                        "trace")
    if outcome.status == 0:
        problems += judge_success(target, error, outcome, original, scene)
    elif outcome.status == 1:
        problems += judge_report(target, error, outcome, original, scene)
    elif outcome.status == 101:
        problems += judge_abnormal(target, error, outcome, original, scene)
    elif outcome.status > 0:
        problems.append(f"exit status {outcome.status}")
    return problems


def documented_absent(target, error):
    """A status query of the store denied with EACCES reads as "absent",
    as permission denied on an ancestor does."""
    return target.is_probe and error == "EACCES"


def documented_pass_over(target, error):
    """In the re-creation, a directory whose file system cannot sync one
    (EINVAL) or that cannot be read (EACCES on its open) is passed over:
    no durability can be asked for there, and the run succeeds."""
    # The open of the new store is no holder's: without it the store cannot
    # be given its attributes.
    return target.step == RECREATION and (
        (target.name in SYNC_CALLS and error == "EINVAL")
        or (target.name in OPEN_CALLS and error == "EACCES"
            and not target.is_restore))


def errors_for(target):
    if target.step == SUCCESS_LINE:
        return SUCCESS_LINE_ERRORS
    if target.name in SYNC_CALLS:
        return SYNC_ERRORS
    if target.is_restore and target.name == "fchown":
        return ERRORS + NARROWING_ERRORS
    return ERRORS


def judge_success(target, error, outcome, original, scene):
    problems = []
    if outcome.stdout != f"Base purgee: {scene.store}\n":
        problems.append("status 0 without the success line")
    if outcome.stderr:
        problems.append("status 0 with output on standard error")
    if documented_absent(target, error):
        # Read as absent: an existing directory is then accepted as it is,
        # and a missing one is made.
        if outcome.store != original.store and not (
                original.store is None and is_empty_store(outcome.store)):
            problems.append("store read as absent, yet changed: " +
                            first_difference(original.store, outcome.store))
        return problems
    if target.step == SUCCESS_LINE and error != "EINTR":
        problems.append(f"the success line's write failed with {error}, "
                        "yet status 0")
    # Without the configuration's size the read grows as it goes.
    tolerated = (error == "EINTR" or target.name == "close"
                 or target.name in MEMORY_CALLS or target.is_size_query
                 or documented_pass_over(target, error)
                 or narrowed(target, error))
    wanted_attributes = attributes_wanted(target, error, original)
    if wanted_attributes is not None and \
            outcome.attributes != wanted_attributes:
        problems.append(f"the new store's owner, group, mode and ACLs are "
                        f"{describe_attributes(outcome.attributes)}, not "
                        f"{describe_attributes(wanted_attributes)}")
    if not is_empty_store(outcome.store, empty_store_mode(original)):
        left = ("absent" if outcome.store is None else
                f"{len(outcome.store) - 1} entries left"
                if outcome.store[""][0] == "dir" else "not a directory")
        problems.append(f"false success: store {left}")
    if not tolerated:
        problems.append(f"status 0 after a failed {target.name} ({error})")
    # A success says the purge is on disk: every directory the run without
    # faults synced is synced, but the one passed over.
    wanted = original.syncs - documented_pass_over(target, error)
    if outcome.syncs is not None and outcome.syncs < wanted:
        problems.append(f"success after {outcome.syncs} of {wanted} "
                        "directory syncs")
    return problems


def judge_report(target, error, outcome, original, scene):
    problems = []
    if error == "EINTR":
        problems.append("an interrupted call was not repeated")
    if target.step in (SUCCESS_LINE, AFTER):
        problems.append(f"status 1 for the {target.step}, not 101")
        return problems
    if outcome.stdout:
        problems.append("status 1 with output on standard output")
    report = REPORT.fullmatch(outcome.stderr)
    if report is None:
        problems.append("malformed report: " + repr(outcome.stderr[:120]))
        return problems
    step = RECREATION if documented_absent(target, error) else target.step
    path = scene.config if step in (READ, PARSE) else scene.store
    wanted = CONTEXTS[step] + path
    if report.group(1) != wanted:
        problems.append(f"context {report.group(1)!r}, not {wanted!r}")
    causes = {os_error_text(error)}
    if target.name in MEMORY_CALLS:
        causes.add("out of memory")
    if report.group(2) is None:
        problems.append("report without a cause")
    elif report.group(2) not in causes:
        problems.append(f"cause {report.group(2)!r}, not the injected "
                        f"{os_error_text(error)!r}")
    store = outcome.store
    if documented_absent(target, error) and store == original.store:
        pass
    elif step in (READ, PARSE) and store != original.store:
        problems.append("store changed by a failed " + step + ": " +
                        first_difference(original.store, store))
    elif target.is_attribute_read and (
            store != original.store or
            outcome.attributes != original.attributes):
        problems.append("a failed read of the store's attributes did not "
                        "leave it whole: " + (first_difference(
                            original.store, store) or "its attributes "
                            "changed"))
    elif step == REMOVAL and original.store is None:
        if store is not None:
            problems.append("store made after a failed removal")
    elif step == REMOVAL:
        if store is None or store[""][0] != "dir":
            problems.append("store gone after a failed removal")
        elif any(original.store.get(name) != entry
                 for name, entry in store.items() if name):
            problems.append("store holds entries it did not hold before")
    elif step == RECREATION and store is not None and not is_empty_store(
            store, empty_store_mode(original)):
        problems.append("store neither absent nor empty after a failed "
                        "re-creation")
    return problems


def judge_abnormal(target, error, outcome, original, scene):
    problems = []
    if target.step != SUCCESS_LINE or error == "EINTR":
        problems.append(f"status 101 in the {target.step} step")
    wanted = "failed printing to stdout: " + os_error_text(error)
    lines = outcome.stderr.splitlines()
    if len(lines) != 1 or wanted not in lines[0] or \
            lines[0].startswith("Error: "):
        problems.append("diagnostic " + repr(outcome.stderr[:120]) +
                        f" does not say {wanted!r}")
    if not is_empty_store(outcome.store, empty_store_mode(original)) or (
            original.attributes is not None and
            outcome.attributes != original.attributes):
        problems.append("status 101 over a store that is not purged")
    return problems


# ---------------------------------------------------------------- the sweep

@dataclasses.dataclass
class Original:
    store: dict
    outside: dict
    syncs: int = 0      # directory syncs of the run without faults
    attributes: tuple = None  # the store's (dir_attributes), None if absent


def can_trace():
    """None when strace can trace and fail a call here, else the reason."""
    if shutil.which("strace") is None:
        return "strace is not installed (apt-get install strace)"
    probe = subprocess.run(
        ["strace", "-qq", "-o", "/dev/null", "-e",
         "inject=getpid:error=EIO:when=1", "true"],
        stdin=subprocess.DEVNULL, capture_output=True, check=False)
    if probe.returncode != 0:
        return ("strace cannot trace a child here: " +
                probe.stderr.decode("utf-8", "replace").strip()[:200])
    return None


def trace_scene(tool, base, number, kind, keep):
    """The plan and the untouched state of one kind of scene, from a run
    without faults."""
    scene = Scene(os.path.join(base, f"t{number:05d}"), kind)
    scene.build()
    original = Original(*scene.state(), attributes=scene.attributes())
    trace_path = scene.root + ".trace"
    traced = run_traced(tool, scene, trace_path)
    if traced.status != 0 or not is_empty_store(scene.state()[0],
                                                 empty_store_mode(original)):
        raise TraceError(f"the run without faults over the {kind} store did "
                         f"not purge it: status {traced.status}, "
                         f"{traced.stderr.strip()!r}")
    if original.attributes and scene.attributes() != original.attributes:
        raise TraceError(f"the run without faults over the {kind} store "
                         "did not give it back its attributes: "
                         f"{describe_attributes(scene.attributes())}, not "
                         f"{describe_attributes(original.attributes)}")
    plan_ = plan(read_trace(trace_path), scene)
    original.syncs = plan_.syncs
    if not keep:
        shutil.rmtree(scene.root)
        os.unlink(trace_path)
    return plan_, original


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the executable")
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--only", metavar="SYSCALL[:INDEX]",
                        help="sweep only this call (for a run by hand)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the traced scenes and their traces")
    options = parser.parse_args()

    reason = can_trace()
    if reason:
        print(f"SKIP: {reason}")
        return SKIP
    tool = os.path.abspath(options.tool)
    os.umask(0o022)
    started = time.monotonic()
    base = tempfile.mkdtemp(prefix="quorin-faults-")
    try:
        plans, originals = {}, {}
        for number, kind in enumerate(Scene.KINDS):
            plans[kind], originals[kind] = trace_scene(
                tool, base, number, kind, options.keep)
        if options.keep:
            print(f"the traced scenes and their traces are in {base}")
        cases = [(target, error) for kind in Scene.KINDS
                 for target in plans[kind].targets
                 for error in errors_for(target)]
        if options.only:
            name, _, index = options.only.partition(":")
            cases = [(t, e) for t, e in cases if t.name == name and
                     (not index or t.index == int(index))]
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            verdicts = list(pool.map(
                lambda numbered: run_case(
                    tool, base, numbered[0] + 1, *numbered[1],
                    plans[numbered[1][0].scene],
                    originals[numbered[1][0].scene]),
                enumerate(cases)))
    except TraceError as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        if not options.keep:
            shutil.rmtree(base, ignore_errors=True)

    seconds = time.monotonic() - started
    failing = [(target, error, status, problems)
               for (target, error), (status, problems) in zip(cases, verdicts)
               if problems]
    covered = sorted({target.name for target, _ in cases})
    documented = sum(documented_absent(t, e) for t, e in cases)
    passed_over = sum(documented_pass_over(t, e) for t, e in cases)
    summary = (f"{len(cases)} runs over "
               + " and ".join(f"{len(plans[kind].targets)} calls of the "
                              f"{kind} store" for kind in Scene.KINDS)
               + f" ({', '.join(covered)})")
    if any(plan_.sanitized for plan_ in plans.values()):
        summary += "; the sanitizer runtime's own calls left out"
    if not failing:
        print(f"fault sweep: {summary}, all sound in {seconds:.0f} s" +
              (f"; {documented} denied store queries read as absent"
               if documented else "") +
              (f"; {passed_over} directory syncs passed over"
               if passed_over else ""))
        return 0
    print(f"fault sweep: {len(failing)} of {len(cases)} runs unsound; "
          f"{summary}")
    print(f"{'store':<6} {'syscall':<11} {'index':>5}  {'errno':<7} "
          f"{'step':<12} {'status':>6}  {'call':<44}  what was wrong")
    for target, error, status, problems in failing:
        print(f"{target.scene:<6} {target.name:<11} {target.index:>5}  "
              f"{error:<7} {target.step:<12} {status:>6}  "
              f"{target.call:<44}  {'; '.join(problems)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
