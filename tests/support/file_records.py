# SPDX-License-Identifier: Apache-2.0
"""What a file system shows, for the python suites that drive the tool on
mounts of their own: the mounts left below a folder, a record of a tree
that tells whether anything in it changed, whether a run purged a store as
the tool reports it, and who may use a directory (owner, group, mode and
POSIX ACLs)."""

import errno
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


# --- Who may use a directory: owner, group, mode and POSIX ACLs -----------

ACCESS_ACL = "system.posix_acl_access"
DEFAULT_ACL = "system.posix_acl_default"
# The tags of a raw ACL's entries, as the kernel numbers them, and their
# order in a value: the owner, named users, the group, named groups, the
# mask, others.
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER = (
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20)
_ACL_TAG_NAMES = {ACL_USER_OBJ: "user", ACL_USER: "user",
                  ACL_GROUP_OBJ: "group", ACL_GROUP: "group",
                  ACL_MASK: "mask", ACL_OTHER: "other"}
_NO_ID = 0xFFFFFFFF


def raw_acl(entries):
    """The raw value of a POSIX ACL (version 2) from (tag, permission bits,
    id) entries, given in the kernel's order; the id is None but for named
    users and groups."""
    value = (2).to_bytes(4, "little")
    for tag, permissions, named in entries:
        value += (tag.to_bytes(2, "little") +
                  permissions.to_bytes(2, "little") +
                  (_NO_ID if named is None else named).to_bytes(4, "little"))
    return value


def acl_text(value):
    """A raw ACL as getfacl's short form shows it, or "none"."""
    if value is None:
        return "none"
    entries = []
    for at in range(4, len(value) - 7, 8):
        tag = int.from_bytes(value[at:at + 2], "little")
        permissions = int.from_bytes(value[at + 2:at + 4], "little")
        named = int.from_bytes(value[at + 4:at + 8], "little")
        bits = "".join(letter if permissions & bit else "-"
                       for letter, bit in (("r", 4), ("w", 2), ("x", 1)))
        entries.append(f"{_ACL_TAG_NAMES.get(tag, hex(tag))}:"
                       f"{'' if named == _NO_ID else named}:{bits}")
    return ",".join(entries)


def dir_attributes(path):
    """(owner, group, mode with setuid, setgid and sticky, raw access ACL,
    raw default ACL) of the directory at `path`, not following a link; an
    ACL is None where there is none or the file system keeps none. None
    when no directory is there."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return None
    if not stat.S_ISDIR(info.st_mode):
        return None
    acls = []
    for name in (ACCESS_ACL, DEFAULT_ACL):
        try:
            acls.append(os.getxattr(path, name, follow_symlinks=False))
        except OSError as error:
            if error.errno not in (errno.ENODATA, errno.EOPNOTSUPP):
                raise
            acls.append(None)
    return (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode), *acls)


def describe_attributes(attributes):
    """dir_attributes' result in words, for a failure message."""
    if attributes is None:
        return "no directory"
    owner, group, mode, access, default = attributes
    return (f"{owner}:{group} mode {mode:o}, access ACL {acl_text(access)}, "
            f"default ACL {acl_text(default)}")
