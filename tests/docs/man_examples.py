#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the examples of the manual page against the real executable.

The page marks its example blocks with roff comments:

    .\\" example: NAME     starts an example (a fresh set of directories)
    .\\" file: PATH        the next .EX block is the content of PATH
    .\\" session           the next .EX block is a shell session
    .\\" fragment          the next .EX block is only shown, never run

In a session, "$ " lines are commands and the lines after each one are its
exact output: standard output for a run that succeeds, standard error for a
report (the tool writes to one of them only). A last output line "..." stands
for one or more further lines. Only a few commands are understood, and only
paths inside the example's temporary directories may be named, so a fault in
the tool or in the page cannot reach anything else on the machine:

    quorin-purge [CONFIG] [>/dev/full]   with VAR=value assignments in front
    mkdir -p, touch, ln -s, ls, stat     on the temporary paths
    umask NNN, echo $?                   handled here

/var/lib/quorin, /srv/quorin and /etc/quorin stand for directories created
under /tmp with names of the same length, so a relocated report keeps its
columns and carets. Every session runs under umask 022 until it says
otherwise.
"""

import argparse
import os
import re
import secrets
import shlex
import shutil
import string
import subprocess
import sys
import tempfile

PREFIXES = ("/var/lib/quorin", "/srv/quorin", "/etc/quorin")
TOOL_NAME = "quorin-purge"
EXTERNAL = ("mkdir", "touch", "ln", "ls", "stat")

# Keep in sync with the escapes the page uses; anything else is refused so
# that no escape reaches a comparison half translated.
ROFF_ESCAPES = {
    "-": "-", "e": "\\", "&": "", " ": " ", "\\": "\\",
    "(ga": "`", "(aq": "'", "(dq": '"', "(ha": "^", "(ti": "~",
    "fB": "", "fI": "", "fR": "", "fP": "",
}
ROFF_ESCAPE = re.compile(r"\\(\(..|f.|.)")

MARK = re.compile(r'^\.\\"\s*(example|file|session|fragment)\b:?\s*(.*)$')


class PageError(Exception):
    pass


def unescape(line, where):
    def one(match):
        code = match.group(1)
        if code not in ROFF_ESCAPES:
            raise PageError(f"{where}: escape \\{code} is not understood")
        return ROFF_ESCAPES[code]
    return ROFF_ESCAPE.sub(one, line)


def read_page(path):
    """The examples of the page, in order: {name: [steps]}."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples = {}
    current = None
    pending = None
    i = 0
    while i < len(lines):
        line = lines[i]
        where = f"{path}:{i + 1}"
        mark = MARK.match(line)
        if mark:
            kind, arg = mark.group(1), mark.group(2).strip()
            if kind == "example":
                if pending:
                    raise PageError(f"{where}: mark '{pending[0]}' has no block")
                if not arg or arg in examples:
                    raise PageError(f"{where}: example needs a new name")
                current = examples.setdefault(arg, [])
                pending = None
            else:
                if pending:
                    raise PageError(f"{where}: two marks for one block")
                if kind != "fragment" and current is None:
                    raise PageError(f"{where}: '{kind}' outside an example")
                if (kind == "file") != bool(arg):
                    raise PageError(f"{where}: 'file' needs a path, and only it")
                pending = (kind, arg, where)
        elif line.startswith(".SH") or line.startswith(".SS"):
            if pending:
                raise PageError(f"{where}: mark '{pending[0]}' has no block")
        elif line.strip() == ".EX":
            if not pending:
                raise PageError(f"{where}: example block without a mark")
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != ".EE":
                if lines[i][:1] in (".", "'"):
                    raise PageError(f"{path}:{i + 1}: request inside a block")
                body.append(unescape(lines[i], f"{path}:{i + 1}"))
                i += 1
            if i == len(lines):
                raise PageError(f"{where}: .EX without .EE")
            kind, arg, mark_where = pending
            pending = None
            if kind == "file":
                current.append(("file", arg, body, mark_where))
            elif kind == "session":
                current.append(("session", None, body, mark_where))
        i += 1
    if pending:
        raise PageError(f"{pending[2]}: mark '{pending[0]}' has no block")
    if not examples:
        raise PageError(f"{path}: no example found")
    return examples


class Sandbox:
    """The temporary directories of one example and the path rules."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="quorin-man-")
        self.moved = {}
        alphabet = string.ascii_lowercase + string.digits
        for prefix in PREFIXES:
            while True:
                name = "/tmp/" + "".join(
                    secrets.choice(alphabet) for _ in range(len(prefix) - 5))
                try:
                    os.mkdir(name, 0o755)
                except FileExistsError:
                    continue
                self.moved[prefix] = name
                break

    def close(self):
        # rmtree unlinks symbolic links without following them.
        for path in [self.work, *self.moved.values()]:
            shutil.rmtree(path, ignore_errors=True)

    def relocate(self, text):
        for prefix, name in self.moved.items():
            text = text.replace(prefix, name)
        return text

    def inside(self, path):
        """Whether an absolute path lies in one of the sandbox directories."""
        real = os.path.normpath(path)
        for top in [self.work, *self.moved.values()]:
            if real == top or real.startswith(top + "/"):
                return True
        return False

    def require_inside(self, path, what):
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        full = path if path.startswith("/") else os.path.join(self.work, path)
        if ".." in full.split("/") or not self.inside(full):
            raise PageError(f"{what} names {path!r}, outside the example's "
                            "temporary directories")

    def check_text(self, text, what):
        for match in re.finditer(r"(?<![\w.:/~-])/[^\s\"',\]\}]*", text):
            self.require_inside(match.group(0), what)


ANSI_C = re.compile(r"\$'((?:[^'\\]|\\.)*)'")


def decode_ansi_c(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        octal = re.match(r"[0-7]{1,3}", body[i + 1:])
        if octal:
            out.append(int(octal.group(0), 8) & 0xFF)
            i += 1 + len(octal.group(0))
        elif body[i + 1:i + 2] in ("\\", "'"):
            out += body[i + 1].encode()
            i += 2
        else:
            raise PageError(f"$'...' escape \\{body[i + 1:i + 2]} not understood")
    return bytes(out)


def split_command(command):
    """Words of a command; a $'...' word becomes bytes."""
    raw = {}

    def hold(match):
        key = f"ANSIC{len(raw)}QUOTED"
        raw[key] = decode_ansi_c(match.group(1))
        return key

    words = shlex.split(ANSI_C.sub(hold, command))
    return [raw.get(w, w) for w in words]


def expect_output(expected, actual):
    """None when actual matches the expected lines, else a description."""
    if expected and expected[-1] == "...":
        head = "".join(line + "\n" for line in expected[:-1]).encode()
        if actual.startswith(head) and len(actual) > len(head):
            return None
        return f"want it to start with {head!r} and go on"
    want = "".join(line + "\n" for line in expected).encode()
    if actual == want:
        return None
    return f"want {want!r}"


def run_tool(tool, words, box, env_extra, umask):
    env = {k: v for k, v in os.environ.items() if k != "QUORIN_BACKTRACE"}
    env.update(env_extra)
    args = [tool]
    stdout_to = None
    for word in words[1:]:
        if word == ">/dev/full":
            stdout_to = "/dev/full"
            continue
        if isinstance(word, str) and word.startswith(">"):
            raise PageError(f"redirection {word} not understood")
        if isinstance(word, str) and word.startswith("/") or (
                isinstance(word, bytes) and word.startswith(b"/")):
            box.require_inside(word, "the configuration argument")
        args.append(word)
    for entry in os.listdir(box.work):
        path = os.path.join(box.work, entry)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                box.check_text(box.relocate(f.read()), f"file {entry}")
    sink = open(stdout_to, "wb") if stdout_to else subprocess.PIPE
    try:
        r = subprocess.run(args, cwd=box.work, env=env, stdin=subprocess.DEVNULL,
                           stdout=sink, stderr=subprocess.PIPE, timeout=120,
                           preexec_fn=lambda: os.umask(umask))
    finally:
        if stdout_to:
            sink.close()
    stdout = r.stdout or b""
    # One stream only, and the status that goes with what it carries.
    if r.returncode == 0:
        problems = [] if not r.stderr else [f"status 0 with stderr {r.stderr!r}"]
        return r.returncode, stdout, problems
    problems = []
    if stdout:
        problems.append(f"status {r.returncode} with stdout {stdout!r}")
    if r.stderr.startswith(b"Error: "):
        if r.returncode != 1:
            problems.append(f"a failure report with status {r.returncode}")
    elif r.stderr.startswith(TOOL_NAME.encode() + b": "):
        if r.returncode != 101:
            problems.append(f"an abnormal stop with status {r.returncode}")
    else:
        problems.append(f"status {r.returncode} with stderr {r.stderr!r}")
    return r.returncode, r.stderr, problems


def run_external(words, box, umask):
    name = words[0]
    program = shutil.which(name)
    if program is None:
        raise PageError(f"{name} is not installed")
    args = list(words[1:])
    paths = [a for a in args if not a.startswith("-")]
    if name == "stat":
        if args[:1] != ["-c"] or len(args) < 3:
            raise PageError("stat is run as stat -c FORMAT PATH...")
        paths = args[2:]
    if name == "ln":
        if args[:1] != ["-s"] or len(paths) != 2:
            raise PageError("ln is run as ln -s TARGET NAME")
        # The target of a link is never opened by ln; the root refusal
        # example points one at "/".
        if paths[0] == "/":
            paths = paths[1:]
    for path in paths:
        box.require_inside(path, name)
    r = subprocess.run([program, *args], cwd=box.work, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60,
                       preexec_fn=lambda: os.umask(umask))
    problems = []
    if r.returncode != 0 or r.stderr:
        problems.append(f"{name} failed ({r.returncode}): {r.stderr!r}")
    return r.returncode, r.stdout, problems


def run_session(tool, body, box, where):
    if body and not body[0].startswith("$ "):
        raise PageError(f"{where}: a session starts with a command")
    commands = []
    for line in body:
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            commands[-1][1].append(line)
    failures = []
    status = 0
    umask = 0o022
    for command, expected in commands:
        words = split_command(box.relocate(command))
        env_extra = {}
        while words and isinstance(words[0], str) and re.match(
                r"^[A-Z_][A-Z0-9_]*=", words[0]):
            key, _, value = words.pop(0).partition("=")
            env_extra[key] = value
        if not words:
            raise PageError(f"{where}: empty command")
        name = words[0]
        if name == "umask" and len(words) == 2:
            umask = int(words[1], 8)
            output, problems = b"", []
        elif name == "echo" and words[1:] == ["$?"]:
            output, problems = f"{status}\n".encode(), []
        elif name == TOOL_NAME:
            status, output, problems = run_tool(tool, words, box, env_extra,
                                                umask)
        elif name in EXTERNAL and not env_extra:
            status, output, problems = run_external(words, box, umask)
        else:
            raise PageError(f"{where}: command {command!r} is not understood")
        mismatch = expect_output([box.relocate(e) for e in expected], output)
        if mismatch:
            problems.append(f"got {output!r}; {mismatch}")
        for problem in problems:
            failures.append(f"$ {command}: {problem}")
    return failures


def run_example(tool, steps):
    box = Sandbox()
    old_umask = os.umask(0o022)
    try:
        failures = []
        for kind, path, body, where in steps:
            if kind == "file":
                text = box.relocate("".join(line + "\n" for line in body))
                box.check_text(text, f"{where}: file {path}")
                target = box.relocate(path)
                box.require_inside(target, f"{where}: file")
                if not target.startswith("/"):
                    target = os.path.join(box.work, target)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(text)
            else:
                failures += run_session(tool, body, box, where)
        return failures
    finally:
        os.umask(old_umask)
        box.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--example", action="append",
                        help="run only this example (repeatable)")
    args = parser.parse_args()
    try:
        examples = read_page(args.page)
        names = args.example or list(examples)
        failed = False
        for name in names:
            if name not in examples:
                raise PageError(f"no example named {name!r}")
            failures = run_example(os.path.abspath(args.tool), examples[name])
            for failure in failures:
                print(f"FAIL {name}: {failure}", flush=True)
            if not failures:
                print(f"ok   {name}", flush=True)
            failed = failed or bool(failures)
        return 1 if failed else 0
    except PageError as error:
        print(f"FAIL: {error}", flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
