#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Which skips a run may have: the one list, tests/allowed_skips, and its judge.

A test that skips has tested nothing. Outside CI that is what a developer
without root or loop devices expects, and the skip stays a skip, listed
with its reason. When CI runs (CI set to anything but "", "0" or "false"),
a skip means a machine that lacks an install step, and it fails the run
unless tests/allowed_skips names the test and the very reason it gave.

The list holds one entry a line, `PATTERN: REASON`: PATTERN is a shell
pattern over the test's name, REASON a text that the skipped test's output
must contain. Names are ctest's, and for the cases that a suite runs inside
one ctest test, that test's name, a slash and the case (as
filesystems_xfs/Suite.Case or powercut_ext4/lancedb).

    skip_policy.py --ctest build/debug/ctest-results.xml

lists the skips of a ctest run from its JUnit file and exits 1 under CI
when one of them is not allowed. power_cut.py and run_on_filesystem.py
judge their inner skips through `inner_skip_fails`.
"""

import argparse
import fnmatch
import os
import sys
import xml.etree.ElementTree as ElementTree

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                    "allowed_skips")


def under_ci():
    return os.environ.get("CI", "").strip().lower() not in ("", "0", "false")


def load(path=LIST):
    """The list's entries as (pattern, reason) pairs."""
    entries = []
    with open(path, encoding="utf-8") as listed:
        for number, line in enumerate(listed, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            pattern, colon, reason = line.partition(": ")
            if not colon or not pattern or not reason.strip():
                raise ValueError(f"{path}:{number}: not PATTERN: REASON")
            entries.append((pattern, reason.strip()))
    return entries


def reason_of(output):
    """The reason a skipped test gave, as far as its output tells: the line
    after googletest's "Skipped", or a "skipped: ..." line, or its last."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1]
    for line in reversed(lines):
        if line.lower().startswith(("skipped: ", "skip: ")):
            return line.split(": ", 1)[1]
        if " skipped: " in line:
            return line
    return lines[-1] if lines else "(no reason given)"


def allowed(name, output, entries):
    """The entry that allows this skip, or None."""
    for pattern, reason in entries:
        if fnmatch.fnmatchcase(name, pattern) and reason in output:
            return pattern, reason
    return None


def judge(skips, entries=None):
    """Prints one line per skip and returns how many fail the run: none
    outside CI, the ones the list does not allow under CI."""
    entries = load() if entries is None else entries
    ci = under_ci()
    failing = 0
    for name, output in skips:
        reason = reason_of(output)
        if allowed(name, output, entries):
            verdict = "allowed"
        elif ci:
            verdict = "NOT ALLOWED under CI (tests/allowed_skips)"
            failing += 1
        else:
            verdict = "fails under CI"
        print(f"skipped: {name}: {reason} [{verdict}]", flush=True)
    return failing


def inner_skip_fails(name, reason):
    """For a case skipped inside a test: whether it fails that test."""
    return judge([(name, reason)]) > 0


def ctest_skips(junit):
    """(name, output) of every test that a ctest JUnit file shows skipped."""
    skips = []
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        if case.get("status") in ("notrun", "disabled") or \
                case.find("skipped") is not None:
            parts = [case.findtext("system-out") or ""]
            skipped = case.find("skipped")
            if skipped is not None:
                parts.append(skipped.get("message") or "")
            skips.append((case.get("name"), "\n".join(parts)))
    return skips


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ctest", required=True, metavar="JUNIT",
                        help="the JUnit file of a ctest run")
    args = parser.parse_args()
    skips = ctest_skips(args.ctest)
    if not skips:
        print("skipped: none")
        return 0
    failing = judge(skips)
    print(f"{len(skips)} test(s) skipped"
          + (f", {failing} of them not allowed under CI" if failing else ""))
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
