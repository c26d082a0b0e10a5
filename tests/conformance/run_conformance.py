#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the toml-test corpus against the reader.

--mode valid: every valid case goes through the printer (toml_to_json),
which must exit 0 with nothing on standard error and print the expected
tagged JSON (compared as tagged_json.py describes). Each case is also given
to the real executable, which must reach the record mapping and stop at the
missing `lancedb_path`: the text was read, and every number converted.

--mode invalid: every invalid case is given to the real executable, run in
a temporary directory of its own with a relative path so that nothing else
can be touched. It must exit 1 with a read failure (for the bytes that are
not UTF-8) or a configuration fault, never the missing-field fault, never
another status, never a hang.

Exit status: 0 when every case passed, 1 on any failure, 77 when the corpus
is absent.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tagged_json  # noqa: E402

EXIT_SKIP = 77
TIMEOUT_SECONDS = 10
LISTING = "files-toml-1.1.0"

PARSE_FAULT = "impossible de parser la configuration TOML: "
READ_FAULT = "impossible de lire le fichier de configuration: "
NOT_UTF8 = "stream did not contain valid UTF-8"
MISSING_STORE_KEY = "missing field `lancedb_path`"

# Valid cases that our reader refuses on purpose, each with its reason. A
# case listed here must be refused by the printer; if it is accepted, the
# entry is stale and the case fails.
DECIDED_OTHERWISE = {
}


def is_utf8(data):
    # Python's decoder is strict: no overlongs, no surrogates, nothing above
    # U+10FFFF.
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def first_lines(text, count=4):
    lines = text.splitlines()
    shown = " | ".join(lines[:count])
    return shown + (" | ..." if len(lines) > count else "")


def run(command, stdin_bytes=None, cwd=None):
    """(status, stdout, stderr) or None on a hang. A negative status is the
    signal that ended the process."""
    try:
        done = subprocess.run(
            command, input=stdin_bytes if stdin_bytes is not None else b"",
            capture_output=True, cwd=cwd, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return done.returncode, done.stdout, done.stderr


def describe_status(status):
    return f"killed by signal {-status}" if status < 0 else f"exit {status}"


def run_purge_in_sandbox(purge, name, data):
    """Runs the executable on a copy of the case in a fresh directory.
    Returns (result of run(), names left in the directory)."""
    with tempfile.TemporaryDirectory(prefix="quorin-conformance-") as sandbox:
        with open(os.path.join(sandbox, name), "wb") as copy:
            copy.write(data)
        result = run([purge, name], cwd=sandbox)
        left = sorted(os.listdir(sandbox))
    return result, left


def check_purge_report(purge, case, data, want_read_failure):
    """The executable's refusal of a case, or None when it was right.
    `want_read_failure` None means the missing-field fault is wanted."""
    if b"lancedb_path" in data:
        # A case that names the store could make the tool remove a tree.
        return "not run: the case names lancedb_path"
    name = os.path.basename(case)
    result, left = run_purge_in_sandbox(purge, name, data)
    if result is None:
        return f"quorin-purge hung for {TIMEOUT_SECONDS} s"
    status, out, err = result
    report = err.decode("utf-8", errors="replace")
    if left != [name]:
        return f"quorin-purge left {left} in its directory"
    if status != 1:
        return (f"quorin-purge {describe_status(status)}: "
                f"{first_lines(report) or '(no report)'}")
    if out:
        return f"quorin-purge wrote to standard output: {out[:80]!r}"
    first = report.splitlines()[0] if report else ""
    if not first.startswith("Error: "):
        return f"report does not begin with 'Error: ': {first_lines(report)}"
    if want_read_failure is None:
        if first != "Error: " + PARSE_FAULT + name or \
                MISSING_STORE_KEY not in report:
            return f"want the missing-field fault, got: {first_lines(report)}"
        return None
    if MISSING_STORE_KEY in report:
        return f"accepted as TOML (missing-field fault): {first_lines(report)}"
    if want_read_failure:
        if first != "Error: " + READ_FAULT + name or NOT_UTF8 not in report:
            return f"want the UTF-8 read failure, got: {first_lines(report)}"
    elif first != "Error: " + PARSE_FAULT + name:
        return f"want a configuration fault, got: {first_lines(report)}"
    return None


def check_valid(corpus, printer, purge, case):
    with open(os.path.join(corpus, case), "rb") as source:
        data = source.read()
    expected_path = os.path.join(corpus, case[:-len(".toml")] + ".json")
    with open(expected_path, "rb") as expected_file:
        want = tagged_json.loads(expected_file.read().decode("utf-8"))

    result = run([printer], stdin_bytes=data)
    if result is None:
        return f"printer hung for {TIMEOUT_SECONDS} s"
    status, out, err = result
    report = err.decode("utf-8", errors="replace")
    if case in DECIDED_OTHERWISE:
        if status == 1 and err:
            return None
        return f"accepted, but listed as refused: {DECIDED_OTHERWISE[case]}"
    if status != 0:
        return (f"printer {describe_status(status)}: "
                f"{first_lines(report) or '(no report)'}")
    if err:
        return f"printer wrote to standard error: {first_lines(report)}"
    try:
        got = tagged_json.loads(out.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as problem:
        return f"printer output is not JSON: {problem}"
    difference = tagged_json.compare(want, got)
    if difference:
        return f"decoded differently at {difference}"
    return check_purge_report(purge, case, data, want_read_failure=None)


def check_invalid(corpus, purge, case):
    with open(os.path.join(corpus, case), "rb") as source:
        data = source.read()
    return check_purge_report(purge, case, data,
                              want_read_failure=not is_utf8(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mode", choices=("valid", "invalid"), required=True)
    parser.add_argument("--printer", required=True)
    parser.add_argument("--purge", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()

    listing = os.path.join(args.corpus, LISTING)
    if not os.path.isfile(listing):
        print(f"toml-test corpus not found at {args.corpus}: skipped")
        return EXIT_SKIP
    for tool in (args.printer, args.purge):
        if not os.access(tool, os.X_OK):
            print(f"not an executable: {tool}")
            return 1

    with open(listing, encoding="utf-8") as lines:
        listed = [line.strip() for line in lines if line.strip()]
    prefix = args.mode + "/"
    cases = [c for c in listed if c.startswith(prefix) and c.endswith(".toml")]
    if not cases:
        print(f"{LISTING} lists no {args.mode} case")
        return 1
    stale = sorted(set(DECIDED_OTHERWISE) - set(cases))
    printer = os.path.abspath(args.printer)
    purge = os.path.abspath(args.purge)

    def check(case):
        if args.mode == "valid":
            return check_valid(args.corpus, printer, purge, case)
        return check_invalid(args.corpus, purge, case)

    workers = min(16, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        verdicts = list(pool.map(check, cases))

    failures = [(c, v) for c, v in zip(cases, verdicts) if v is not None]
    failures += [(c, "listed as refused but not a listed case") for c in stale]
    for case, reason in failures:
        print(f"FAIL {case}: {reason}")
    print(f"{len(cases) - len(failures) + len(stale)} passed, "
          f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
