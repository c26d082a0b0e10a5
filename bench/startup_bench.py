#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Start-up cost of quorin-purge: the whole process on a small configuration
against bench/read_and_exit, a C++ program that reads a 200-byte file and
exits, built with the tool's own compiler, flags and link options.

The two run alternately, one after the other, many times, so a drift in the
machine's load reaches both; the figures are medians of wall time per run
and of the per-pair ratio. The store named by the configuration is an empty
folder that each run of the tool removes and creates again.

    python3 bench/startup_bench.py --build build/bench --runs 2000

With --hyperfine the same two commands also go through hyperfine, when it
is installed, for its own summary. --compare NAME=PATH adds another build of
the tool (an earlier commit, say) to the alternation, run on the same
configuration, so a change is measured against what it replaces in one run.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--root", default="/tmp/quorin-startup-bench",
                        help="folder under /tmp for the configuration")
    parser.add_argument("--store-root", default=None,
                        help="where the store folder lies (default: --root)")
    parser.add_argument("--runs", type=int, default=2000)
    parser.add_argument("--hyperfine", action="store_true")
    parser.add_argument("--compare", action="append", default=[],
                        metavar="NAME=PATH",
                        help="another quorin-purge binary to alternate with")
    args = parser.parse_args()
    others = {}
    for item in args.compare:
        name, sep, path = item.partition("=")
        if not sep or not name or not path:
            sys.exit(f"--compare wants NAME=PATH, not {item!r}")
        others[name] = os.path.abspath(path)
    if not os.path.abspath(args.root).startswith("/tmp/"):
        sys.exit("--root must lie under /tmp")

    tool = os.path.abspath(os.path.join(args.build, "quorin-purge"))
    floor = os.path.abspath(os.path.join(args.build, "bench", "read_and_exit"))
    os.makedirs(args.root, exist_ok=False)
    store = os.path.join(args.store_root or args.root, "quorin-startup-store")
    try:
        config = os.path.join(args.root, "config_quorin.toml")
        with open(config, "w", encoding="utf-8") as out:
            out.write("# Store of the start-up benchmark.\n"
                      f'lancedb_path = "{store}"\n\n'
                      "[server]\nhost = \"localhost\"\nport = 8080\n")
        sample = os.path.join(args.root, "sample.txt")
        with open(sample, "w", encoding="utf-8") as out:
            out.write(("x" * 63 + "\n") * 3 + "y" * 7 + "\n")  # 200 bytes
        os.makedirs(store, exist_ok=True)
        commands = {"quorin-purge": [tool, config],
                    "read_and_exit": [floor, sample]}
        for name, path in others.items():
            commands[name] = [path, config]
        for argv in commands.values():  # warm the page cache
            for _ in range(50):
                run_once(argv)
        times = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, argv in commands.items():
                times[name].append(run_once(argv))
        for name, values in times.items():
            print(f"{name:14s} median {statistics.median(values) * 1e6:8.1f} us"
                  f"  mean {statistics.mean(values) * 1e6:8.1f} us"
                  f"  ({args.runs} runs)")
        floor_times = times["read_and_exit"]
        for name, values in times.items():
            if name == "read_and_exit":
                continue
            ratios = [a / b for a, b in zip(values, floor_times)]
            print(f"ratio {name} / read_and_exit: median of pairs "
                  f"{statistics.median(ratios):.3f}, ratio of medians "
                  f"{statistics.median(values) / statistics.median(floor_times):.3f}")
        if args.hyperfine and shutil.which("hyperfine"):
            subprocess.run(["hyperfine", "-N", "--warmup", "100", "--runs",
                            str(args.runs)]
                           + [" ".join(argv) for argv in commands.values()],
                           check=True)
    finally:
        shutil.rmtree(args.root, ignore_errors=True)
        shutil.rmtree(store, ignore_errors=True)


if __name__ == "__main__":
    main()
