#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the golden cases of quorin-purge.

Each case is a configuration text and the report the tool must give for it.
For every case this script writes NAME.toml (the exact bytes), NAME.stderr
(the exact standard error) and NAME.status (the exit status). It renders the
fault frame on its own, from the text, the fault's byte span and its message,
and never asks the tool: the spans and messages below are worked out by hand
from how the reader must behave, so the files state the contract rather than
restate the code.

Usage:
    make_expected.py          write every case into this folder
    make_expected.py --check  list the files that differ from the cases,
                              are missing or belong to no case; write
                              nothing, and exit 1 when there is any

To add a case, append a call to one of the helpers at the bottom:
    fault(name, text, start, end, message)   a configuration fault with a span
    no_position(name, text, message)         a configuration fault without one
    relative(name, text, store_path)         a text that parses cleanly and is
                                             refused only because its store
                                             path is relative
Spans are byte offsets into the encoded text (start inclusive, end
exclusive); `at` and `span` find them by searching the text.

No case may parse cleanly with an absolute store path: the tool would purge
it. `relative` checks its path; for faults, keep store paths relative too.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = {}


# --- rendering --------------------------------------------------------------

def position(text, start):
    """Line and column, both from 0, of a span starting at `start`."""
    n = len(text)
    if n == 0:
        return 0, start
    p = min(start, n - 1)
    past_end = start - p
    line_start = text.rfind(b"\n", 0, p) + 1
    line = text.count(b"\n", 0, line_start)
    piece = text[line_start:p + 1]
    try:
        column = len(piece.decode("utf-8")) - 1
    except UnicodeDecodeError:
        # The byte at p opens a character of several bytes: count bytes.
        column = p - line_start
    return line, column + past_end


def frame(text, start, end, message):
    line, column = position(text, start)
    number = str(line + 1).encode()
    gutter = b" " * (len(number) + 1)
    shown = text.split(b"\n")[line]
    carets = max(min(max(len(shown) - column, 0), end - start), 1)
    return (b"TOML parse error at line " + number + b", column " +
            str(column + 1).encode() + b"\n" +
            gutter + b"|\n" +
            number + b" | " + shown + b"\n" +
            gutter + b"|" + b" " * (column + 1) + b"^" * carets + b"\n" +
            message.encode() + b"\n")


def indent(cause):
    """A single cause under "Caused by:": four spaces after every break."""
    return b"    " + cause.replace(b"\n", b"\n    ")


def parse_report(name, cause):
    return (b"Error: impossible de parser la configuration TOML: " +
            name.encode() + b".toml\n\nCaused by:\n" + indent(cause) + b"\n")


# --- cases ------------------------------------------------------------------

def encode(text):
    return text.encode("utf-8") if isinstance(text, str) else text


def add(name, text, stderr, status=b"1\n"):
    assert name not in CASES, name
    assert stderr.startswith(b"Error: "), name
    CASES[name] = (text, stderr, status)


def fault(name, text, start, end, message):
    text = encode(text)
    assert 0 <= start <= end <= len(text), (name, start, end, len(text))
    add(name, text, parse_report(name, frame(text, start, end, message)))


def no_position(name, text, message):
    text = encode(text)
    add(name, text, parse_report(name, message.encode() + b"\n"))


def relative(name, text, store_path):
    assert not store_path.startswith("/"), name
    add(name, encode(text),
        b"Error: lancedb_path doit etre absolu: " + store_path.encode() +
        b"\n")


def at(text, needle, nth=1):
    """Byte offset of the nth occurrence of needle in the encoded text."""
    text, needle = encode(text), encode(needle)
    offset = -1
    for _ in range(nth):
        offset = text.find(needle, offset + 1)
        assert offset >= 0, (needle, nth)
    return offset


def span(text, needle, nth=1):
    start = at(text, needle, nth)
    return start, start + len(encode(needle))


def point(text, needle, nth=1, shift=0):
    """An empty span at the nth needle, moved by shift bytes."""
    offset = at(text, needle, nth) + shift
    return offset, offset


def end_of(text, needle, nth=1):
    """An empty span just after the nth needle."""
    return point(text, needle, nth, len(encode(needle)))


def expected(description, *items):
    """A syntax-fault message: the description and what would have fitted.

    Items are literal TOML text unless they start with '~', which marks a
    description in words. A literal line feed reads "newline".
    """
    words = []
    for item in items:
        if item.startswith("~"):
            words.append(item[1:])
        elif item == "\n":
            words.append("newline")
        else:
            words.append("`" + item + "`")
    return description + ", expected " + (", ".join(words) or "nothing")


KEY_CHARS = ("~letters", "~numbers", "-", "_")
MISSING_FIELD = "missing field `lancedb_path`"


def not_a_string(description):
    return "invalid type: " + description + ", expected a string"


def define_cases():
    # --- the store path as the record reads it ----------------------------

    t = "lancedb_path = 5\n"
    fault("integer_store_path", t, *span(t, "5"),
          not_a_string("integer `5`"))
    t = "mode = 'full'\nlancedb_path = 5\n"
    fault("integer_store_path_on_second_line", t, 29, 30,
          not_a_string("integer `5`"))

    fault("missing_field_other_table_only", "[store]\npath = '/srv/db'\n",
          0, 0, MISSING_FIELD)
    fault("missing_field_empty_file", "", 0, 0, MISSING_FIELD)
    fault("missing_field_comments_only", "# purge settings\n# none yet\n",
          0, 0, MISSING_FIELD)
    fault("missing_field_key_under_header",
          "[db]\nlancedb_path = \"data/db\"\n", 0, 0, MISSING_FIELD)
    fault("missing_field_dotted_key", "db.lancedb_path = \"data/db\"\n",
          0, 0, MISSING_FIELD)
    fault("missing_field_key_in_inline_table",
          "db = { lancedb_path = \"data/db\" }\n", 0, 0, MISSING_FIELD)
    fault("missing_field_key_case_differs", "LanceDB_Path = \"data/db\"\n",
          0, 0, MISSING_FIELD)

    # lancedb_path given a value that is not a string: the fault lies on
    # the whole value.
    def store(name, value, message):
        head = "lancedb_path = "
        fault(name, head + value + "\n", len(head),
              len(head) + len(encode(value)), message)

    store("boolean_store_path", "true", not_a_string("boolean `true`"))
    store("hexadecimal_u64_store_path", "0xffffffffffffffff",
          not_a_string("integer `18446744073709551615`"))
    store("u64_store_path", "9223372036854775808",
          not_a_string("integer `9223372036854775808`"))
    store("negative_i128_store_path", "-9223372036854775809",
          not_a_string("integer `-9223372036854775809` as i128"))
    store("positive_i128_store_path", "18446744073709551616",
          not_a_string("integer `18446744073709551616` as i128"))
    store("u128_store_path", "170141183460469231731687303715884105728",
          not_a_string("integer `170141183460469231731687303715884105728`"
                       " as u128"))
    store("integer_beyond_u128_store_path",
          "340282366920938463463374607431768211456",
          "integer number overflowed")
    store("negative_integer_beyond_i128_store_path",
          "-170141183460469231731687303715884105729",
          "integer number overflowed")
    store("float_store_path", "1.5", not_a_string("floating point `1.5`"))
    store("float_with_exponent_store_path", "3e2",
          not_a_string("floating point `300.0`"))
    store("large_float_written_without_exponent", "1e22",
          not_a_string("floating point `10000000000000000000000.0`"))
    store("float_underflow_store_path", "1e-400",
          not_a_string("floating point `0.0`"))
    store("negative_zero_store_path", "-0.0",
          not_a_string("floating point `-0.0`"))
    store("small_float_written_without_exponent", "1e-7",
          not_a_string("floating point `0.0000001`"))
    store("signed_integer_store_path", "+5", not_a_string("integer `5`"))
    store("negative_zero_integer_store_path", "-0",
          not_a_string("integer `0`"))
    store("i64_minimum_store_path", "-9223372036854775808",
          not_a_string("integer `-9223372036854775808`"))
    store("integer_with_underscores_store_path", "1_000",
          not_a_string("integer `1000`"))
    store("octal_store_path", "0o755", not_a_string("integer `493`"))
    store("infinity_store_path", "inf", not_a_string("floating point `inf`"))
    store("negative_infinity_store_path", "-inf",
          not_a_string("floating point `-inf`"))
    store("signed_nan_store_path", "-nan",
          not_a_string("floating point `NaN`"))
    store("float_overflow_store_path", "1e400",
          "floating-point number overflowed")
    store("local_date_store_path", "1979-05-27", not_a_string("map"))
    store("local_date_time_with_space_store_path", "1979-05-27 07:32:00",
          not_a_string("map"))
    store("array_store_path", "[\"data/db\"]", not_a_string("sequence"))
    store("array_elements_not_converted", "[1e400]",
          not_a_string("sequence"))
    store("inline_table_store_path", "{ p = \"data/db\" }",
          not_a_string("map"))

    t = "[[lancedb_path]]\nx = 1\n[[lancedb_path]]\nx = 2\n"
    fault("array_of_tables_store_path", t, *span(t, "[[lancedb_path]]"),
          not_a_string("sequence"))
    t = "[lancedb_path]\np = \"data/db\"\n"
    fault("header_table_store_path", t, *span(t, "[lancedb_path]"),
          not_a_string("map"))
    t = "lancedb_path.p = \"data/db\"\n"
    fault("dotted_key_table_store_path", t, *span(t, "lancedb_path"),
          not_a_string("map"))
    t = "[lancedb_path.sub]\n"
    fault("header_parent_table_store_path", t, *span(t, "lancedb_path"),
          not_a_string("map"))
    t = "[lancedb_path.sub]\n[lancedb_path]\n"
    fault("parent_table_defined_later_store_path", t,
          *span(t, "[lancedb_path]"), not_a_string("map"))
    t = "[ lancedb_path ]\n"
    fault("spaced_header_table_store_path", t, *span(t, "[ lancedb_path ]"),
          not_a_string("map"))
    t = "\"lancedb_path\".x = 1\n"
    fault("quoted_key_segment_table_store_path", t,
          *span(t, "\"lancedb_path\""), not_a_string("map"))

    # --- the order in which the record reader visits keys -----------------

    t = "lancedb_path = 5\na = 1e400\n"
    fault("key_sorting_first_reported_first", t, *span(t, "1e400"),
          "floating-point number overflowed")
    t = "z = 1e400\nlancedb_path = 5\n"
    fault("key_sorting_last_reported_after_store_path", t, *span(t, "5"),
          not_a_string("integer `5`"))
    t = "z = 1e400\n"
    fault("number_fault_before_missing_field", t, *span(t, "1e400"),
          "floating-point number overflowed")
    t = "lancedb_path = 5\nZ = 1e400\n"
    fault("capital_key_sorts_before_lower_case", t, *span(t, "1e400"),
          "floating-point number overflowed")
    t = "lancedb_path = 5\n\"\u00e9\" = 1e400\n"
    fault("non_ascii_key_sorts_after_store_path", t, *span(t, "5"),
          not_a_string("integer `5`"))
    big = "9" * 41
    t = "lancedb_path = \"data/db\"\nbig = " + big + "\n"
    fault("integer_overflow_in_other_key", t, *span(t, big),
          "integer number overflowed")
    t = "lancedb_path = \"data/db\"\nlimits = [1, " + big + "]\n"
    fault("integer_overflow_inside_array", t, *span(t, big),
          "integer number overflowed")
    t = "[server]\ntuning = { factor = 1e400 }\n"
    fault("float_overflow_inside_inline_table", t, *span(t, "1e400"),
          "floating-point number overflowed")
    t = "[t]\nb = 1e400\na = " + big + "\n"
    fault("table_entries_visited_in_key_order", t, *span(t, big),
          "integer number overflowed")
    # Numbers are converted only once the whole text has read cleanly.
    t = "a = 1e400\nb = tru\n"
    fault("value_fault_after_float_overflow", t, *span(t, "tru"),
          expected("invalid boolean", "true"))
    t = "a = " + big + "\na = 1\n"
    fault("duplicate_key_after_integer_overflow", t, *span(t, "a", 2),
          "duplicate key")

    # --- texts that read cleanly; the relative store path stops them ------

    relative("relative_store_path", "lancedb_path = \"data/db\"\n",
             "data/db")
    relative("empty_store_path", "lancedb_path = \"\"\n", "")
    relative("basic_quoted_key", "\"lancedb_path\" = 'data/db'\n", "data/db")
    relative("literal_quoted_key", "'lancedb_path' = \"data/db\"\n",
             "data/db")
    relative("escaped_quoted_key", "\"lancedb\\u005fpath\" = \"data/db\"\n",
             "data/db")
    relative("multi_line_basic_store_path",
             "lancedb_path = \"\"\"\ndata/\\\n    db\"\"\"\n", "data/db")
    relative("multi_line_literal_store_path",
             "lancedb_path = '''\ndata/db'''\n", "data/db")
    relative("backslash_kept_in_literal_string",
             "lancedb_path = 'data\\db'\n", "data\\db")
    relative("hexadecimal_and_escape_character_escapes",
             "lancedb_path = \"data\\x2fdb\"\nesc = \"\\e\"\n", "data/db")
    relative("twenty_digit_integer_in_other_key",
             "port = 99999999999999999999\nlancedb_path = \"data/db\"\n",
             "data/db")
    relative("inline_table_over_several_lines",
             "lancedb_path = \"data/db\"\n"
             "limits = {\n  low = 1, # first\n  high = 2,\n}\n", "data/db")
    relative("times_without_seconds",
             "lancedb_path = 'data/db'\nat = 07:32\n"
             "when = 1979-05-27T07:32Z\n", "data/db")
    relative("crlf_line_ends",
             "lancedb_path = \"data/db\"\r\n# note\r\n[t]\r\n"
             "x = [\r\n  1,\r\n]\r\n", "data/db")
    relative("byte_order_mark_skipped",
             "\ufefflancedb_path = 'data/db'\n", "data/db")
    relative("comment_with_tab_and_accent",
             "lancedb_path = 'data/db' #\tr\u00e9pertoire\n", "data/db")
    relative("header_after_its_child_header",
             "lancedb_path = 'data/db'\n[a.b]\nx = 1\n[a]\ny = 2\n",
             "data/db")
    relative("array_of_tables_appended",
             "lancedb_path = 'data/db'\n[[t]]\nx = 1\n[[t]]\nx = 2\n"
             "[t.sub]\ny = 3\n", "data/db")
    relative("arrays_nested_80_deep",
             "lancedb_path = 'data/db'\na = " + "[" * 80 + "]" * 80 + "\n",
             "data/db")
    relative("key_of_80_parts",
             "lancedb_path = 'data/db'\n" + ".".join(["k"] * 80) + " = 1\n",
             "data/db")
    relative("spaces_around_key_dots",
             "lancedb_path = 'data/db'\n[ t . u ]\nx . y = 1\n", "data/db")
    relative("number_forms_accepted",
             "lancedb_path = 'data/db'\n[n]\n"
             "a = 0\nb = -0\nc = +0.0\nd = 0.5\ne = 1e5\nf = 1_000\n"
             "g = 0xDEAD_beef\nh = 0o755\ni = 0b1010\nj = 1_0.0_1e1_0\n"
             "k = true\nl = false\nm = inf\nn = nan\no = +inf\np = -nan\n",
             "data/db")
    relative("date_time_forms_accepted",
             "lancedb_path = 'data/db'\n[d]\n"
             "a = 1979-05-27T07:32:00\nb = 1979-05-27 07:32:00.999999\n"
             "c = 1979-05-27t07:32:00z\nd = 1979-05-27T07:32:00-07:00\n"
             "e = 07:32:00\nf = 2000-02-29\ng = 2024-02-29\n"
             "h = 23:59:60\ni = 07:32:00.1234567891\n",
             "data/db")
    relative("escaped_backslash_before_closing_quote",
             "lancedb_path = \"data\\\\\"\n", "data\\")
    relative("leading_space_keeps_store_path_relative",
             "lancedb_path = ' data/db'\n", " data/db")
    relative("accented_store_path",
             "lancedb_path = 'donn\u00e9es/base'\n", "donn\u00e9es/base")
    relative("nul_escape_kept_in_store_path",
             "lancedb_path = \"data\\u0000db\"\n", "data\x00db")
    relative("multi_line_string_ending_in_quotes",
             "lancedb_path = \"\"\"data/db\"\"\"\"\"\n", "data/db\"\"")
    relative("escaped_quotes_inside_multi_line_string",
             "lancedb_path = \"\"\"data\\\"\"\"db\"\"\"\n", "data\"\"\"db")

    # --- how the frame is drawn -------------------------------------------

    t = "".join("k%d = %d\n" % (i, i) for i in range(1, 12))
    t += "lancedb_path = '/donn\u00e9es' x\n"
    fault("extra_value_after_string_on_line_12", t, *point(t, " x\n", 1, 1),
          expected("unexpected key or value", "\n", "#"))
    t = "".join("k%d = %d\n" % (i, i) for i in range(1, 100))
    t += "lancedb_path = tru\n"
    fault("fault_on_line_100", t, *span(t, "tru"),
          expected("invalid boolean", "true"))
    t = "a = 1\r\nb = fals\r\n"
    fault("crlf_line_shown_with_carriage_return", t, *span(t, "fals"),
          expected("invalid boolean", "false"))
    t = "\ufefflancedb_path = 5\n"
    fault("byte_order_mark_shifts_columns", t, *span(t, "5"),
          not_a_string("integer `5`"))
    t = "\"\u00e9\" = \u00e9\n"
    fault("fault_on_two_byte_character", t, *span(t, "\u00e9", 2),
          expected("string values must be quoted", "~literal string"))
    t = "a = 1\nb"
    fault("fault_at_end_without_final_line_feed", t, len(encode(t)),
          len(encode(t)), expected("key with no value", "="))
    t = "a = \"\"\"abc\n"
    fault("fault_at_end_after_final_line_feed", t, len(encode(t)),
          len(encode(t)),
          expected("invalid multi-line basic string", "\""))
    t = "lancedb_path = \"data/db\n"
    fault("fault_on_line_feed", t, *point(t, "\n"),
          expected("invalid basic string", "\""))
    t = "a.\"\"\"first\nsecond\"\"\" = 1\n"
    fault("carets_stop_at_end_of_first_line", t,
          *span(t, "\"\"\"first\nsecond\"\"\""),
          expected("keys cannot be multi-line basic strings",
                   "~basic string", "~literal string"))
    # The caret count is a byte count: after a wide character it can
    # reach past the last character of the shown line.
    t = "\"\u00e9\".'''a\nb''' = 1\n"
    fault("carets_count_bytes_after_wide_character", t,
          *span(t, "'''a\nb'''"),
          expected("keys cannot be multi-line literal strings",
                   "~basic string", "~literal string"))
    t = "lancedb_path\t=\t5\n"
    fault("tab_counts_as_one_column", t, *span(t, "5"),
          not_a_string("integer `5`"))
    t = "k = '\U0001f600' x\n"
    fault("four_byte_character_before_fault", t, *point(t, " x\n", 1, 1),
          expected("unexpected key or value", "\n", "#"))
    no_position("key_of_81_parts", ".".join(["a"] * 81) + " = 1\n",
                "recursion limit")
    no_position("header_of_81_parts", "[" + ".".join(["t"] * 81) + "]\n",
                "recursion limit")

    # --- the grammar of lines, headers, arrays and inline tables ----------

    t = "a = 1\n,b = 2\n"
    fault("line_starting_with_comma", t, *point(t, ","),
          expected("invalid key-value pair", "~key"))
    t = "a = 1\n{b = 2}\n"
    fault("line_starting_with_brace", t, *point(t, "{"),
          expected("invalid key-value pair", "~key"))
    t = "a = 1\n]\n"
    fault("line_starting_with_closing_bracket", t, *point(t, "]"),
          expected("missing table open", "["))
    t = "lancedb_path data/db\n"
    fault("key_without_equals", t, *point(t, "data"),
          expected("key with no value", "="))
    t = ".a\n"
    fault("key_starting_with_dot_without_equals", t, *point(t, "\n"),
          expected("missing value for key", "="))
    t = "[db  # note\n"
    fault("unclosed_table", t, *end_of(t, "db"),
          expected("unclosed table", "]"))
    t = "[[db\n"
    fault("unclosed_array_table", t, *end_of(t, "db"),
          expected("unclosed array table", "]]"))
    t = "[[db]\n"
    fault("array_table_with_one_closing_bracket", t, *end_of(t, "]"),
          expected("unclosed array table", "]"))
    t = "[db] x\n"
    fault("value_after_header", t, *point(t, "x"),
          expected("unexpected key or value", "\n", "#"))
    t = "a = \"x\" \"y\"\n"
    fault("two_strings_as_one_value", t, *point(t, "\"y\""),
          expected("unexpected key or value", "\n", "#"))
    t = "a = = 1\n"
    fault("second_equals_sign", t, *span(t, "=", 2), expected("extra `=`"))
    t = "a = ]\n"
    fault("value_is_closing_bracket", t, *point(t, "]"),
          expected("missing array opening", "["))
    t = "a = }\n"
    fault("value_is_closing_brace", t, *point(t, "}"),
          expected("missing inline table opening", "{"))
    t = "a = [1, }]\n"
    fault("array_element_is_closing_brace", t, *point(t, "}"),
          expected("missing inline table opening", "{"))
    t = "a = [\"x\" \"y\"]\n"
    fault("array_elements_without_comma", t, *point(t, "\"y\""),
          expected("missing comma between array elements", ","))
    t = "a = [,1]\n"
    fault("array_starting_with_comma", t, *span(t, ","),
          expected("extra comma in array", "~value"))
    t = "a = [=]\n"
    fault("equals_sign_in_array", t, *span(t, "=", 2),
          expected("unexpected `=` in array", "~value", "]"))
    t = "a = [1\n# trailing comment\n\n"
    fault("unclosed_array_at_end", t, *end_of(t, "1"),
          expected("unclosed array", "]"))
    t = "x = {,}\n"
    fault("inline_table_starting_with_comma", t, *point(t, ","),
          expected("extra comma in inline table", "~key"))
    t = "x = {a,}\n"
    fault("comma_after_inline_table_key", t, *point(t, ","),
          expected("extra comma in inline table", "="))
    t = "x = {a =,}\n"
    fault("comma_instead_of_inline_table_value", t, *point(t, ","),
          expected("extra comma in inline table", "~value"))
    t = "x = {a = = 1}\n"
    fault("second_equals_sign_in_inline_table", t, *point(t, "=", 3),
          expected("extra assignment between key-value pairs", "~value"))
    t = "x = {a = 1 =}\n"
    fault("equals_sign_after_inline_table_value", t, *point(t, "=", 3),
          expected("extra assignment between key-value pairs", ","))
    t = "x = {a b}\n"
    fault("inline_table_key_without_equals", t, *point(t, "b"),
          expected("missing assignment between key-value pairs", "="))
    t = "x = {a = \"1\" b = 2}\n"
    fault("inline_table_entries_without_comma", t, *point(t, "b"),
          expected("missing comma between key-value pairs", ","))
    t = "x = {[1]}\n"
    fault("array_where_inline_table_key_expected", t, *point(t, "[", 1),
          expected("missing key for inline table element", "~key"))
    t = "x = {a = 1 [2]}\n"
    fault("array_after_inline_table_value", t, *point(t, "["),
          expected("missing key for inline table element", ","))
    t = "x = {]}\n"
    fault("closing_bracket_in_empty_inline_table", t, *point(t, "]"),
          expected("invalid inline table element", "~key"))
    t = "x = {a]}\n"
    fault("closing_bracket_after_inline_table_key", t, *point(t, "]"),
          expected("invalid inline table element", "="))
    t = "x = {a = 1]}\n"
    fault("closing_bracket_after_inline_table_value", t, *point(t, "]"),
          expected("invalid inline table element", ","))
    t = "x = {a = ]}\n"
    fault("closing_bracket_as_inline_table_value", t, *point(t, "]"),
          expected("missing array opening", "["))
    t = "x = {a = 1 # note\n\n"
    fault("unclosed_inline_table_at_end", t, *end_of(t, "1"),
          expected("unclosed inline table", "}"))
    t = "a = " + "[" * 81 + "]" * 81 + "\n"
    fault("arrays_nested_81_deep", t, *span(t, "[", 81),
          "cannot recurse further; max recursion depth met")
    t = "a = " + "[{a = " * 40 + "[]" + "}]" * 40 + "\n"
    assert at(t, "[", 41) == 244  # the 81st opening, counting both kinds
    fault("arrays_and_inline_tables_nest_together", t, 244, 245,
          "cannot recurse further; max recursion depth met")
    t = "a = 1 # x\x0cy\n"
    fault("form_feed_in_comment", t, *point(t, "\x0c"),
          expected("invalid comment character", "~printable characters"))
    t = "a = 1 #\tr\u00e9pertoire\n# del \x7f\n"
    fault("delete_in_comment", t, *point(t, "\x7f"),
          expected("invalid comment character", "~printable characters"))
    t = "a = 1\rb = 2\n"
    fault("lone_carriage_return", t, *end_of(t, "\r"),
          expected("carriage return must be followed by newline", "\n"))
    t = "a = [1, # \x01\n  2]\n"
    fault("control_byte_in_comment_inside_array", t, *point(t, "\x01"),
          expected("invalid comment character", "~printable characters"))
    t = "a = [1,\r2]\n"
    fault("lone_carriage_return_inside_array", t, *end_of(t, "\r"),
          expected("carriage return must be followed by newline", "\n"))

    # --- placeholders the grammar leaves for the values to report ---------

    t = "a = [1 2]\n"
    fault("space_inside_array_element", t, *span(t, "1 2"),
          expected("string values must be quoted", "~literal string"))
    t = "a = my data\n"
    fault("two_words_as_value", t, *span(t, "my data"),
          expected("string values must be quoted", "~literal string"))
    t = "lancedb_path =\n"
    fault("missing_value", t, *point(t, "\n"),
          expected("string values must be quoted", "~literal string"))
    t = "= 1\n"
    fault("missing_key", t, 0, 0,
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "a..b = 1\n"
    fault("empty_key_part_between_dots", t, *point(t, ".", 2),
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "[db.\n"
    fault("header_ending_in_dot", t, *point(t, "\n"),
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "[ [db]]\n"
    fault("space_between_header_brackets", t, *point(t, "[", 2),
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "x = {a}\n"
    fault("inline_table_key_without_value", t, *point(t, "}"),
          expected("invalid literal string", "'"))
    t = "x = {a =}\n"
    fault("inline_table_value_missing", t, *point(t, "}"),
          expected("invalid literal string", "'"))
    t = ".a = 1\n"
    fault("key_starting_with_dot", t, 0, 0,
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "a. = 1\n"
    fault("key_ending_in_dot_before_equals", t, *point(t, "="),
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "a.\n"
    fault("key_ending_in_dot_without_equals", t, *point(t, "\n"),
          expected("key with no value", "="))
    t = "[]\n"
    fault("empty_table_header", t, *point(t, "]"),
          expected("unquoted keys cannot be empty", *KEY_CHARS))
    t = "a = # note\n"
    fault("missing_value_before_comment", t, *point(t, "#"),
          expected("string values must be quoted", "~literal string"))
    t = "a = [1,\n"
    fault("unclosed_array_after_comma", t, *end_of(t, ","),
          expected("unclosed array", "]"))
    t = "a = 1\na = 2\nb = [\"x\" \"y\"]\n"
    fault("grammar_fault_before_earlier_duplicate_key", t,
          *point(t, "\"y\""),
          expected("missing comma between array elements", ","))

    # --- date-times ---------------------------------------------------------

    t = "lancedb_path = 1979-02-29\n"
    fault("february_29_in_common_year", t, *span(t, "1979-02-29"),
          "invalid date, expected day between 01 and 28")
    t = "d = 1979-05-27 07:32:00+0100\n"
    fault("offset_without_colon", t, *span(t, "1979-05-27 07:32:00+0100"),
          "invalid offset, expected `:` (HH:MM)")
    t = "t = 07:32:00Z\n"
    fault("time_of_day_with_offset", t, *span(t, "07:32:00Z"),
          "invalid datetime")
    t = "d = +1979-05-27\n"
    fault("signed_date", t, *span(t, "+1979-05-27"),
          "invalid datetime, expected year or hour")

    # --- keys ---------------------------------------------------------------

    t = "caf\u00e9 = 1\n"
    fault("accented_bare_key", t, *point(t, "\u00e9"),
          expected("invalid unquoted key", *KEY_CHARS))
    t = "a+b = 1\n"
    fault("plus_in_bare_key", t, *point(t, "+"),
          expected("invalid unquoted key", *KEY_CHARS))
    t = "'''k''' = 1\n"
    fault("multi_line_literal_key", t, *span(t, "'''k'''"),
          expected("keys cannot be multi-line literal strings",
                   "~basic string", "~literal string"))

    # --- strings ------------------------------------------------------------

    t = "lancedb_path = \"data/db\r\n"
    fault("unclosed_basic_string_before_crlf", t, *end_of(t, "\r"),
          expected("invalid basic string", "\""))
    t = "a = \"x\x01\x02y\"\n"
    fault("control_bytes_in_basic_string", t, *span(t, "\x01\x02"),
          expected("invalid basic string",
                   "~non-double-quote visible characters", "\\"))
    t = "a = \"x\x01\ry\"\n"
    fault("carriage_return_joins_run_in_basic_string", t,
          *span(t, "\x01\r"),
          expected("invalid basic string",
                   "~non-double-quote visible characters", "\\"))
    t = "a = 'data\n"
    fault("unclosed_literal_string", t, *end_of(t, "data"),
          expected("invalid literal string", "'"))
    t = "a = 'x\x01y'\n"
    fault("control_byte_in_literal_string", t, *point(t, "\x01"),
          expected("invalid literal string",
                   "~non-single-quote visible characters"))
    t = "a = \"\"\"x\\  y\"\"\"\n"
    fault("line_ending_backslash_before_text", t, *point(t, "y"),
          expected("invalid multi-line basic string", "\n"))
    t = "a = \"\"\"x\x01\x02\ry\"\"\"\n"
    fault("carriage_return_ends_run_in_multi_line_basic_string", t,
          *span(t, "\x01\x02"),
          expected("invalid multi-line basic string", "\\", "~characters"))
    t = "a = '''abc"
    fault("unclosed_multi_line_literal_string", t, len(encode(t)),
          len(encode(t)),
          expected("invalid multi-line literal string", "'"))
    t = "a = '''x\x01'''\n"
    fault("control_byte_in_multi_line_literal_string", t,
          *point(t, "\x01"),
          expected("invalid multi-line literal string",
                   "~non-single-quote characters"))
    t = "a = '''x\ry'''\n"
    fault("lone_carriage_return_in_multi_line_string", t,
          *end_of(t, "\r"),
          expected("carriage return must be followed by newline", "\n"))
    t = "lancedb_path = \"data\\db\"\n"
    fault("unknown_escape", t, *end_of(t, "\\"),
          expected("missing escaped value", "b", "e", "f", "n", "r", "t",
                   "\\", "\"", "x", "u", "U"))
    t = "a = \"\\u00\"\n"
    fault("too_few_unicode_digits", t, *end_of(t, "00"),
          expected("too few unicode value digits",
                   "~unicode hexadecimal value"))
    t = "a = \"\\uD800\"\n"
    fault("surrogate_escape", t, *point(t, "D800"),
          expected("invalid value", "~unicode hexadecimal value"))
    t = "a = \"\\U00110000\"\n"
    fault("escape_beyond_unicode", t, *point(t, "00110000"),
          expected("invalid value", "~unicode hexadecimal value"))

    # --- unquoted values ----------------------------------------------------

    t = "lancedb_path = data/db\n"
    fault("unquoted_store_path", t, *span(t, "data/db"),
          expected("string values must be quoted", "~literal string"))
    t = "a = data\"\n"
    fault("missing_opening_double_quote", t, *point(t, "data"),
          expected("missing opening quote", "\""))
    t = "a = x'''\n"
    fault("missing_opening_triple_single_quote", t, *point(t, "x"),
          expected("missing opening quote", "'''"))
    t = "a = True\n"
    fault("capitalised_true", t, *span(t, "True"),
          expected("invalid boolean", "true"))
    t = "a = +Inf\n"
    fault("signed_capitalised_infinity", t, *span(t, "Inf"),
          expected("invalid float", "inf"))
    t = "a = NaN\n"
    fault("capitalised_nan", t, *span(t, "NaN"),
          expected("invalid float", "nan"))

    # --- numbers ------------------------------------------------------------

    t = "a = 1.5.2\n"
    fault("text_left_after_float", t, *span(t, ".2"),
          expected("invalid float"))
    t = "a = .5\n"
    fault("float_without_mantissa", t, *point(t, ".5"),
          expected("invalid mantissa", "~digits"))
    t = "a = 1.e5\n"
    fault("float_without_fraction", t, *point(t, "e"),
          expected("invalid fraction", "~digits"))
    t = "a = 1e+\n"
    fault("float_without_exponent_digits", t, *point(t, "\n"),
          expected("invalid exponent", "~digits"))
    t = "a = 01\n"
    fault("integer_leading_zero", t, *span(t, "0"),
          expected("unexpected leading zero"))
    t = "a = +01\n"
    fault("signed_integer_leading_zero", t, *span(t, "0"),
          expected("unexpected leading zero"))
    t = "a = 0_\n"
    fault("leading_zero_before_trailing_underscore", t, *span(t, "0"),
          expected("unexpected leading zero"))
    t = "a = 00.\n"
    fault("float_leading_zero_before_missing_fraction", t, *span(t, "0"),
          expected("unexpected leading zero"))
    t = "a = 1__0\n"
    fault("double_underscore", t, *span(t, "_"),
          expected("`_` may only go between digits"))
    t = "a = 1_.5\n"
    fault("underscore_before_point", t, *span(t, "_"),
          expected("`_` may only go between digits"))
    t = "a = 1_.\n"
    fault("missing_fraction_before_underscore_fault", t, *point(t, "\n"),
          expected("invalid fraction", "~digits"))
    t = "a = _1\n"
    fault("leading_underscore", t, *span(t, "_"),
          expected("`_` may only go between digits"))
    t = "a = 0x_1\n"
    fault("underscore_after_radix_prefix", t, *span(t, "_"),
          expected("`_` may only go between digits"))
    t = "a = 0x1_\n"
    fault("underscore_ending_hexadecimal", t, *span(t, "_"),
          expected("`_` may only go between digits"))
    t = "a = 0b1__0\n"
    fault("double_underscore_in_binary", t, *span(t, "_"),
          expected("`_` may only go between digits"))
    t = "a = +-1\n"
    fault("two_signs", t, *span(t, "-"),
          expected("redundant numeric sign"))
    t = "a = +0x1F\n"
    fault("signed_hexadecimal", t, *span(t, "+"),
          expected("integers with a radix cannot be signed"))
    t = "a = 0X1F\n"
    fault("capital_radix_prefix", t, *span(t, "0X"),
          expected("radix must be lowercase", "0x"))
    t = "a = 0d12\n"
    fault("decimal_prefix", t, *span(t, "0d"),
          expected("redundant integer number prefix"))
    t = "a = 0x+1\n"
    fault("sign_after_radix_prefix", t, *span(t, "+"),
          expected("unexpected sign"))
    t = "a = 0xG\n"
    fault("invalid_hexadecimal_digit", t, *point(t, "G"),
          "invalid hexadecimal number")
    t = "a = 0o8\n"
    fault("invalid_octal_digit", t, *point(t, "8"), "invalid octal number")
    t = "a = 0b2\n"
    fault("invalid_binary_digit", t, *point(t, "2"), "invalid binary number")
    t = "a = 0x\n"
    fault("radix_prefix_without_digits", t, *span(t, "0x"),
          "integer number overflowed")

    # --- tables and keys that clash -----------------------------------------

    def cannot_extend(kind):
        return "cannot extend value of type " + kind + " with a dotted key"

    t = "a.b = 1\na.b.c = 2\n"
    fault("dotted_key_through_integer", t, *span(t, "b", 2),
          cannot_extend("integer"))
    t = "s = \"x\"\ns.t = 1\n"
    fault("dotted_key_through_string", t, *span(t, "s", 2),
          cannot_extend("string"))
    t = "f = 1.5\n[f.g]\n"
    fault("header_through_float", t, *span(t, "f", 2),
          cannot_extend("float"))
    t = "b = true\nb.c = 1\n"
    fault("dotted_key_through_boolean", t, *span(t, "b", 2),
          cannot_extend("boolean"))
    t = "d = 1979-05-27\nd.e = 1\n"
    fault("dotted_key_through_date", t, *span(t, "d", 2),
          cannot_extend("datetime"))
    t = "x = [1]\n[x.y]\n"
    fault("header_through_array", t, *span(t, "x", 2),
          cannot_extend("array"))
    t = "x = {}\nx.y = 1\n"
    fault("dotted_key_through_inline_table", t, *span(t, "x", 2),
          cannot_extend("inline table"))
    t = "x = { a = [1], a.b = 2 }\n"
    fault("dotted_key_through_array_in_inline_table", t, *span(t, "a", 2),
          cannot_extend("array"))
    t = "lancedb_path = \"data/db\"\nlancedb_path = \"data/db2\"\n"
    fault("store_path_assigned_twice", t, *span(t, "lancedb_path", 2),
          "duplicate key")
    t = "[a]\n[a]\n"
    fault("table_defined_twice", t, *span(t, "a", 2), "duplicate key")
    t = "a.b = 1\n[a]\n"
    fault("header_on_dotted_key_table", t, *span(t, "a", 2),
          "duplicate key")
    t = "[x.y]\n[x]\ny.z = 1\n"
    fault("dotted_key_into_header_table", t, *span(t, "y", 2),
          "duplicate key")
    t = "a = 1\n[[a]]\n"
    fault("array_table_header_on_integer", t, *span(t, "a", 2),
          "duplicate key")
    t = "a = 1\n[[a]]\nb = tru\n"
    fault("array_table_body_checked_before_its_header", t,
          *span(t, "tru"), expected("invalid boolean", "true"))
    t = "a = 1\n[[a]]\n[b+c]\n"
    fault("array_table_conflict_before_next_header_key", t,
          *span(t, "a", 2), "duplicate key")
    t = "a+b = tru\n"
    fault("key_fault_before_value_fault", t, *point(t, "+"),
          expected("invalid unquoted key", *KEY_CHARS))
    no_position("key_part_limit_before_value_fault",
                ".".join(["a"] * 81) + " = tru\n", "recursion limit")
    t = "a = 1\na = tru\n"
    fault("value_fault_before_duplicate_key", t, *span(t, "tru"),
          expected("invalid boolean", "true"))
    t = "[[t.a]]\n[t]\na.b = 1\n"
    fault("dotted_key_ending_in_array_table", t, *span(t, "b"),
          "duplicate key")
    t = "x = {a = 1, a = 2}\n"
    fault("inline_table_key_twice", t, *span(t, "a", 2), "duplicate key")
    t = "x = {a = {}, a.b = 1}\n"
    fault("dotted_key_into_inline_table_value", t, *span(t, "a", 2),
          "duplicate key")
    t = "[[a]]\n[a]\n"
    fault("table_header_on_array_of_tables", t, *span(t, "a", 2),
          "duplicate key")
    t = "a.b.c = 1\n[a.b]\n"
    fault("header_on_table_made_by_dotted_key_path", t, *span(t, "b", 2),
          "duplicate key")


def main():
    args = sys.argv[1:]
    if args not in ([], ["--check"]):
        print("usage: make_expected.py [--check]", file=sys.stderr)
        return 2
    check = args == ["--check"]
    define_cases()
    stale = []
    for name, (text, stderr, status) in sorted(CASES.items()):
        for suffix, data in ((".toml", text), (".stderr", stderr),
                             (".status", status)):
            path = os.path.join(HERE, name + suffix)
            if check:
                try:
                    with open(path, "rb") as f:
                        if f.read() == data:
                            continue
                    stale.append("differs:      " + name + suffix)
                except OSError:
                    stale.append("missing:      " + name + suffix)
            else:
                with open(path, "wb") as f:
                    f.write(data)
    # Files left behind by a case that was renamed or removed.
    orphans = sorted("no such case: " + f for f in os.listdir(HERE)
                     if os.path.splitext(f)[1] in (".toml", ".stderr",
                                                   ".status")
                     and os.path.splitext(f)[0] not in CASES)
    problems = stale + orphans
    if not problems:
        if check:
            print("%d golden cases match their sources" % len(CASES))
        return 0
    out = sys.stderr if check else sys.stdout
    for line in problems:
        print(line, file=out)
    if check:
        print("%d golden file(s) out of step with make_expected.py; when "
              "the change is meant, rerun it without --check and read every "
              "changed file in the diff" % len(problems), file=out)
    return 1


if __name__ == "__main__":
    sys.exit(main())
