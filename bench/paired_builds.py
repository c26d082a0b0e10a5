#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Times two builds of quorin-purge against each other on fresh trees.

Each pair runs build A then build B (the order swapped every other pair),
each on a tree just made by bench/make_tree and synced, on a tmpfs this
script mounts under --root; the figures are medians of the per-pair ratios
B / A, so a drift in the machine's load hits both halves of a pair alike.
Wall time is taken around the process, user and system time from its
wait4() usage.

Standard error goes to /dev/null (what scripts and the benchmarks see), or
with --stderr tty to a pseudo-terminal whose other end this script drains,
with TERM=xterm, so a build that draws a live count on a terminal draws it.

    python3 bench/paired_builds.py --a /tmp/base/quorin-purge \\
        --b build/bench/quorin-purge --make-tree build/bench/bench/make_tree \\
        --sizes 100k,1M --pairs 9 --stderr null,tty
"""

import argparse
import os
import pty
import shutil
import statistics
import subprocess
import sys
import threading
import time


def parse_size(text):
    text = text.strip().lower()
    for suffix, scale in (("k", 1000), ("m", 1000000)):
        if text.endswith(suffix):
            return int(text[:-1]) * scale
    return int(text)


class Terminal:
    """A pseudo-terminal whose output is read and thrown away."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.received = 0
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.received += len(chunk)


def median_or_nan(values):
    # Times too short for the kernel's accounting leave no ratio at all.
    return statistics.median(values) if values else float("nan")


def timed(argv, stderr, env):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=stderr,
                             env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--a", required=True, help="the reference build")
    parser.add_argument("--b", required=True, help="the build measured")
    parser.add_argument("--make-tree", required=True)
    parser.add_argument("--root", default="/tmp/quorin-paired-builds")
    parser.add_argument("--sizes", default="100k,1M")
    parser.add_argument("--shape", default="flat")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--stderr", default="null",
                        help="null, tty or both, comma-separated")
    args = parser.parse_args()
    if not os.path.abspath(args.root).startswith("/tmp/"):
        sys.exit("--root must lie under /tmp")

    os.makedirs(args.root)
    mounted = os.path.join(args.root, "tmpfs")
    os.makedirs(mounted)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8g,mode=0755",
                    "quorin-paired", mounted], check=True)
    terminal = Terminal()
    env = dict(os.environ, TERM="xterm")
    rows = []
    try:
        store = os.path.join(mounted, "store")
        config = os.path.join(mounted, "config_quorin.toml")
        with open(config, "w", encoding="utf-8") as out:
            out.write(f'lancedb_path = "{store}"\n')
        builds = {"a": os.path.abspath(args.a), "b": os.path.abspath(args.b)}
        for kind in args.stderr.split(","):
            for size in [parse_size(s) for s in args.sizes.split(",")]:
                runs = {"a": [], "b": []}
                for pair in range(args.pairs):
                    order = ("a", "b") if pair % 2 == 0 else ("b", "a")
                    for name in order:
                        if os.path.lexists(store):
                            subprocess.run(["rm", "-rf", store], check=True)
                        subprocess.run([args.make_tree, args.shape, str(size),
                                        store], check=True,
                                       stdout=subprocess.DEVNULL)
                        os.sync()
                        with open(os.devnull, "wb") as null:
                            stderr = terminal.slave if kind == "tty" else null
                            runs[name].append(timed([builds[name], config],
                                                    stderr, env))
                ratios = {key: [b[key] / a[key] for a, b
                                in zip(runs["a"], runs["b"]) if a[key] > 0]
                          for key in ("wall", "user", "sys")}
                row = {
                    "stderr": kind, "entries": size,
                    "a_ms": statistics.median(r["wall"] for r in runs["a"]) * 1e3,
                    "b_ms": statistics.median(r["wall"] for r in runs["b"]) * 1e3,
                    "wall": median_or_nan(ratios["wall"]),
                    "range": (min(ratios["wall"]), max(ratios["wall"])),
                    "user": median_or_nan(ratios["user"]),
                    "sys": median_or_nan(ratios["sys"]),
                }
                rows.append(row)
                print(f"{kind} {size}: {row}", file=sys.stderr, flush=True)
    finally:
        if os.path.lexists(os.path.join(mounted, "store")):
            subprocess.run(["rm", "-rf", os.path.join(mounted, "store")])
        subprocess.run(["umount", mounted], check=False)
        shutil.rmtree(args.root, ignore_errors=True)

    print(f"| stderr | {args.shape} entries | A wall ms | B wall ms "
          "| wall B/A (median) | range over the pairs | user B/A | sys B/A |")
    print("|---|---:|---:|---:|---:|---|---:|---:|")
    for r in rows:
        print(f"| {r['stderr']} | {r['entries']} | {r['a_ms']:.1f} "
              f"| {r['b_ms']:.1f} | {r['wall']:.3f} "
              f"| {r['range'][0]:.3f}–{r['range'][1]:.3f} "
              f"| {r['user']:.2f} | {r['sys']:.3f} |")
    print(f"\nbytes written to the terminal: {terminal.received}")


if __name__ == "__main__":
    main()
