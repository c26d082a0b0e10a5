# SPDX-License-Identifier: Apache-2.0
"""Comparing documents in toml-test's tagged JSON, the way the suite's own
runner judges a decoder.

Tables are objects (key order never matters), arrays are arrays compared
element by element, and a scalar is an object holding exactly the string
members "type" and "value". Strings and integers compare exactly; floats by
value, any NaN equal to any NaN and the sign of zero ignored; date-times by
what they denote; booleans case-insensitively.

`compare(want, got)` returns None when the two agree, otherwise the path of
the first difference and what differs there. `want` is the corpus's expected
decoding, `got` the decoder's output; they are judged alike except that the
decoder must print the seconds of every time.
"""

import json
import math
import re

_DATE = r"(\d{4})-(\d{2})-(\d{2})"
_TIME = r"(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?"
_OFFSET = r"(Z|[+-]\d{2}:\d{2})"
_DATETIME_FORMS = {
    "datetime": re.compile(_DATE + "T" + _TIME + _OFFSET),
    "datetime-local": re.compile(_DATE + "T" + _TIME),
    "date-local": re.compile(_DATE),
    "time-local": re.compile(_TIME),
}
_FLOAT = re.compile(r"[+-]?(?:inf|(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)")


class DuplicateKey(ValueError):
    pass


def _no_duplicates(pairs):
    table = {}
    for key, value in pairs:
        if key in table:
            raise DuplicateKey(f"duplicate key {key!r}")
        table[key] = value
    return table


def loads(text):
    """Parses JSON text, refusing an object that repeats a key."""
    return json.loads(text, object_pairs_hook=_no_duplicates)


def _is_scalar(node):
    return (isinstance(node, dict) and set(node) == {"type", "value"}
            and isinstance(node["type"], str)
            and isinstance(node["value"], str))


def _days_from_civil(year, month, day):
    # Days since 1970-01-01 in the proleptic Gregorian calendar.
    year -= month <= 2
    era = year // 400
    yoe = year - era * 400
    doy = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def _datetime_key(kind, text, need_seconds):
    """What a date-time denotes: an instant in nanoseconds for an offset
    date-time, the tuple of its fields for the local kinds. None when the
    text is not of that kind."""
    text = text.replace(" ", "T").replace("t", "T").replace("z", "Z")
    match = _DATETIME_FORMS[kind].fullmatch(text)
    if not match:
        return None
    fields = list(match.groups())
    offset = fields.pop() if kind == "datetime" else None
    if kind == "date-local":
        return tuple(int(f) for f in fields)
    date = [int(f) for f in fields[:-4]]
    hour, minute, second, fraction = fields[-4:]
    if second is None:
        if need_seconds:
            return None
        second = "0"
    nanos = int((fraction or "")[:9].ljust(9, "0"))
    time = (int(hour), int(minute), int(second), nanos)
    if offset is None:
        return tuple(date) + time
    offset_minutes = 0
    if offset != "Z":
        sign = -1 if offset[0] == "-" else 1
        offset_minutes = sign * (int(offset[1:3]) * 60 + int(offset[4:6]))
    seconds = (_days_from_civil(*date) * 86400 + time[0] * 3600
               + time[1] * 60 + time[2] - offset_minutes * 60)
    return seconds * 1_000_000_000 + nanos


def _float_key(text):
    """"nan" for any NaN, the double otherwise (0.0 == -0.0 holds), None for
    a malformed or out-of-range text."""
    if text.lower().endswith("nan"):
        return "nan" if re.fullmatch(r"[+-]?nan", text, re.I) else None
    if not _FLOAT.fullmatch(text):
        return None
    value = float(text)
    if math.isinf(value) and "inf" not in text:
        return None  # such as 1e400
    return value


def _compare_scalar(want, got):
    kind = want["type"]
    if got["type"] != kind:
        return f"type {got['type']!r}, want {kind!r}"
    a, b = want["value"], got["value"]
    if kind in ("string", "integer"):
        same = a == b
    elif kind == "float":
        ka, kb = _float_key(a), _float_key(b)
        same = ka is not None and kb is not None and ka == kb
    elif kind == "bool":
        same = a.lower() == b.lower() and a.lower() in ("true", "false")
    elif kind in _DATETIME_FORMS:
        ka = _datetime_key(kind, a, need_seconds=False)
        kb = _datetime_key(kind, b, need_seconds=True)
        same = ka is not None and kb is not None and ka == kb
    else:
        return f"unknown type {kind!r}"
    return None if same else f"{kind} {b!r}, want {a!r}"


def compare(want, got):
    # An explicit stack of (path, want, got) keeps deep documents off
    # Python's call stack.
    stack = [("", want, got)]
    while stack:
        path, a, b = stack.pop()
        where = path or "(root)"
        if _is_scalar(a) or _is_scalar(b):
            if not (_is_scalar(a) and _is_scalar(b)):
                return f"{where}: {json.dumps(b)}, want {json.dumps(a)}"
            problem = _compare_scalar(a, b)
            if problem:
                return f"{where}: {problem}"
        elif isinstance(a, dict) and isinstance(b, dict):
            if set(a) != set(b):
                missing = sorted(set(a) - set(b))
                extra = sorted(set(b) - set(a))
                return f"{where}: keys missing {missing}, extra {extra}"
            for key in a:
                stack.append((f"{path}.{json.dumps(key)}", a[key], b[key]))
        elif isinstance(a, list) and isinstance(b, list):
            if len(a) != len(b):
                return f"{where}: {len(b)} elements, want {len(a)}"
            for index, (x, y) in enumerate(zip(a, b)):
                stack.append((f"{path}[{index}]", x, y))
        else:
            return f"{where}: {json.dumps(b)}, want {json.dumps(a)}"
    return None
