#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Installs the built tool the ways operators do and runs it from there.

    install   cmake --install into a temporary prefix
    deb       cpack -G DEB into a temporary directory; the package's fields,
              files, modes and documents are checked (the copyright file
              as a machine-readable Debian copyright file naming the
              Apache License 2.0), lintian (when present) must find no
              error and no warning, and the tool is run from a dpkg -x tree
    dpkg      as root and only with QUORIN_TEST_DPKG=1: dpkg -i of the
              package, a run of /usr/bin/quorin-purge, then dpkg -r
    reproducible
              cpack -G DEB twice, the build's files touched and the clock
              moved on in between, without SOURCE_DATE_EPOCH in the
              environment: the two packages must be the same bytes, every
              time stamp in them (ar members, gzip headers, the members of
              control.tar and data.tar) the date of the last commit, and a
              SOURCE_DATE_EPOCH given to cpack must win over it

Each installed tool purges a store in a temporary directory and nothing
else. Exits 77 (skipped) when a needed program is missing, or for dpkg when
it is not asked for, not root, or the package is installed already.
"""

import argparse
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

SKIP = 77
SUMMARY = "empty the on-disk store of a LanceDB vector database"
COPYRIGHT_FORMAT = \
    "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
COPYRIGHT_HOLDER = "2026 The quorin-purge developers"
COMMON_APACHE = "/usr/share/common-licenses/Apache-2.0"


class Skip(Exception):
    pass


def need(*programs):
    for program in programs:
        if shutil.which(program) is None:
            raise Skip(f"{program} is not installed")


def run(args, **kwargs):
    r = subprocess.run(args, capture_output=True, timeout=600, **kwargs)
    if r.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({r.returncode}): "
                             f"{r.stderr.decode(errors='replace')}")
    return r.stdout.decode()


def purge_with(tool, failures):
    """Runs an installed tool on a store in a temporary directory."""
    work = tempfile.mkdtemp(prefix="quorin-package-")
    try:
        store = os.path.join(work, "lancedb")
        os.makedirs(os.path.join(store, "data"))
        with open(os.path.join(store, "data", "part-0.lance"), "w") as f:
            f.write("demo\n")
        with open(os.path.join(work, "config_quorin.toml"), "w") as f:
            f.write(f'lancedb_path = "{store}"\n')
        r = subprocess.run([tool], cwd=work, capture_output=True, timeout=120)
        want = f"Base purgee: {store}\n".encode()
        if r.returncode != 0 or r.stdout != want or r.stderr:
            failures.append(f"{tool}: status {r.returncode}, stdout "
                            f"{r.stdout!r}, stderr {r.stderr!r}; want {want!r}")
        elif os.listdir(store):
            failures.append(f"{tool} left {os.listdir(store)} in the store")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def same_man_page(installed, source, failures):
    with open(source, "rb") as f:
        want = f.read()
    try:
        with gzip.open(installed, "rb") as f:
            got = f.read()
    except OSError as error:
        failures.append(f"{installed}: {error}")
        return
    if got != want:
        failures.append(f"{installed} is not {source}")


def deb822_paragraphs(text):
    """Splits a Debian control-style text into paragraphs of fields.

    A continuation line (one that starts with a space or a tab) joins the
    field above it; a field given twice in one paragraph, a line that is no
    field, or a continuation with no field above it raises ValueError.
    """
    paragraphs, fields, last = [], {}, None
    for number, line in enumerate(text.split("\n"), start=1):
        if not line.strip():
            if fields:
                paragraphs.append(fields)
            fields, last = {}, None
        elif line[0] in " \t":
            if last is None:
                raise ValueError(f"line {number}: continuation of no field")
            fields[last] += "\n" + line[1:]
        else:
            name, colon, value = line.partition(":")
            if not colon or not re.fullmatch(r"[!-9;-~][!-9;-~]*", name):
                raise ValueError(f"line {number} is not a field: {line!r}")
            if name.lower() in (n.lower() for n in fields):
                raise ValueError(f"line {number}: {name} given twice")
            fields[name], last = value.strip(), name
    if fields:
        paragraphs.append(fields)
    return paragraphs


def check_copyright(installed, source, failures):
    """The installed copyright file is the source's, in the machine-readable
    format, and grants the Apache License 2.0 to the whole package."""
    try:
        with open(installed, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as error:
        failures.append(f"{installed}: {error}")
        return
    with open(os.path.join(source, "docs/debian/copyright"),
              encoding="utf-8") as f:
        if text != f.read():
            failures.append(f"{installed} is not docs/debian/copyright")
    try:
        paragraphs = deb822_paragraphs(text)
    except ValueError as error:
        failures.append(f"{installed}: {error}")
        return
    if not paragraphs:
        failures.append(f"{installed} is empty")
        return
    header, rest = paragraphs[0], paragraphs[1:]
    if header.get("Format") != COPYRIGHT_FORMAT:
        failures.append(f"copyright Format {header.get('Format')!r}, "
                        f"want {COPYRIGHT_FORMAT!r}")
    if header.get("Upstream-Name") != "quorin-purge":
        failures.append(f"copyright Upstream-Name "
                        f"{header.get('Upstream-Name')!r}")
    files = [p for p in rest if "Files" in p]
    licences = {p["License"].split("\n")[0]: p["License"]
                for p in rest if "Files" not in p and "License" in p}
    stray = [p for p in rest if "Files" not in p and "License" not in p]
    if stray:
        failures.append(f"copyright paragraphs with neither Files nor "
                        f"License: {stray}")
    for paragraph in files:
        for field in ("Copyright", "License"):
            if not paragraph.get(field):
                failures.append(f"copyright Files: {paragraph['Files']} "
                                f"has no {field}")
        name, _, body = paragraph.get("License", "").partition("\n")
        if name and not body and name not in licences:
            failures.append(f"copyright names licence {name!r} but gives "
                            f"no License paragraph for it")
    everything = [p for p in files if p["Files"].split() == ["*"]]
    if len(everything) != 1:
        failures.append(f"copyright has {len(everything)} 'Files: *' "
                        f"paragraphs, want 1")
    else:
        whole = everything[0]
        if whole.get("License", "").split("\n")[0] != "Apache-2.0":
            failures.append(f"copyright Files: * under "
                            f"{whole.get('License')!r}, want Apache-2.0")
        if COPYRIGHT_HOLDER not in whole.get("Copyright", "").split("\n"):
            failures.append(f"copyright Files: * holder "
                            f"{whole.get('Copyright')!r}, want "
                            f"{COPYRIGHT_HOLDER!r}")
    apache = licences.get("Apache-2.0", "")
    for words in ("Licensed under the Apache License, Version 2.0",
                  COMMON_APACHE):
        if words not in apache:
            failures.append(f"copyright Apache-2.0 paragraph lacks {words!r}")


def same_licence_text(source, failures):
    """LICENSE is the licence's standard text as Debian ships it."""
    if not os.path.isfile(COMMON_APACHE):
        return
    with open(COMMON_APACHE, "rb") as f:
        want = f.read()
    with open(os.path.join(source, "LICENSE"), "rb") as f:
        if f.read() != want:
            failures.append(f"LICENSE is not {COMMON_APACHE}")


def check_install(args):
    failures = []
    prefix = tempfile.mkdtemp(prefix="quorin-prefix-")
    try:
        run(["cmake", "--install", args.build, "--prefix", prefix])
        tool = os.path.join(prefix, "bin", "quorin-purge")
        if not os.access(tool, os.X_OK):
            return [f"{tool} is not installed as an executable"]
        same_man_page(os.path.join(prefix, "share/man/man1/quorin-purge.1.gz"),
                      os.path.join(args.source, "docs/quorin-purge.1"),
                      failures)
        copyright_file = os.path.join(prefix, "share/doc/quorin-purge/copyright")
        check_copyright(copyright_file, args.source, failures)
        purge_with(tool, failures)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    return failures


def build_deb(args, into, env=None):
    need("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps")
    run(["cpack", "-G", "DEB", "--config",
         os.path.join(args.build, "CPackConfig.cmake"), "-B", into],
        cwd=args.build, env=env)
    arch = run(["dpkg", "--print-architecture"]).strip()
    name = f"quorin-purge_{args.version}-1_{arch}.deb"
    debs = [f for f in os.listdir(into) if f.endswith(".deb")]
    if debs != [name]:
        raise AssertionError(f"cpack made {debs}, want [{name!r}]")
    return os.path.join(into, name), arch


def check_fields(deb, version, arch, failures):
    fields = {
        "Package": "quorin-purge",
        "Version": f"{version}-1",
        "Architecture": arch,
        "Section": "admin",
        "Priority": "optional",
    }
    for field, want in fields.items():
        got = run(["dpkg-deb", "-f", deb, field]).strip()
        if got != want:
            failures.append(f"{field}: {got!r}, want {want!r}")
    maintainer = run(["dpkg-deb", "-f", deb, "Maintainer"]).strip()
    if not re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+>", maintainer):
        failures.append(f"Maintainer {maintainer!r} is not 'Name <address>'")
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    for library in ("libc6", "libstdc++6"):
        if not re.search(rf"(^|, ){re.escape(library)} \(>= [^)]+\)", depends):
            failures.append(f"Depends {depends!r} lacks a versioned {library}")
    description = run(["dpkg-deb", "-f", deb, "Description"]).rstrip("\n")
    lines = description.split("\n")
    if lines[0] != SUMMARY:
        failures.append(f"synopsis {lines[0]!r}, want {SUMMARY!r}")
    body = lines[1:]
    if len(body) < 2 or any(not l.startswith(" ") or len(l) > 80 for l in body):
        failures.append(f"long description missing or badly wrapped: {body!r}")


EXPECTED_FILES = {
    "./usr/bin/quorin-purge": "-rwxr-xr-x",
    "./usr/share/man/man1/quorin-purge.1.gz": "-rw-r--r--",
    "./usr/share/doc/quorin-purge/copyright": "-rw-r--r--",
    "./usr/share/doc/quorin-purge/changelog.Debian.gz": "-rw-r--r--",
    "./usr/share/lintian/overrides/quorin-purge": "-rw-r--r--",
}


def check_contents(deb, failures):
    files = {}
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if owner != "root/root":
            failures.append(f"{path} belongs to {owner}")
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                failures.append(f"directory {path} has mode {mode}")
        else:
            files[path] = mode
    if files != EXPECTED_FILES:
        failures.append(f"files {files}, want {EXPECTED_FILES}")
    control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", deb],
                             capture_output=True, check=True).stdout
    listing = subprocess.run(["tar", "-tvf", "-"], input=control,
                             capture_output=True, check=True).stdout.decode()
    for line in listing.splitlines():
        mode, path = line.split()[0], line.split()[-1]
        if mode.startswith("-") and mode != "-rw-r--r--":
            failures.append(f"control file {path} has mode {mode}")


def check_unpacked(root, args, failures):
    tool = os.path.join(root, "usr/bin/quorin-purge")
    readelf = shutil.which("readelf")
    if readelf:
        sections = run([readelf, "-S", "-W", tool])
        if ".symtab" in sections:
            failures.append("usr/bin/quorin-purge is not stripped")
    same_man_page(os.path.join(root, "usr/share/man/man1/quorin-purge.1.gz"),
                  os.path.join(args.source, "docs/quorin-purge.1"), failures)
    with gzip.open(os.path.join(
            root, "usr/share/doc/quorin-purge/changelog.Debian.gz"), "rt") as f:
        head = f.readline()
    check_copyright(os.path.join(root, "usr/share/doc/quorin-purge/copyright"),
                    args.source, failures)
    same_licence_text(args.source, failures)
    if not head.startswith(f"quorin-purge ({args.version}-1) "):
        failures.append(f"changelog starts {head!r}, not version {args.version}-1")
    with open(os.path.join(args.source, "docs/quorin-purge.1")) as f:
        title = next(l for l in f if l.startswith(".TH "))
    if f'"quorin\\-purge {args.version}"' not in title:
        failures.append(f"manual page title {title.strip()!r} is not for "
                        f"version {args.version}")
    purge_with(tool, failures)


def check_deb(args):
    failures = []
    work = tempfile.mkdtemp(prefix="quorin-deb-")
    try:
        deb, arch = build_deb(args, os.path.join(work, "out"))
        check_fields(deb, args.version, arch, failures)
        check_contents(deb, failures)
        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root])
        check_unpacked(root, args, failures)
        if shutil.which("lintian"):
            r = subprocess.run(["lintian", "--fail-on", "error,warning", deb],
                               capture_output=True, timeout=600)
            errors = [l for l in r.stdout.decode().splitlines()
                      if l.startswith(("E: ", "W: "))]
            if r.returncode != 0 or errors:
                failures.append("lintian: " + "; ".join(errors or [
                    r.stderr.decode(errors="replace").strip()]))
        else:
            print("lintian is not installed: not run")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def ar_members(deb):
    """The members of an ar archive: (name, mtime, bytes) in order."""
    with open(deb, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        raise AssertionError(f"{deb} is not an ar archive")
    members, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            raise AssertionError(f"{deb}: broken ar header at byte {at}")
        name = header[0:16].decode().rstrip().rstrip("/")
        size = int(header[48:58].decode())
        body = data[at + 60:at + 60 + size]
        members.append((name, int(header[16:28].decode()), body))
        at += 60 + size + (size & 1)
    return members


def gzip_mtime(data):
    """The time stamp in a gzip header (bytes 4 to 7, little-endian)."""
    if data[:2] != b"\x1f\x8b":
        return None
    return int.from_bytes(data[4:8], "little")


def package_stamps(deb):
    """Every time stamp a package carries, as (where, seconds) pairs, and
    the gzip headers of the compressed files it installs."""
    stamps, inner_gzip = [], []
    for name, mtime, body in ar_members(deb):
        stamps.append((f"ar member {name}", mtime))
        if not name.endswith(".tar.gz"):
            continue
        header = gzip_mtime(body)
        # gzip writes 0 for "no time stamp", which carries no clock either.
        if header != 0:
            stamps.append((f"gzip header of {name}", header))
        with tarfile.open(fileobj=io.BytesIO(body), mode="r:gz") as tar:
            for member in tar.getmembers():
                stamps.append((f"{name}:{member.name}", int(member.mtime)))
                if member.isfile() and member.name.endswith(".gz"):
                    inner = tar.extractfile(member).read(10)
                    inner_gzip.append((member.name, gzip_mtime(inner)))
    return stamps, inner_gzip


def describe_difference(first, second):
    """Where two packages that should be the same bytes part."""
    a, b = ar_members(first), ar_members(second)
    if [m[0] for m in a] != [m[0] for m in b]:
        return f"ar members {[m[0] for m in a]} and {[m[0] for m in b]}"
    lines = []
    for (name, mtime_a, body_a), (_, mtime_b, body_b) in zip(a, b):
        if mtime_a != mtime_b:
            lines.append(f"ar member {name} stamped {mtime_a} and {mtime_b}")
        if body_a == body_b:
            continue
        if not name.endswith(".tar.gz"):
            lines.append(f"{name} differs")
            continue
        if gzip_mtime(body_a) != gzip_mtime(body_b):
            lines.append(f"gzip header of {name} stamped "
                         f"{gzip_mtime(body_a)} and {gzip_mtime(body_b)}")
        tars = [tarfile.open(fileobj=io.BytesIO(body), mode="r:gz")
                for body in (body_a, body_b)]
        members = [{m.name: m for m in t.getmembers()} for t in tars]
        for path in sorted(set(members[0]) | set(members[1])):
            ma, mb = members[0].get(path), members[1].get(path)
            if ma is None or mb is None:
                lines.append(f"{name}:{path} is in one package only")
            elif ma.mtime != mb.mtime:
                lines.append(f"{name}:{path} stamped {int(ma.mtime)} and "
                             f"{int(mb.mtime)}")
            elif ma.isfile() and (tars[0].extractfile(ma).read() !=
                                  tars[1].extractfile(mb).read()):
                lines.append(f"{name}:{path} has other bytes")
    return "; ".join(lines[:8]) + (" ..." if len(lines) > 8 else "") \
        if lines else "the bytes differ, yet no member or stamp does"


def last_commit_date(source):
    """The committer date of the source tree's last commit, or None when
    the source is not a git checkout of its own."""
    if shutil.which("git") is None:
        return None
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                         capture_output=True)
    if top.returncode != 0 or (os.path.realpath(top.stdout.decode().strip())
                               != os.path.realpath(source)):
        return None
    date = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                          capture_output=True)
    if date.returncode != 0 or not date.stdout.strip().isdigit():
        return None
    return int(date.stdout)


def check_stamps(deb, want, failures, what):
    stamps, inner_gzip = package_stamps(deb)
    wrong = [f"{where} {seconds}" for where, seconds in stamps
             if seconds != want]
    if wrong:
        failures.append(f"{what}: stamps other than {want}: "
                        + ", ".join(wrong[:6])
                        + (" ..." if len(wrong) > 6 else ""))
    for path, header in inner_gzip:
        if header != 0:
            failures.append(f"{what}: {path} carries the gzip time {header}")


# Any fixed date will do: it only has to be none the build would choose.
GIVEN_EPOCH = 1234567890


def check_reproducible(args):
    need("cpack", "dpkg-deb")
    failures = []
    # The documented path: nothing set by the caller.
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    work = tempfile.mkdtemp(prefix="quorin-repro-")
    try:
        first, _ = build_deb(args, os.path.join(work, "first"), env)
        # What the package takes from the build tree is made anew, and the
        # clock moves on by more than the one-second grain of ar and tar,
        # so that any stamp the build or cpack run leaves would differ.
        time.sleep(1.5)
        now = time.time()
        built = [os.path.join(args.build, "quorin-purge")]
        compressed = os.path.join(args.build, "compressed")
        if os.path.isdir(compressed):
            built += [os.path.join(compressed, name)
                      for name in os.listdir(compressed)]
        for path in built:
            if os.path.isfile(path):
                os.utime(path, (now, now))
        second, _ = build_deb(args, os.path.join(work, "second"), env)
        with open(first, "rb") as a, open(second, "rb") as b:
            same = a.read() == b.read()
        if not same:
            failures.append("two packages of one build differ: "
                            + describe_difference(first, second))
        commit = last_commit_date(args.source)
        if commit is not None:
            check_stamps(first, commit, failures,
                         "without SOURCE_DATE_EPOCH (want the last commit's "
                         "date; re-run cmake if a commit came after it)")
        else:
            print("the source is no git checkout: the stamps' origin is "
                  "not checked")
        given, _ = build_deb(args, os.path.join(work, "given"),
                             {**env, "SOURCE_DATE_EPOCH": str(GIVEN_EPOCH)})
        check_stamps(given, GIVEN_EPOCH, failures,
                     f"with SOURCE_DATE_EPOCH={GIVEN_EPOCH}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def check_dpkg(args):
    if os.environ.get("QUORIN_TEST_DPKG") != "1":
        raise Skip("set QUORIN_TEST_DPKG=1 to install the package for real")
    if os.geteuid() != 0:
        raise Skip("dpkg -i needs root")
    need("dpkg")
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}",
                                "quorin-purge"], capture_output=True)
    if b"installed" in installed.stdout.split(b" ")[-1:]:
        raise Skip("quorin-purge is installed already: not replacing it")
    failures = []
    work = tempfile.mkdtemp(prefix="quorin-dpkg-")
    try:
        deb, _arch = build_deb(args, work)
        run(["dpkg", "-i", deb], env={**os.environ,
                                      "DEBIAN_FRONTEND": "noninteractive"})
        try:
            purge_with("/usr/bin/quorin-purge", failures)
            check_copyright("/usr/share/doc/quorin-purge/copyright",
                            args.source, failures)
            if shutil.which("man"):
                where = run(["man", "-w", "quorin-purge"]).strip()
                if where != "/usr/share/man/man1/quorin-purge.1.gz":
                    failures.append(f"man -w quorin-purge gives {where!r}")
        finally:
            run(["dpkg", "-r", "quorin-purge"])
        for path in EXPECTED_FILES:
            if os.path.lexists(path[1:]):
                failures.append(f"{path[1:]} is still there after dpkg -r")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode",
                        choices=("install", "deb", "dpkg", "reproducible"))
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--version", required=True, help="the project version")
    args = parser.parse_args()
    check = {"install": check_install, "deb": check_deb, "dpkg": check_dpkg,
             "reproducible": check_reproducible}
    try:
        failures = check[args.mode](args)
    except Skip as reason:
        print(f"skipped: {reason}")
        return SKIP
    except AssertionError as error:
        failures = [str(error)]
    for failure in failures:
        print(f"FAIL {args.mode}: {failure}")
    if not failures:
        print(f"ok   {args.mode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
