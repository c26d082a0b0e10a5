# SPDX-License-Identifier: Apache-2.0
"""Checks of the tagged JSON comparison, so that a wrong verdict of the
conformance runner shows up here rather than as a silent pass."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tagged_json  # noqa: E402


def scalar(kind, value):
    return {"type": kind, "value": value}


class CompareTest(unittest.TestCase):
    def same(self, want, got):
        self.assertIsNone(tagged_json.compare(want, got))

    def differ(self, want, got):
        self.assertIsNotNone(tagged_json.compare(want, got))

    def test_strings_and_integers_compare_exactly(self):
        self.same(scalar("string", "a\u0000b"), scalar("string", "a\u0000b"))
        self.differ(scalar("string", "a"), scalar("string", "a "))
        self.differ(scalar("integer", "1"), scalar("integer", "+1"))
        self.differ(scalar("integer", "255"), scalar("integer", "0xff"))
        self.differ(scalar("integer", "1"), scalar("string", "1"))

    def test_floats_compare_by_value(self):
        self.same(scalar("float", "0.1"), scalar("float", "0.10000000000000001"))
        self.same(scalar("float", "-0.0"), scalar("float", "0"))
        self.same(scalar("float", "+inf"), scalar("float", "inf"))
        self.same(scalar("float", "nan"), scalar("float", "-nan"))
        self.same(scalar("float", "6.26e-34"), scalar("float", "6.2599999999999999e-34"))
        self.differ(scalar("float", "inf"), scalar("float", "-inf"))
        self.differ(scalar("float", "nan"), scalar("float", "inf"))
        self.differ(scalar("float", "1e400"), scalar("float", "1e400"))
        self.differ(scalar("float", "1000"), scalar("float", "1_000"))
        self.differ(scalar("float", "1.5"), scalar("float", "1.5000000000000002"))

    def test_offset_datetimes_compare_by_instant(self):
        self.same(scalar("datetime", "1979-05-27T07:32:00Z"),
                  scalar("datetime", "1979-05-27T00:32:00-07:00"))
        self.same(scalar("datetime", "1979-05-27 07:32:00z"),
                  scalar("datetime", "1979-05-27T07:32:00Z"))
        self.same(scalar("datetime", "1979-05-27t07:32Z"),
                  scalar("datetime", "1979-05-27T07:32:00Z"))
        self.same(scalar("datetime", "2000-03-01T00:00:00+00:30"),
                  scalar("datetime", "2000-02-29T23:30:00Z"))
        self.differ(scalar("datetime", "1979-05-27T07:32:00Z"),
                    scalar("datetime", "1979-05-27T07:32:00+01:00"))
        self.differ(scalar("datetime", "1979-05-27T07:32:00.5Z"),
                    scalar("datetime", "1979-05-27T07:32:00Z"))
        self.differ(scalar("datetime", "1979-05-27T07:32:00Z"),
                    scalar("datetime-local", "1979-05-27T07:32:00"))

    def test_local_kinds_compare_field_by_field(self):
        self.same(scalar("time-local", "07:32:00.5"),
                  scalar("time-local", "07:32:00.500"))
        self.same(scalar("time-local", "00:00:00.1234567891"),
                  scalar("time-local", "00:00:00.123456789"))
        self.same(scalar("datetime-local", "1979-05-27 07:32"),
                  scalar("datetime-local", "1979-05-27T07:32:00"))
        self.same(scalar("date-local", "1979-05-27"),
                  scalar("date-local", "1979-05-27"))
        self.differ(scalar("datetime-local", "1979-05-27T07:32:00"),
                    scalar("datetime-local", "1979-05-27T07:32:01"))
        self.differ(scalar("date-local", "1979-05-27"),
                    scalar("date-local", "1979-05-28"))

    def test_decoder_must_print_seconds(self):
        self.differ(scalar("time-local", "07:32:00"), scalar("time-local", "07:32"))

    def test_bools_compare_case_insensitively(self):
        self.same(scalar("bool", "true"), scalar("bool", "TRUE"))
        self.differ(scalar("bool", "true"), scalar("bool", "false"))

    def test_containers(self):
        self.same({"a": scalar("integer", "1"), "b": []},
                  {"b": [], "a": scalar("integer", "1")})
        self.differ({"a": {}}, {"a": {}, "b": {}})
        self.differ({"a": [{}]}, {"a": [{}, {}]})
        self.differ({"a": []}, {"a": {}})
        self.differ({"a": scalar("string", "x")}, {"a": {"type": "string"}})
        deep_want = deep_got = scalar("integer", "1")
        for _ in range(100):
            deep_want, deep_got = [deep_want], [deep_got]
        self.same(deep_want, deep_got)
        self.differ([[scalar("integer", "1")]], [[scalar("integer", "2")]])

    def test_loads_refuses_repeated_keys(self):
        with self.assertRaises(tagged_json.DuplicateKey):
            tagged_json.loads('{"a": {}, "a": {}}')


if __name__ == "__main__":
    unittest.main()
