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

Each installed tool purges a store in a temporary directory and nothing
else. Exits 77 (skipped) when a needed program is missing, or for dpkg when
it is not asked for, not root, or the package is installed already.
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


def build_deb(args, into):
    need("cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps")
    run(["cpack", "-G", "DEB", "--config",
         os.path.join(args.build, "CPackConfig.cmake"), "-B", into],
        cwd=args.build)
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
    parser.add_argument("mode", choices=("install", "deb", "dpkg"))
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--version", required=True, help="the project version")
    args = parser.parse_args()
    check = {"install": check_install, "deb": check_deb, "dpkg": check_dpkg}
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
