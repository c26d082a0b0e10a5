#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Times quorin-purge against `rm -rf DIR && mkdir -p DIR`,
`find DIR -mindepth 1 -delete` and the durable reference
`rm -rf DIR && mkdir -p DIR && sync PARENT` on generated store-like trees.

Every timed run gets a freshly generated tree (bench/make_tree, built with
the benchmarks). Runs come in alternating pairs, quorin-purge and the peer,
the order swapped every pair, and the figures reported are medians of the
per-pair ratios, so a drift in the machine's load hits both halves of a
pair alike.

The peers (--peers): `rm` and `find` as above; `durable`, which also
fsyncs the store's parent once the store is made again (coreutils' sync
with a directory operand), as the tool does before its success line: the
reference for a purge that is on disk when it is reported; and `before`,
another build of the tool given with --before, to measure a change against
the build before it. Wall time is taken
around the process; user and system time and the peak resident size come
from the wait4() resource usage of /usr/bin/time -v, which runs each command
(its own share is the same for every tool). System calls per removed entry
come from one untimed `strace -f -c` run per tool on another fresh tree.

Example, from the top of the repository after a release build with
-DQUORIN_BUILD_BENCH=ON in build/bench:

    python3 bench/purge_bench.py --build build/bench --sizes 10k,100k,1M \
        --pairs 5 --tmpfs --markdown /tmp/purge.md --plot docs/purge_time.png

Everything is generated under --root (default /tmp/quorin-purge-bench) and
removed at the end; --tmpfs also mounts a tmpfs there for a second series,
and --ext4-image makes and mounts an ext4 image with its journal on a loop
device there for another.

--stores chooses who the store belongs to before each timed run: `plain`
as the generator leaves it (the run's own, 0755, no ACL), `owned` handed
to another user and group (--owner), mode 2750, with a default ACL that
grants a named user, so the tool gives all of it back to the new store.
The cost of that restoration against the durable peer, on a journalled
ext4 image, is one command:

    python3 bench/purge_bench.py --build build/bench --attributes
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SHAPES = ("flat", "store", "chain")
CHAIN_ENTRIES = 4000  # 2,000 nested folders, each with one small file
PEERS = ("rm", "find", "durable", "before")
STORES = ("plain", "owned")
STORE_NAMES = {"plain": "plain", "owned": "owned 2750 + default ACL"}
# What --attributes stands for: the restoration's cost on the sizes and
# the file system it is judged on.
ATTRIBUTE_RUN = {"sizes": "100,30000", "shapes": "store",
                 "peers": "durable", "stores": "owned,plain",
                 "ext4_image_only": True, "no_strace": True}
PEER_NAMES = {
    "rm": "rm -rf && mkdir -p",
    "find": "find -mindepth 1 -delete",
    "durable": "rm -rf && mkdir -p && sync parent",
    "before": "the build before",
}


def parse_size(text):
    text = text.strip().lower()
    scale = 1
    if text.endswith("k"):
        scale, text = 1000, text[:-1]
    elif text.endswith("m"):
        scale, text = 1000000, text[:-1]
    return int(text) * scale


def size_label(n):
    if n % 1000000 == 0:
        return f"{n // 1000000}M"
    if n % 1000 == 0:
        return f"{n // 1000}k"
    return str(n)


class Bench:
    def __init__(self, args, root, fs_label):
        self.args = args
        self.store_kind = "plain"
        self.root = root
        self.fs_label = fs_label
        self.tool = os.path.abspath(os.path.join(args.build, "quorin-purge"))
        self.before = os.path.abspath(args.before) if args.before else None
        self.make_tree = os.path.abspath(
            os.path.join(args.build, "bench", "make_tree"))
        self.store = os.path.join(root, "store")
        self.config = os.path.join(root, "config_quorin.toml")
        with open(self.config, "w", encoding="utf-8") as out:
            out.write(f'lancedb_path = "{self.store}"\n')

    def command(self, tool):
        if tool == "quorin":
            return [self.tool, self.config]
        if tool == "rm":
            return ["sh", "-c", 'rm -rf "$0" && mkdir -p "$0"', self.store]
        if tool == "durable":
            return ["sh", "-c", 'rm -rf "$0" && mkdir -p "$0" && sync "$1"',
                    self.store, self.root]
        if tool == "before":
            return [self.before, self.config]
        return ["find", self.store, "-mindepth", "1", "-delete"]

    def fresh_tree(self, shape, entries):
        if os.path.lexists(self.store):
            subprocess.run(["rm", "-rf", self.store], check=True)
        made = subprocess.run([self.make_tree, shape, str(entries), self.store],
                              check=True, capture_output=True, text=True)
        if self.store_kind == "owned":
            self.hand_over()
        os.sync()  # what the generator wrote is not left for the timed run
        return int(made.stdout)

    def hand_over(self):
        """Gives the store to the service's user: the case the tool restores."""
        owner = self.args.owner
        user = owner.split(":", 1)[0]
        subprocess.run(["chown", owner, self.store], check=True)
        subprocess.run(["chmod", "2750", self.store], check=True)
        grants = f"u:{user}:rwx,u:{self.args.acl_user}:rx"
        subprocess.run(["setfacl", "-d", "-m", grants, self.store], check=True)

    def timed(self, tool):
        """Wall, user and system seconds and peak RSS in KiB of one run."""
        report = os.path.join(self.root, "time.txt")
        argv = ["/usr/bin/time", "-v", "-o", report] + self.command(tool)
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f"{tool} failed with status {child.returncode}")
        peak = None
        with open(report, encoding="utf-8") as lines:
            for line in lines:
                if "Maximum resident set size" in line:
                    peak = int(line.rsplit(":", 1)[1])
        return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime,
                "rss": peak}

    def syscalls(self, tool, shape, entries):
        made = self.fresh_tree(shape, entries)
        report = os.path.join(self.root, "strace.txt")
        subprocess.run(["strace", "-f", "-c", "-o", report]
                       + self.command(tool), check=True,
                       stdout=subprocess.DEVNULL)
        calls = {}
        with open(report, encoding="utf-8") as lines:
            for line in lines:
                fields = line.split()
                if len(fields) >= 5 and fields[0][0].isdigit():
                    name = fields[-1]
                    count = int(fields[3])
                    calls[name] = count
        total = calls.pop("total", sum(calls.values()))
        return {"total": total, "per_entry": total / made, "calls": calls,
                "entries": made}

    def floor_rss(self, runs=20):
        """The tool's peak RSS when the store is missing: its start-up floor."""
        peaks = []
        for _ in range(runs):
            if os.path.lexists(self.store):
                subprocess.run(["rm", "-rf", self.store], check=True)
            peaks.append(self.timed("quorin")["rss"])
        return statistics.median(peaks)

    def case(self, shape, entries, pairs):
        result = {"shape": shape, "entries": entries, "fs": self.fs_label,
                  "store": self.store_kind}
        for peer in self.args.peer_list:
            runs = {"quorin": [], peer: []}
            for pair in range(pairs):
                order = ("quorin", peer) if pair % 2 == 0 else (peer, "quorin")
                for tool in order:
                    made = self.fresh_tree(shape, entries)
                    runs[tool].append(self.timed(tool))
            result["entries"] = made
            result[peer] = runs
        if not self.args.no_strace:
            result["strace"] = {tool: self.syscalls(tool, shape, entries)
                                for tool in ("quorin", "rm", "find")}
        if os.path.lexists(self.store):
            subprocess.run(["rm", "-rf", self.store], check=True)
        return result


def where(case):
    """The file system, and the store's owner where it is not the run's."""
    if case.get("store", "plain") == "plain":
        return case["fs"]
    return f"{case['fs']}, {STORE_NAMES[case['store']]}"


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def pair_ratio(case, peer, key):
    runs = case[peer]
    # A zero denominator (times too short for the kernel's accounting) is
    # left out rather than counted as an infinite ratio.
    ratios = [a[key] / b[key] for a, b in zip(runs["quorin"], runs[peer])
              if b[key] > 0]
    return statistics.median(ratios) if ratios else float("nan")


def pair_range(case, peer, key):
    runs = case[peer]
    ratios = [a[key] / b[key] for a, b in zip(runs["quorin"], runs[peer])
              if b[key] > 0]
    return (min(ratios), max(ratios)) if ratios else (float("nan"),) * 2


def peer_table(cases):
    """Each peer's pairs: wall times and the median per-pair ratio."""
    out = ["", "Against each peer (wall time, median of the per-pair ratios):",
           "",
           "| fs | shape | entries | store | peer | pairs | quorin wall ms"
           " | peer wall ms | wall q/peer | range over the pairs |",
           "|---|---|---:|---|---|---:|---:|---:|---:|---|"]
    for c in cases:
        for peer in PEERS:
            if peer not in c:
                continue
            low, high = pair_range(c, peer, "wall")
            out.append(
                f"| {c['fs']} | {c['shape']} | {c['entries']} "
                f"| {STORE_NAMES[c.get('store', 'plain')]} "
                f"| {PEER_NAMES[peer]} | {len(c[peer][peer])} "
                f"| {median_of(c[peer]['quorin'], 'wall') * 1000:.1f} "
                f"| {median_of(c[peer][peer], 'wall') * 1000:.1f} "
                f"| {pair_ratio(c, peer, 'wall'):.3f} "
                f"| {low:.3f}–{high:.3f} |")
    return out


def markdown(cases, floors, machine):
    out = [f"Machine: {machine}", ""]
    if not all("rm" in c and "find" in c for c in cases):
        return "\n".join(out + peer_table(cases)) + "\n"
    for fs, floor in floors.items():
        out.append(f"Start-up floor on {fs} (peak RSS of quorin-purge on a "
                   f"missing store, median of 20 runs): {floor} KiB; each"
                   " case is compared with the floor of its own run")
        out.append("")
    out += ["",
            "| fs | shape | entries | quorin wall ms | rm wall ms | find wall ms"
            " | wall q/rm | wall q/find | user q/rm | sys q/rm"
            " | quorin RSS KiB | over floor KiB | rm RSS KiB |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for c in cases:
        q_wall = statistics.median(
            [r["wall"] for r in c["rm"]["quorin"] + c["find"]["quorin"]])
        q_rss = max(r["rss"] for r in c["rm"]["quorin"] + c["find"]["quorin"])
        user = c["rm"]
        q_user = median_of(user["quorin"], "user")
        rm_user = median_of(user["rm"], "user")
        user_ratio = (f"{pair_ratio(c, 'rm', 'user'):.2f}"
                      if rm_user > 0 else f"{q_user * 1000:.0f}ms/0")
        out.append(
            f"| {where(c)} | {c['shape']} | {c['entries']} "
            f"| {q_wall * 1000:.1f} | {median_of(c['rm']['rm'], 'wall') * 1000:.1f} "
            f"| {median_of(c['find']['find'], 'wall') * 1000:.1f} "
            f"| {pair_ratio(c, 'rm', 'wall'):.2f} "
            f"| {pair_ratio(c, 'find', 'wall'):.2f} "
            f"| {user_ratio} | {pair_ratio(c, 'rm', 'sys'):.2f} "
            f"| {q_rss} | {q_rss - c.get('floor', floors[c['fs']]):+.0f} "
            f"| {max(r['rss'] for r in c['rm']['rm'])} |")
    if any("strace" in c for c in cases):
        out += ["", "System calls per removed entry (strace -f -c, start-up"
                " included):", "",
                "| fs | shape | entries | quorin | rm -rf && mkdir -p | find -delete"
                " | quorin unlinkat | openat | getdents64 | close | stat-like |",
                "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for c in cases:
            if "strace" not in c:
                continue
            s = c["strace"]
            q = s["quorin"]["calls"]
            stats = sum(v for k, v in q.items()
                        if "stat" in k and k != "fstatfs")
            out.append(
                f"| {where(c)} | {c['shape']} | {s['quorin']['entries']} "
                f"| {s['quorin']['per_entry']:.3f} | {s['rm']['per_entry']:.3f} "
                f"| {s['find']['per_entry']:.3f} | {q.get('unlinkat', 0)} "
                f"| {q.get('openat', 0)} | {q.get('getdents64', 0)} "
                f"| {q.get('close', 0)} | {stats} |")
    return "\n".join(out + peer_table(cases)) + "\n"


def plot(cases, path, machine):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("gnuplot not found; no plot", file=sys.stderr)
        return
    work = tempfile.mkdtemp(prefix="quorin-plot-")
    panels = []
    for fs, shape in [(f, s) for f in dict.fromkeys(c["fs"] for c in cases)
                      for s in ("flat", "store")]:
        rows = sorted((c for c in cases if c["shape"] == shape
                       and c["fs"] == fs), key=lambda c: c["entries"])
        if not rows:
            continue
        data = os.path.join(work, f"{fs}-{shape}.dat")
        with open(data, "w", encoding="utf-8") as out:
            for c in rows:
                q = statistics.median(
                    [r["wall"] for r in c["rm"]["quorin"] + c["find"]["quorin"]])
                out.write(f"{c['entries']} {q * 1000:.3f} "
                          f"{median_of(c['rm']['rm'], 'wall') * 1000:.3f} "
                          f"{median_of(c['find']['find'], 'wall') * 1000:.3f}\n")
        panels.append((f"{shape} tree on {fs}", data))
    script = [
        f"set terminal pngcairo size 1200,{450 * ((len(panels) + 1) // 2)} "
        "font ',10'",
        f"set output '{os.path.abspath(path)}'",
        f"set multiplot layout {(len(panels) + 1) // 2},2 title "
        f"'Purge wall time, median of paired runs ({machine})'",
        "set termoption noenhanced",
        "set logscale xy", "set grid", "set key top left",
        "set xlabel 'entries removed'", "set ylabel 'wall time (ms)'",
    ]
    for title, data in panels:
        script += [
            f"set title '{title}'",
            f"plot '{data}' using 1:2 with linespoints lw 2 title 'quorin-purge', "
            f"'' using 1:3 with linespoints title 'rm -rf && mkdir -p', "
            f"'' using 1:4 with linespoints title 'find -mindepth 1 -delete'",
        ]
    script.append("unset multiplot")
    subprocess.run([gnuplot], input="\n".join(script), text=True, check=True)
    shutil.rmtree(work)


def filesystem_of(path):
    out = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", path],
                         capture_output=True, text=True, check=True)
    return out.stdout.strip()


EXT4_IMAGE = "ext4 image (journal)"


def mount_ext4_image(args, mounted):
    """An ext4 made and mounted with its defaults, journal and commit=5
    included, on a sparse image under --root: the file system whose
    durability the tool's syncs are for, which /tmp may not have."""
    image = os.path.join(args.root, "ext4.img")
    point = os.path.join(args.root, "ext4")
    with open(image, "wb") as out:
        out.truncate(args.image_gib << 30)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    os.makedirs(point)
    subprocess.run(["mount", "-o", "loop", image, point], check=True)
    mounted.append(point)
    return point


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/bench",
                        help="release build folder with bench/make_tree")
    parser.add_argument("--root", default="/tmp/quorin-purge-bench",
                        help="folder under /tmp for the generated trees")
    parser.add_argument("--sizes", default="10k,100k,1M",
                        help="entries of the flat and store trees")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--pairs", type=int, default=5,
                        help="alternating pairs per tool and case")
    parser.add_argument("--tmpfs", action="store_true",
                        help="also run on a tmpfs mounted under --root")
    parser.add_argument("--tmpfs-only", action="store_true",
                        help="run on the tmpfs alone, not on --root's own")
    parser.add_argument("--ext4-image", action="store_true",
                        help="also run on an ext4 image with its journal,"
                        " made and mounted on a loop device under --root")
    parser.add_argument("--ext4-image-only", action="store_true",
                        help="run on the ext4 image alone")
    parser.add_argument("--image-gib", type=int, default=8,
                        help="size of the sparse ext4 image in GiB")
    parser.add_argument("--stores", default="plain",
                        help="comma-separated, of " + ", ".join(STORES))
    parser.add_argument("--owner", default="65534:65534",
                        help="user:group an owned store is given")
    parser.add_argument("--acl-user", default="65533",
                        help="the user an owned store's default ACL names")
    parser.add_argument("--attributes", action="store_true",
                        help="the restoration's cost: --sizes 100,30000"
                        " --shapes store --peers durable --stores owned,plain"
                        " --ext4-image-only --no-strace --pairs 15, each"
                        " overridable")
    parser.add_argument("--peers", default="rm,find,durable",
                        help="comma-separated, of " + ", ".join(PEERS))
    parser.add_argument("--before", metavar="QUORIN_PURGE",
                        help="the build to compare with, as the peer before")
    parser.add_argument("--no-strace", action="store_true")
    parser.add_argument("--markdown", help="write the tables here")
    parser.add_argument("--json", help="write every run here")
    parser.add_argument("--plot", help="write the PNG plot here")
    parser.add_argument("--from-json", nargs="+", metavar="JSON",
                        help="run nothing: tables and plot from earlier --json")
    args = parser.parse_args()
    if args.attributes:
        parser.set_defaults(pairs=15, **ATTRIBUTE_RUN)
        args = parser.parse_args()
    args.store_list = [k for k in args.stores.split(",") if k]
    if set(args.store_list) - set(STORES):
        sys.exit(f"unknown stores: {args.stores}")
    args.peer_list = [p for p in args.peers.split(",") if p]
    unknown = set(args.peer_list) - set(PEERS)
    if unknown:
        sys.exit(f"unknown peers: {', '.join(sorted(unknown))}")
    if "before" in args.peer_list and not args.before:
        sys.exit("the peer before needs --before")

    if args.from_json:
        cases, floors, machine = [], {}, None
        for path in args.from_json:
            with open(path, encoding="utf-8") as saved:
                run = json.load(saved)
            for case in run["cases"]:
                case.setdefault("floor", run["floors"][case["fs"]])
            cases += run["cases"]
            floors.update(run["floors"])
            machine = run["machine"]
        text = markdown(cases, floors, machine)
        print(text)
        if args.markdown:
            with open(args.markdown, "w", encoding="utf-8") as out:
                out.write(text)
        if args.plot and all("rm" in c and "find" in c for c in cases):
            plot(cases, args.plot, machine)
        return

    if not os.path.abspath(args.root).startswith("/tmp/"):
        sys.exit("--root must lie under /tmp")
    for tool in ("/usr/bin/time", "strace" if not args.no_strace else "sh"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (apt-get install -y time strace)")
    sizes = [parse_size(s) for s in args.sizes.split(",") if s]
    shapes = [s for s in args.shapes.split(",") if s]
    if "owned" in args.store_list and shutil.which("setfacl") is None:
        sys.exit("setfacl is needed (apt-get install -y acl)")
    os.makedirs(args.root, exist_ok=False)
    mounted = []
    roots = [(os.path.join(args.root, "disk"), None)]
    try:
        os.makedirs(roots[0][0])
        roots[0] = (roots[0][0], filesystem_of(roots[0][0]))
        if args.tmpfs_only or args.ext4_image_only:
            roots = []
        if args.tmpfs or args.tmpfs_only:
            mounted.append(os.path.join(args.root, "tmpfs"))
            os.makedirs(mounted[-1])
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8g,mode=0755",
                            "quorin-bench", mounted[-1]], check=True)
            roots.append((mounted[-1], "tmpfs"))
        if args.ext4_image or args.ext4_image_only:
            roots.append((mount_ext4_image(args, mounted), EXT4_IMAGE))
        machine = (f"{os.cpu_count()} CPUs (nproc {os.sched_getaffinity(0).__len__()}), "
                   f"Linux {platform.release()}")
        cases, floors = [], {}
        for root, fs in roots:
            bench = Bench(args, root, fs)
            floors[fs] = bench.floor_rss()
            for shape in shapes:
                for entries in ([CHAIN_ENTRIES] if shape == "chain" else sizes):
                    pairs = args.pairs if entries < 1000000 else max(
                        3, args.pairs // 2)
                    for kind in args.store_list:
                        bench.store_kind = kind
                        print(f"{fs} {shape} {size_label(entries)} {kind}:"
                              f" {pairs} pairs", file=sys.stderr, flush=True)
                        cases.append(bench.case(shape, entries, pairs))
        text = markdown(cases, floors, machine)
        print(text)
        if args.markdown:
            with open(args.markdown, "w", encoding="utf-8") as out:
                out.write(text)
        if args.json:
            with open(args.json, "w", encoding="utf-8") as out:
                json.dump({"machine": machine, "floors": floors,
                           "cases": cases}, out, indent=1)
        if args.plot and all("rm" in c and "find" in c for c in cases):
            plot(cases, args.plot, machine)
    finally:
        for point in reversed(mounted):
            subprocess.run(["umount", point], check=False)
        shutil.rmtree(args.root, ignore_errors=True)


if __name__ == "__main__":
    main()
