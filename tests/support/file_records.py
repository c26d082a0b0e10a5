# SPDX-License-Identifier: Apache-2.0
"""What a file system shows, for the python suites that drive the tool on
mounts of their own: the mounts left below a folder, a record of a tree
that tells whether anything in it changed, and whether a run purged a
store as the tool reports it."""

import os
import stat


def mounts_below(folder):
    """Mount points at or below `folder`, deepest first."""
    points = []
    with open("/proc/self/mountinfo", encoding="utf-8",
              errors="surrogateescape") as info:
        for line in info:
            point = line.split()[4].encode().decode("unicode_escape")
            if point == folder or point.startswith(folder + "/"):
                points.append(point)
    return sorted(points, key=len, reverse=True)


def is_empty_dir(path):
    """Whether `path` is a real folder, not a link to one, and empty."""
    return (os.path.isdir(path) and not os.path.islink(path)
            and os.listdir(path) == [])


def reported_purged(done, store):
    """Whether a finished run (returncode, stdout, stderr) reported the
    purge of `store` as the tool does: status 0, the success line alone."""
    return (done.returncode == 0 and done.stderr == ""
            and done.stdout == f"Base purgee: {store}\n")


def write(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def snapshot(top):
    """Every entry below `top`, by path relative to it: a file's content
    (b"file: " and its bytes), a link's target (b"link -> " and the target),
    b"dir", or the kind of any other entry. Links are never followed; equal
    snapshots mean nothing below `top` changed."""
    record = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, top)
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as data:
                    record[relative] = b"file: " + data.read()
            elif stat.S_ISLNK(info.st_mode):
                record[relative] = b"link -> " + os.fsencode(os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                record[relative] = b"dir"
            else:
                record[relative] = stat.S_IFMT(info.st_mode)
    return record
