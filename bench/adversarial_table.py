#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns a JSON run of adversarial_bench into the Markdown table of
docs/performance.md: time a byte at each size of each family, and the ratio
of the largest size's time a byte to the smallest's.

  adversarial_bench --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true \
      --benchmark_out=run.json --benchmark_out_format=json
  adversarial_table.py run.json
"""
import json
import re
import sys


def main():
    with open(sys.argv[1]) as f:
        run = json.load(f)
    families = {}  # family -> [(size label, MB, ms, ns a byte)], in run order
    for bench in run["benchmarks"]:
        if bench.get("run_type") == "aggregate" and \
                bench.get("aggregate_name") != "median":
            continue
        name = re.sub(r"(/iterations:\d+)?(_median)?$", "", bench["name"])
        family, size = name.rsplit("/", 1)
        ms = bench["cpu_time"]
        ns_per_byte = bench["per_byte"] * 1e9
        families.setdefault(family, []).append(
            (size, bench["input_MB"], ms, ns_per_byte))
    print("| family | sizes | input MB | ms | ns/byte | largest / smallest |")
    print("|---|---|---:|---:|---:|---:|")
    for family, rows in families.items():
        ratio = rows[-1][3] / rows[0][3]
        print("| %s | %s | %s | %s | %s | %.2f× |" % (
            family,
            " · ".join(r[0] for r in rows),
            " · ".join("%.1f" % r[1] for r in rows),
            " · ".join("%.1f" % r[2] for r in rows),
            " · ".join("%.1f" % r[3] for r in rows),
            ratio))


if __name__ == "__main__":
    main()
