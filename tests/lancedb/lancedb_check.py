#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Purges stores that the real LanceDB client made, and has it judge them.

    lancedb_check.py --tool PATH CASE
    lancedb_check.py --tool PATH --measure-writer RUNS

Each case builds its stores with store.mjs (beside this script: the npm
package @lancedb/lancedb run by node, two tables of several versions with
a deletion and a scalar index each), runs the real executable on them
through a configuration file, and then has the client open the store
path: it must list no table, and a table it creates there must be found
by a vector search.

--measure-writer is no test: it purges RUNS stores while a client keeps
adding rows to one, then does the same with `rm -rf` and `mkdir -p`, and
tallies what each ended in. What it sees depends on timing.

Everything is made under a temporary folder of the run, in
$QUORIN_TEST_ROOT when set, /tmp otherwise, and removed at the end.
Exits 77 (skipped), saying why, when node or the client is missing.
"""

import argparse
import collections
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "support"))
from file_records import is_empty_dir, reported_purged, snapshot  # noqa: E402

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
STORE_SCRIPT = os.path.join(HERE, "store.mjs")
TABLES = ["documents", "events"]
# The user a service runs as, the store's owner, when root purges it.
SERVICE_USER = "nobody"
SERVICE_MODE = 0o750


class Skip(Exception):
    """The client cannot run here; the text says why."""


def find_node():
    for name in ("node", "nodejs"):
        found = shutil.which(name)
        if found:
            return found
    raise Skip("node is not installed (dev/deps.sh installs it)")


class Check:
    def __init__(self, tool, node, work):
        self.tool = tool
        self.node = node
        self.work = work
        self.failures = []

    def expect(self, ok, what, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {what}"
              + (f": {detail}" if detail and not ok else ""), flush=True)
        if not ok:
            self.failures.append(what)
        return ok

    def client(self, command, store, check=True, user=None):
        """Runs store.mjs; as `user` ((uid, gid), no other group) when
        given, as a service runs the client."""
        identity = {}
        if user is not None:
            identity = dict(user=user[0], group=user[1], extra_groups=[],
                            cwd="/")
        done = subprocess.run([self.node, STORE_SCRIPT, command, store],
                              capture_output=True, text=True, timeout=120,
                              check=False, **identity)
        if done.returncode == SKIP:
            raise Skip(done.stdout.strip().removeprefix("skipped: "))
        if check and done.returncode != 0:
            raise AssertionError(f"store.mjs {command} {store}: status "
                                 f"{done.returncode}\n{done.stdout}{done.stderr}")
        return done

    def build(self, store, user=None):
        summary = self.client("build", store, user=user).stdout.strip()
        print(f"built {store}: {summary}", flush=True)

    def judge(self, store, what, user=None):
        done = self.client("judge", store, check=False, user=user)
        self.expect(done.returncode == 0, f"{what}: the client finds an empty "
                    "store and can use it", (done.stdout + done.stderr).strip())

    def purge(self, store):
        config = os.path.join(self.work, "config_quorin.toml")
        with open(config, "w", encoding="utf-8") as out:
            out.write(f'lancedb_path = "{store}"\n')
        return subprocess.run([self.tool, config], capture_output=True,
                              text=True, timeout=120, check=False)

    def expect_purged(self, store, what):
        done = self.purge(store)
        self.expect(reported_purged(done, store),
                    f"{what}: status 0 and the success line",
                    f"status {done.returncode}, {done.stdout!r}, {done.stderr!r}")
        self.expect(is_empty_dir(store),
                    f"{what}: the store is an empty folder")


def case_purged_store_reopens(check):
    """The store a service left, purged; then the store the client made
    after that purge, purged again."""
    store = os.path.join(check.work, "srv", "lancedb")
    check.build(store)
    check.expect(all(f"{t}.lance" in os.listdir(store) for t in TABLES),
                 "the client made a folder for each table")
    check.expect_purged(store, "a store of two tables")
    check.judge(store, "after the purge")
    check.expect_purged(store, "the store made after the purge")
    check.judge(store, "after the second purge")


def case_linked_store_keeps_its_target(check):
    """A store path that is a link to the store: the link goes and an empty
    store takes its place; the tables behind it stay whole and readable."""
    target = os.path.join(check.work, "data", "lancedb")
    check.build(target)
    os.mkdir(os.path.join(check.work, "srv"))
    store = os.path.join(check.work, "srv", "lancedb")
    os.symlink(os.path.join("..", "data", "lancedb"), store)
    before = snapshot(target)
    check.expect_purged(store, "a store path that links to the store")
    check.judge(store, "at the link's place")
    check.expect(snapshot(target) == before,
                 "behind the link, not one file of the store changed")
    listed = check.client("tables", target).stdout.split()
    check.expect(listed == TABLES, "behind the link, the client still lists "
                 "both tables", f"it lists {listed}")


def service_user(check):
    """The uid and gid of SERVICE_USER, once it is sure that user can run
    the client on a folder of the work folder; a Skip saying why not."""
    if os.geteuid() != 0:
        raise Skip("purging another user's store as root needs root")
    try:
        entry = pwd.getpwnam(SERVICE_USER)
    except KeyError:
        raise Skip(f"there is no user {SERVICE_USER}") from None
    user = (entry.pw_uid, entry.pw_gid)
    client = os.environ.get("QUORIN_LANCEDB_CLIENT") or os.path.join(
        HERE, os.pardir, os.pardir, "build", "lancedb-client")
    package = os.path.join(client, "node_modules", "@lancedb", "lancedb",
                           "package.json")
    # The source tree, the client or the temporary folder may sit under a
    # folder of root's that others cannot search.
    reachable = subprocess.run(
        ["sh", "-c", 'test -r "$1" && test -r "$2" && test -x "$3"', "sh",
         STORE_SCRIPT, package, check.work], user=user[0], group=user[1],
        extra_groups=[], cwd="/", check=False)
    if reachable.returncode != 0:
        raise Skip(f"{SERVICE_USER} cannot read {STORE_SCRIPT} or {package}, "
                   f"or search {check.work}")
    return user


def case_service_store_stays_its_users(check):
    """A service's store, made by the client run as the service's user in
    a folder that user owns, mode 0750, is purged by root, as an operator
    runs the tool with sudo. The client, as that user again, must create
    and search a table there: a store handed back as root's, 0755, refuses
    it the write."""
    os.chmod(check.work, 0o755)  # made 0700; a service's path is searchable
    user = service_user(check)
    holder = os.path.join(check.work, "srv")  # root's, as /var/lib is
    os.mkdir(holder, 0o755)
    store = os.path.join(holder, "lancedb")
    os.mkdir(store)
    os.chown(store, *user)
    os.chmod(store, SERVICE_MODE)
    check.build(store, user=user)
    check.expect_purged(store, "a service user's store purged by root")
    info = os.lstat(store)
    got = (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode))
    check.expect(got == (*user, SERVICE_MODE),
                 f"the store is {SERVICE_USER}'s again, mode "
                 f"{SERVICE_MODE:o}", f"owner {got[0]}, group {got[1]}, "
                 f"mode {got[2]:o}")
    check.judge(store, f"as {SERVICE_USER}, after the purge", user=user)


CASES = {name[len("case_"):]: case for name, case in globals().items()
         if name.startswith("case_")}


# --- The measurement: a client that writes during the purge ----------------

def writer_outcome(check, store, purge):
    """Builds a store, starts a client adding rows to it, purges it with
    `purge` once the first row is in, and says how that ended: the status,
    the cause (the report's last line, less any path), how many of the
    files the build made are left unchanged, the tables the client lists
    then, and what the writer says."""
    check.build(store)
    built = {path: entry for path, entry in snapshot(store).items()
             if isinstance(entry, bytes) and entry.startswith(b"file: ")}
    writer = subprocess.Popen([check.node, STORE_SCRIPT, "append", store],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    try:
        ready = writer.stdout.readline().strip()
        if ready != "ready":
            raise AssertionError(f"the writer did not start: {ready!r} "
                                 f"{writer.stderr.read()}")
        done = purge(store)
    finally:
        writer.send_signal(signal.SIGTERM)
        try:
            writer_says, _ = writer.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            writer.kill()
            writer_says, _ = writer.communicate()
    lines = done.stderr.strip().splitlines()
    cause = lines[-1].rsplit(": ", 1)[-1].strip() if lines else ""
    after = snapshot(store) if os.path.isdir(store) else {}
    left = sum(after.get(path) == entry for path, entry in built.items())
    tables = check.client("tables", store, check=False).stdout.split() \
        if os.path.isdir(store) else []
    return done.returncode, cause, f"{left} of {len(built)}", tables, \
        writer_says.strip()


def rm_and_mkdir(store):
    return subprocess.run(["sh", "-c", 'rm -rf -- "$1" && mkdir -p -- "$1"',
                           "sh", store], capture_output=True, text=True,
                          timeout=120, check=False)


def measure_writer(check, runs):
    for name, purge in (("quorin-purge", check.purge),
                        ("rm -rf && mkdir -p", rm_and_mkdir)):
        tally = collections.Counter()
        for run in range(runs):
            store = os.path.join(check.work, f"writer-{run}", "lancedb")
            status, cause, left, tables, writer = writer_outcome(
                check, store, purge)
            print(f"{name} run {run + 1}: status {status} {cause!r}; "
                  f"built files left: {left}; tables then: {tables}; "
                  f"writer: {writer[:160]}", flush=True)
            tally[(status, cause)] += 1
            shutil.rmtree(os.path.dirname(store), ignore_errors=True)
        for (status, cause), count in tally.most_common():
            print(f"{name}: {count} of {runs} runs: status {status} {cause!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--list", action="store_true", help="print the cases")
    parser.add_argument("--measure-writer", type=int, metavar="RUNS")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.measure_writer is None and args.case not in CASES:
        parser.error(f"case must be one of {', '.join(CASES)}")
    root = os.path.abspath(os.environ.get("QUORIN_TEST_ROOT") or "/tmp")
    work = tempfile.mkdtemp(prefix="quorin-lancedb-", dir=root)
    try:
        check = Check(os.path.abspath(args.tool), find_node(), work)
        if args.measure_writer is not None:
            measure_writer(check, args.measure_writer)
        else:
            CASES[args.case](check)
    except Skip as reason:
        print(f"skipped: {reason}")
        return SKIP
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in check.failures:
        print(f"FAIL {args.case}: {failure}", file=sys.stderr)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
