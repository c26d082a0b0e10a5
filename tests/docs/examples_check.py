#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the files under examples/ against the real executable.

    --mistake DIR/NAME   NAME.toml must give exactly NAME.stderr, status 1,
                         nothing on standard output and nothing touched
    --pairs DIR          every NAME.toml has its NAME.stderr and back
    --config FILE        FILE purges its store and prints the success line

The examples name their store /tmp/quorin-purge-example/lancedb. Each run
moves that directory to a fresh one under /tmp with a name of the same
length, in the configuration and in the expected report alike, so columns
and carets stay where they were and the run cannot reach the example store
or anything else. A mistake runs with the configuration's bare file name as
its argument, from a directory that holds the file, as in examples/mistakes.
"""

import argparse
import os
import re
import secrets
import shutil
import string
import subprocess
import sys
import tempfile

EXAMPLE_ROOT = "/tmp/quorin-purge-example"


class Sandbox:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="quorin-examples-")
        alphabet = string.ascii_lowercase + string.digits
        while True:
            name = "/tmp/" + "".join(secrets.choice(alphabet)
                                     for _ in range(len(EXAMPLE_ROOT) - 5))
            try:
                os.mkdir(name, 0o755)
                break
            except FileExistsError:
                continue
        self.root = name

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def relocate(self, text):
        return text.replace(EXAMPLE_ROOT, self.root)

    def check_text(self, text, what):
        """Every absolute path in the text lies in the sandbox."""
        for match in re.finditer(r"(?<![\w.:/~-])/[^\s\"',\]\}]*", text):
            path = os.path.normpath(match.group(0))
            if not any(path == top or path.startswith(top + "/")
                       for top in (self.work, self.root)):
                raise SystemExit(f"FAIL: {what} names {match.group(0)!r}, "
                                 "outside the test's temporary directories")


def run(tool, box, name, text):
    box.check_text(text, name)
    with open(os.path.join(box.work, name), "w", encoding="utf-8") as f:
        f.write(text)
    env = {k: v for k, v in os.environ.items() if k != "QUORIN_BACKTRACE"}
    old = os.umask(0o022)
    try:
        return subprocess.run([tool, name], cwd=box.work, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
    finally:
        os.umask(old)


def check_mistake(tool, base):
    failures = []
    name = os.path.basename(base)
    with open(base + ".toml", encoding="utf-8") as f:
        toml = f.read()
    with open(base + ".stderr", "rb") as f:
        want = f.read()
    box = Sandbox()
    try:
        r = run(tool, box, name + ".toml", box.relocate(toml))
        want = box.relocate(want.decode("utf-8")).encode("utf-8")
        if r.stderr != want:
            failures.append(f"stderr {r.stderr!r}\n     want   {want!r}")
        if r.returncode != 1:
            failures.append(f"status {r.returncode}, want 1")
        if r.stdout:
            failures.append(f"stdout {r.stdout!r}, want nothing")
        if os.listdir(box.root):
            failures.append(f"the run created {os.listdir(box.root)}")
        if sorted(os.listdir(box.work)) != [name + ".toml"]:
            failures.append(f"the run left {sorted(os.listdir(box.work))}")
    finally:
        box.close()
    return failures


def check_pairs(directory):
    names = os.listdir(directory)
    failures = []
    for entry in sorted(names):
        stem, ext = os.path.splitext(entry)
        other = {".toml": ".stderr", ".stderr": ".toml"}.get(ext)
        if other and stem + other not in names:
            failures.append(f"{entry} has no {stem}{other}")
    return failures


def check_config(tool, path):
    failures = []
    with open(path, encoding="utf-8") as f:
        toml = f.read()
    if EXAMPLE_ROOT + "/" not in toml:
        return [f"{path} no longer names a store under {EXAMPLE_ROOT}"]
    box = Sandbox()
    try:
        store = os.path.join(box.root, "lancedb")
        os.makedirs(os.path.join(store, "data", "_versions"))
        with open(os.path.join(store, "data", "part-0.lance"), "w") as f:
            f.write("demo\n")
        r = run(tool, box, os.path.basename(path), box.relocate(toml))
        want = f"Base purgee: {store}\n".encode()
        if r.stdout != want or r.stderr or r.returncode != 0:
            failures.append(f"status {r.returncode}, stdout {r.stdout!r}, "
                            f"stderr {r.stderr!r}; want {want!r} and 0")
        elif os.listdir(store):
            failures.append(f"the store still holds {os.listdir(store)}")
    finally:
        box.close()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--mistake")
    group.add_argument("--pairs")
    group.add_argument("--config")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool) if args.tool else None
    if args.mistake:
        what, failures = args.mistake, check_mistake(tool, args.mistake)
    elif args.pairs:
        what, failures = args.pairs, check_pairs(args.pairs)
    else:
        what, failures = args.config, check_config(tool, args.config)
    for failure in failures:
        print(f"FAIL {what}: {failure}")
    if not failures:
        print(f"ok   {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
