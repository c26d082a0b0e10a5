#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs quorin-purge on a pseudo-terminal and checks its live count.

    live_count_check.py --tool PATH CASE

Every case purges a store that takes well over a second to empty: strace
holds each openat of the run for 5 ms or more, and the store holds 500
folders of eight files each (4,501 entries, one openat per folder). The
tool looks at its clock every 2,048 removed entries, so by its first look
at least 228 held openats lie behind it, more than a second: the line is
drawn there and again at 4,096, and every count it shows is a multiple of
2,048.

Each case runs the same purge twice on fresh stores, once with standard
output and standard error on files (what scripts see) and once with the
case's streams on the pseudo-terminal, and compares: where the count may
show, the terminal must receive the counts, one erase, and then exactly the
bytes of the first run, so the screen ends up the same; where it may not,
the terminal and every other stream get exactly the first run's bytes.

The signal cases send SIGINT, SIGTERM or SIGHUP to the tool once its
count is on the terminal: the line must be erased and the process must
still end killed by that signal; with SIGHUP ignored, as nohup leaves it,
the run must go on to its success line; with standard error on a file,
the signal kills and nothing reaches standard error.

Exits 77 (skipped) when strace is missing or may not trace here.
"""

import argparse
import errno
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77
FOLDERS = 500
FILES_PER_FOLDER = 8
ENTRIES = FOLDERS * (FILES_PER_FOLDER + 1) + 1  # the store itself too
ENTRIES_PER_CHECK = 2048
OPENAT_DELAY_US = 5000
ERASE = b"\r\x1b[K"
DRAW = rb"\r(suppression de [^\r\n\x1b]*?: (\d+) entrees)\x1b\[K"
ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def strace_argv(tool, config, fail_unlink_at=None, log="/dev/null",
                trace="openat,unlinkat"):
    argv = ["strace", "--seccomp-bpf", "-f", "-o", log, "-e", f"trace={trace}",
            "-e", f"inject=openat:delay_exit={OPENAT_DELAY_US}"]
    if fail_unlink_at is not None:
        argv += ["-e", f"inject=unlinkat:error=EACCES:when={fail_unlink_at}"]
    return argv + [tool, config]


def can_trace():
    if shutil.which("strace") is None:
        return False
    probe = subprocess.run(["strace", "--seccomp-bpf", "-f", "-o", "/dev/null",
                            "-e", "inject=openat:delay_exit=1", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


def screen(data):
    """The rows a terminal shows after `data`: text, CR, LF and ESC [ K."""
    rows, row, col = [bytearray()], 0, 0
    at = 0
    while at < len(data):
        if data.startswith(b"\x1b[K", at):
            del rows[row][col:]
            at += 3
            continue
        byte = data[at]
        at += 1
        if byte == 0x0d:
            col = 0
        elif byte == 0x0a:
            row += 1
            if row == len(rows):
                rows.append(bytearray())
        elif byte < 0x20 or byte == 0x7f:
            raise AssertionError(f"unexpected control byte {byte:#x} in {data!r}")
        else:
            line = rows[row]
            if len(line) < col:
                line.extend(b" " * (col - len(line)))
            line[col:col + 1] = bytes([byte])
            col += 1
    return [bytes(r) for r in rows]


def on_terminal(text):
    """What the terminal gets for bytes written to it (ONLCR)."""
    return text.replace(b"\n", b"\r\n")


class Purge:
    """A store that is slow to empty, with its configuration, under /tmp."""

    def __init__(self, tool, store_name="store", folders=FOLDERS):
        self.tool = tool
        self.folders = folders
        self.work = tempfile.mkdtemp(prefix="quorin-tty-")
        self.store = os.path.join(self.work, store_name)
        self.config = os.path.join(self.work, "config_quorin.toml")
        with open(self.config, "w", encoding="utf-8") as out:
            out.write(f'lancedb_path = "{self.store}"\n')

    def fill(self):
        if os.path.lexists(self.store):
            shutil.rmtree(self.store)
        os.makedirs(self.store)
        for folder in range(self.folders):
            path = os.path.join(self.store, f"fragment-{folder:04d}")
            os.mkdir(path)
            for name in range(FILES_PER_FOLDER):
                os.close(os.open(os.path.join(path, f"part-{name}"),
                                 os.O_CREAT | os.O_WRONLY, 0o644))

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


def traced_pid(tracer):
    """The process that strace runs: its one child. The tool neither forks
    nor starts threads, so there is no other."""
    with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children",
              encoding="ascii") as children:
        pids = children.read().split()
    assert len(pids) == 1, pids
    return int(pids[0])


def run(argv, env, streams, columns=80, controlling=True, background=False,
        close_terminal=False, on_count=None, on_start=None, ignore_hangup=False):
    """Runs argv with stdin on a new pseudo-terminal and stdout and stderr
    as `streams` says ("tty", "file", "null" or "broken", a pipe without a
    reader). With `close_terminal`, the terminal's other end is closed once
    the first count has come, so every later write to it fails. `on_count`
    is called with the child once the first count has come, `on_start` as
    soon as the child runs; with `ignore_hangup` the child starts with
    SIGHUP ignored, as nohup starts it. Returns the status, what the
    terminal received and the bytes of each stream that went to a file."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    files, fds, closers = {}, [], []
    for name in ("stdout", "stderr"):
        kind = streams[name]
        if kind == "tty":
            fds.append(slave)
        elif kind == "null":
            fds.append(subprocess.DEVNULL)
        elif kind == "file":
            files[name] = tempfile.TemporaryFile()
            fds.append(files[name])
        elif kind == "broken":
            reader, writer = os.pipe()
            os.close(reader)
            fds.append(writer)
            closers.append(writer)
        else:
            raise ValueError(kind)

    def become_terminal_owner():
        if controlling:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if ignore_hangup:
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

    if background:
        argv = [sys.executable, os.path.abspath(__file__), "--in-background"] + argv
    child = subprocess.Popen(argv, stdin=slave, stdout=fds[0], stderr=fds[1],
                             env=env, start_new_session=True,
                             preexec_fn=become_terminal_owner)
    os.close(slave)
    for fd in closers:
        os.close(fd)
    if on_start is not None:
        on_start(child)
    received = bytearray()
    while not (close_terminal and b" entrees" in received):
        try:
            chunk = os.read(master, 4096)
        except OSError as failure:
            if failure.errno != errno.EIO:
                raise
            break
        if not chunk:
            break
        received += chunk
        if on_count is not None and b" entrees" in received:
            on_count(child)
            on_count = None
    os.close(master)
    status = child.wait()
    captured = {}
    for name, handle in files.items():
        handle.seek(0)
        captured[name] = handle.read()
        handle.close()
    return status, bytes(received), captured


def in_background(argv):
    """Runs argv in a process group of its own, which is not the terminal's
    foreground group, and exits with its status."""
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.execvp(argv[0], argv)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


def base_env(term="xterm"):
    # LeakSanitizer cannot work under ptrace and would fail a sanitized
    # build's every run at exit.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C",
           "ASAN_OPTIONS": "detect_leaks=0"}
    if term is not None:
        env["TERM"] = term
    return env


class Checker:
    def __init__(self, tool):
        self.tool = tool
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)

    def reference(self, purge, fail_unlink_at, stdout="file"):
        """Status, stdout and stderr of the purge when nothing is a terminal:
        0 with the success line, 1 with a report when an unlinkat is made to
        fail, 101 with a diagnostic when standard output is broken."""
        purge.fill()
        status, received, captured = run(
            strace_argv(self.tool, purge.config, fail_unlink_at), base_env(),
            {"stdout": stdout, "stderr": "file"})
        assert received == b"", received
        out, err = captured.get("stdout", b""), captured["stderr"]
        # Nothing of the count reaches a file, whatever the outcome.
        self.expect(b"suppression" not in out + err, f"count in a file: {err!r}")
        if stdout == "broken":
            self.expect(status == 101 and err.startswith(
                b"quorin-purge: failed printing to stdout: "),
                f"reference run: {status}, {err!r}")
        elif fail_unlink_at is not None:
            self.expect(status == 1 and err.startswith(b"Error: "),
                        f"reference run: {status}, {err!r}")
        else:
            self.expect(status == 0 and err == b""
                        and out == f"Base purgee: {purge.store}\n".encode(),
                        f"reference run: {status}, {out!r}, {err!r}")
        return status, out, err

    def counted(self, purge, streams, fail_unlink_at=None, columns=80,
                min_draws=2, max_count=ENTRIES, hangup_ignored=False):
        """The count shows on the terminal, then is erased before the bytes
        a script would have seen. With `hangup_ignored`, the tool starts with
        SIGHUP ignored and gets one once its count shows."""
        want_status, want_out, want_err = self.reference(
            purge, fail_unlink_at, "broken" if streams["stdout"] == "broken"
            else "file")
        purge.fill()
        on_count = None
        if hangup_ignored:
            def on_count(tracer):
                os.kill(traced_pid(tracer), signal.SIGHUP)
        status, received, captured = run(
            strace_argv(self.tool, purge.config, fail_unlink_at), base_env(),
            streams, columns=columns, on_count=on_count,
            ignore_hangup=hangup_ignored)
        self.expect(status == want_status, f"status {status}, want {want_status}")
        shown = b""
        if streams["stdout"] == "tty":
            shown += on_terminal(want_out)
        elif streams["stdout"] == "file":
            self.expect(captured["stdout"] == want_out,
                        f"stdout {captured['stdout']!r}, want {want_out!r}")
        shown += on_terminal(want_err)
        lead = b"suppression de "
        draw = DRAW
        match = re.fullmatch(rb"((?:" + draw + rb")+)" + re.escape(ERASE)
                             + re.escape(shown), received, re.S)
        self.expect(match is not None,
                    f"terminal got {received!r}, want draws, an erase, {shown!r}")
        if match is None:
            return
        draws = re.findall(draw, match.group(1))
        counts = [int(n) for _, n in draws]
        self.expect(len(draws) >= min_draws, f"{len(draws)} draws: {draws!r}")
        self.expect(counts == sorted(set(counts)), f"counts not rising: {counts}")
        self.expect(all(n % ENTRIES_PER_CHECK == 0 and 0 < n <= max_count
                        for n in counts), f"counts {counts}")
        for text, _ in draws:
            self.expect(text.startswith(lead), f"line {text!r}")
            self.expect(len(text) <= columns - 1,
                        f"line of {len(text)} bytes on {columns} columns: {text!r}")
        self.expect(screen(received) == screen(shown),
                    f"screen {screen(received)!r}, want {screen(shown)!r}")

    def silent(self, purge, streams, env=None, background=False):
        """Nothing of the count is ever written: every stream gets exactly
        the bytes a script would have seen."""
        want_status, want_out, want_err = self.reference(purge, None)
        purge.fill()
        status, received, captured = run(
            strace_argv(self.tool, purge.config),
            base_env() if env is None else env, streams, background=background)
        self.expect(status == want_status, f"status {status}, want {want_status}")
        shown = b""
        for name, want in (("stdout", want_out), ("stderr", want_err)):
            if streams[name] == "tty":
                shown += on_terminal(want)
            elif streams[name] == "file":
                self.expect(captured[name] == want,
                            f"{name} {captured[name]!r}, want {want!r}")
        self.expect(received == shown, f"terminal got {received!r}, want {shown!r}")
        self.expect(os.path.isdir(purge.store) and not os.listdir(purge.store),
                    "store not purged")

    def killed(self, purge, signum):
        """The signal comes once the count shows: the line is erased, and
        the process ends killed by the signal, the store part removed."""
        purge.fill()
        log = os.path.join(purge.work, "strace.log")

        def on_count(tracer):
            os.kill(traced_pid(tracer), signum)
        # strace ends itself with the signal that killed the tool, so the
        # status seen here is the tool's own.
        status, received, _ = run(strace_argv(self.tool, purge.config, log=log),
                                  base_env(), {"stdout": "tty", "stderr": "tty"},
                                  on_count=on_count)
        name = signal.Signals(signum).name
        self.expect(status == -signum, f"status {status}, want killed by {name}")
        with open(log, encoding="utf-8", errors="replace") as lines:
            last = lines.read().rstrip("\n").rsplit("\n", 1)[-1]
        self.expect(f"+++ killed by {name} +++" in last, f"strace saw {last!r}")
        # Draws, perhaps the start of one cut off by the signal, and the
        # erase last of all: nothing of the count is left on the screen.
        match = re.fullmatch(rb"(?:" + DRAW + rb")+(?:\r[^\r\n\x1b]*(?:\x1b\[?)?)?"
                             + re.escape(ERASE), received, re.S)
        self.expect(match is not None,
                    f"terminal got {received!r}, want draws and an erase last")
        self.expect(all(row == b"" for row in screen(received)),
                    f"screen {screen(received)!r}, want it empty")
        self.expect(os.path.isdir(purge.store) and os.listdir(purge.store),
                    "the signal came after the purge: it interrupted nothing")

    def killed_unseen(self, purge, signum):
        """With standard error on a file the count never shows, and the
        signal kills as it always does: nothing reaches standard error."""
        purge.fill()

        def on_start(tracer):
            # Past the tool's first look at its clock, where the count would
            # have started on a terminal: a ninth of the entries per folder.
            first_check = FOLDERS - ENTRIES_PER_CHECK // (FILES_PER_FOLDER + 1)
            while tracer.poll() is None:
                try:
                    if len(os.listdir(purge.store)) < first_check - 10:
                        break
                except FileNotFoundError:
                    break
                time.sleep(0.01)
            os.kill(traced_pid(tracer), signum)
        status, received, captured = run(
            strace_argv(self.tool, purge.config), base_env(),
            {"stdout": "tty", "stderr": "file"}, on_start=on_start)
        name = signal.Signals(signum).name
        self.expect(status == -signum, f"status {status}, want killed by {name}")
        self.expect(received == b"", f"terminal got {received!r}")
        self.expect(captured["stderr"] == b"", f"stderr {captured['stderr']!r}")
        self.expect(os.path.isdir(purge.store) and os.listdir(purge.store),
                    "the signal came after the purge: it interrupted nothing")

    def write_error(self, purge):
        """A terminal that fails its writes ends the display, and only it:
        the run purges the store and prints its line as always."""
        log = os.path.join(purge.work, "strace.log")
        purge.fill()
        argv = strace_argv(self.tool, purge.config, log=log,
                           trace="openat,unlinkat,write")
        # Not the controlling terminal, so closing its other end after the
        # first count sends no hang-up; the writes that follow fail (EIO).
        status, received, captured = run(argv, base_env(),
                                         {"stdout": "file", "stderr": "tty"},
                                         controlling=False, close_terminal=True)
        self.expect(b" entrees" in received, f"no count drawn: {received!r}")
        self.expect(status == 0, f"status {status}")
        self.expect(captured["stdout"] == f"Base purgee: {purge.store}\n".encode(),
                    f"stdout {captured['stdout']!r}")
        self.expect(os.path.isdir(purge.store) and not os.listdir(purge.store),
                    "store not purged")
        with open(log, encoding="utf-8", errors="replace") as lines:
            draws = [line for line in lines
                     if re.search(r"\bwrite\(2, \"\\rsuppression de", line)]
        failed = [i for i, line in enumerate(draws) if "= -1 EIO" in line]
        # The count was drawn before the terminal went away and at least
        # once after, and nothing was drawn after the first failed write,
        # though the store is large enough for two draws more.
        self.expect(failed and failed[0] == len(draws) - 1 and failed[0] > 0,
                    f"draws: {draws!r}")


def all_cases():
    return sorted(n[len("case_"):] for n in globals() if n.startswith("case_"))


def case_success(check, purge):
    check.counted(purge, {"stdout": "tty", "stderr": "tty"})


def case_success_line_to_file(check, purge):
    check.counted(purge, {"stdout": "file", "stderr": "tty"})


def case_failure_report(check, purge):
    # The 3,000th unlinkat fails: 2,999 entries are gone by then, so the
    # count was drawn once, at 2,048.
    check.counted(purge, {"stdout": "tty", "stderr": "tty"},
                  fail_unlink_at=3000, min_draws=1, max_count=2999)


def case_abnormal_stop(check, purge):
    check.counted(purge, {"stdout": "broken", "stderr": "tty"})


def case_narrow_terminal(check, purge):
    check.counted(purge, {"stdout": "tty", "stderr": "tty"}, columns=40)


def case_stderr_to_file(check, purge):
    check.silent(purge, {"stdout": "tty", "stderr": "file"})


def case_stderr_to_null(check, purge):
    check.silent(purge, {"stdout": "tty", "stderr": "null"})


def case_term_dumb(check, purge):
    check.silent(purge, {"stdout": "tty", "stderr": "tty"}, env=base_env("dumb"))


def case_term_unset(check, purge):
    check.silent(purge, {"stdout": "tty", "stderr": "tty"}, env=base_env(None))


def case_term_empty(check, purge):
    check.silent(purge, {"stdout": "tty", "stderr": "tty"}, env=base_env(""))


def case_background_job(check, purge):
    check.silent(purge, {"stdout": "tty", "stderr": "tty"}, background=True)


def case_terminal_write_error(check, purge):
    check.write_error(purge)


def case_killed_sigint(check, purge):
    check.killed(purge, signal.SIGINT)


def case_killed_sigterm(check, purge):
    check.killed(purge, signal.SIGTERM)


def case_killed_sighup(check, purge):
    check.killed(purge, signal.SIGHUP)


def case_killed_stderr_to_file(check, purge):
    for signum in ENDING_SIGNALS:
        check.killed_unseen(purge, signum)


def case_sighup_ignored(check, purge):
    check.counted(purge, {"stdout": "tty", "stderr": "tty"},
                  hangup_ignored=True)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--in-background":
        in_background(sys.argv[2:])
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--list", action="store_true", help="print the cases")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(all_cases()))
        return 0
    if args.case not in all_cases():
        parser.error(f"case must be one of {', '.join(all_cases())}")
    if not can_trace():
        print("strace is missing or may not trace here", file=sys.stderr)
        return SKIP
    check = Checker(os.path.abspath(args.tool))
    # A long store path, so the narrow terminal has something to shorten;
    # a larger store, so the display has draws left to drop after a failed
    # write.
    purge = Purge(check.tool,
                  "store-" + "x" * 40 if args.case == "narrow_terminal" else "store",
                  800 if args.case == "terminal_write_error" else FOLDERS)
    try:
        globals()["case_" + args.case](check, purge)
    finally:
        purge.close()
    for failure in check.failures:
        print(f"FAIL {args.case}: {failure}", file=sys.stderr)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
