#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The skip judge: which skips fail a CI run, and what it reads of them."""

import contextlib
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "filesystems"))
import skip_policy  # noqa: E402
from run_on_filesystem import skipped_cases  # noqa: E402

ENTRIES = [
    ("docs_package_dpkg", "set QUORIN_TEST_DPKG=1"),
    ("*LinearCost.*", "valgrind cannot run a build with sanitizers"),
]

GTEST_SKIP = """[ RUN      ] Families/LinearCost.Reads/deep
linear_cost_test.cc:147: Skipped
valgrind is not installed
[  SKIPPED ] Families/LinearCost.Reads/deep (0 ms)
"""


def judged(skips, ci):
    with mock.patch.dict(os.environ, {"CI": ci}), \
            contextlib.redirect_stdout(io.StringIO()) as printed:
        failing = skip_policy.judge(skips, ENTRIES)
    return failing, printed.getvalue()


class JudgeTest(unittest.TestCase):
    def test_a_skip_fails_under_ci_only_when_the_list_does_not_allow_it(self):
        cases = [
            # name, output, fails under CI
            ("docs_package_dpkg", "skipped: set QUORIN_TEST_DPKG=1 to ...",
             False),
            ("lancedb_purged_store_reopens", "skipped: node is not installed",
             True),
            # Listed, but skipped for another reason than the listed one.
            ("Families/LinearCost.Reads/deep", GTEST_SKIP, True),
            ("Families/LinearCost.Reads/deep",
             GTEST_SKIP.replace("valgrind is not installed",
                                "valgrind cannot run a build with sanitizers"),
             False),
        ]
        for name, output, fails in cases:
            with self.subTest(name=name, output=output):
                self.assertEqual(judged([(name, output)], "true")[0],
                                 1 if fails else 0)
                failing, printed = judged([(name, output)], "")
                self.assertEqual(failing, 0)
                self.assertIn(f"skipped: {name}: ", printed)

    def test_only_a_set_ci_counts_as_ci(self):
        for value, ci in (("true", True), ("1", True), ("yes", True),
                          ("", False), ("0", False), ("false", False)):
            with self.subTest(value=value), \
                    mock.patch.dict(os.environ, {"CI": value}):
                self.assertEqual(skip_policy.under_ci(), ci)

    def test_the_reason_is_what_the_skip_printed(self):
        self.assertEqual(skip_policy.reason_of(GTEST_SKIP),
                         "valgrind is not installed")
        self.assertEqual(
            skip_policy.reason_of("noise\nskipped: no loop device\n"),
            "no loop device")

    def test_the_list_in_the_repository_reads(self):
        for pattern, reason in skip_policy.load():
            self.assertTrue(pattern and reason)

    def test_a_line_without_its_reason_is_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".list") as listed:
            listed.write("# comment\n\ndocs_package_dpkg\n")
            listed.flush()
            with self.assertRaises(ValueError):
                skip_policy.load(listed.name)


class CtestFileTest(unittest.TestCase):
    def test_skipped_tests_and_their_output_are_read(self):
        junit = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="3" failures="0" disabled="0" skipped="2">
  <testcase name="passes" classname="passes" status="run">
    <system-out>fine</system-out></testcase>
  <testcase name="by_status" classname="by_status" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>skipped: strace is missing</system-out></testcase>
  <testcase name="by_gtest" classname="by_gtest" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>a.cc:1: Skipped
no root</system-out></testcase>
</testsuite>"""
        with tempfile.NamedTemporaryFile("w", suffix=".xml") as out:
            out.write(junit)
            out.flush()
            skips = skip_policy.ctest_skips(out.name)
        self.assertEqual([name for name, _ in skips], ["by_status", "by_gtest"])
        self.assertEqual([skip_policy.reason_of(output) for _, output in skips],
                         ["strace is missing", "no root"])


class InnerCasesTest(unittest.TestCase):
    def test_skipped_cases_are_told_from_the_others(self):
        output = GTEST_SKIP + """[ RUN      ] A.passes
[       OK ] A.passes (1 ms)
[ RUN      ] A.fails
[  FAILED  ] A.fails (1 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Families/LinearCost.Reads/deep
"""
        self.assertEqual(skipped_cases(output), [(
            "Families/LinearCost.Reads/deep",
            "linear_cost_test.cc:147: Skipped\nvalgrind is not installed")])


if __name__ == "__main__":
    unittest.main()
