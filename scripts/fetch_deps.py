#!/usr/bin/env python3
"""Fetch the pinned third-party source distributions listed in deps.lock.

usage: fetch_deps.py DEST [--lock FILE]

Each lock entry NAME VERSION SHA256 [DIR...] ends up unpacked in
DEST/NAME-VERSION/ (the archive's top directory stripped, and only the listed
DIRs when there are any), with a .ok stamp written last. An entry
NAME VERSION SHA256 wheel FILE... takes the package's wheel instead of its
source archive and unpacks only the listed FILEs, at their paths inside the
wheel. An entry whose stamp matches the lock is skipped, so a run with
nothing to do prints nothing.

The archive is downloaded by package name with pip, the same client and
index configuration the rest of the build uses, and must match the pinned
sha256 before anything is unpacked.
"""

from __future__ import annotations

import argparse
import fcntl
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from dataclasses import dataclass
from pathlib import Path, PurePosixPath

PROG = "fetch_deps"
STAMP = ".ok"
SHA256_RE = re.compile(r"^[0-9a-f]{64}$")
NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")


class FetchError(Exception):
    pass


@dataclass(frozen=True)
class Entry:
    name: str
    version: str
    sha256: str
    dirs: tuple[str, ...]
    line: int
    wheel: bool = False

    @property
    def dirname(self) -> str:
        return f"{self.name}-{self.version}"

    def stamp_text(self) -> str:
        # The stamp records what was unpacked, so changing the checksum or the
        # directory list of an entry in the lock refetches it.
        return "\n".join([self.sha256, *(["wheel"] if self.wheel else []), *self.dirs]) + "\n"


def parse_lock(path: Path) -> list[Entry]:
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as exc:
        raise FetchError(f"cannot read lock file {path}: {exc.strerror}") from exc
    entries: list[Entry] = []
    seen: set[str] = set()
    for lineno, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split()
        where = f"{path}:{lineno}"
        if len(fields) < 3:
            raise FetchError(f"{where}: expected 'NAME VERSION SHA256 [DIR...]', got {line!r}")
        name, version, sha = fields[0], fields[1], fields[2].lower()
        if not NAME_RE.match(name):
            raise FetchError(f"{where}: bad package name {name!r}")
        if not NAME_RE.match(version):
            raise FetchError(f"{where}: bad version {version!r}")
        if not SHA256_RE.match(sha):
            raise FetchError(f"{where}: bad sha256 {fields[2]!r} (want 64 hex digits)")
        wheel = len(fields) > 3 and fields[3] == "wheel"
        if wheel and len(fields) == 4:
            raise FetchError(f"{where}: a wheel entry lists the files to unpack")
        dirs = tuple(_normalise_dir(d, where) for d in fields[4 if wheel else 3:])
        if name.lower() in seen:
            raise FetchError(f"{where}: {name} is listed twice")
        seen.add(name.lower())
        entries.append(Entry(name, version, sha, dirs, lineno, wheel))
    if not entries:
        raise FetchError(f"{path}: no entries")
    return entries


def _normalise_dir(d: str, where: str) -> str:
    p = PurePosixPath(d)
    if p.is_absolute() or ".." in p.parts or not p.parts:
        raise FetchError(f"{where}: bad directory {d!r} (must be relative, without '..')")
    return p.as_posix()


def sha256_of(path: Path) -> str:
    h = hashlib.sha256()
    with path.open("rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def download(entry: Entry, into: Path) -> Path:
    cmd = [
        sys.executable, "-m", "pip", "download",
        "--only-binary" if entry.wheel else "--no-binary", ":all:", "--no-deps", "--quiet",
        "-d", str(into), f"{entry.name}=={entry.version}",
    ]
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if proc.returncode != 0:
        # pip is only noisy when it fails; show all of it then.
        sys.stderr.write(proc.stdout)
        sys.stderr.write(proc.stderr)
        raise FetchError(
            f"pip could not download {entry.name}=={entry.version} (exit {proc.returncode})")
    files = [p for p in into.iterdir() if p.is_file()]
    if len(files) != 1:
        names = ", ".join(sorted(p.name for p in files)) or "nothing"
        raise FetchError(
            f"expected one archive for {entry.name}=={entry.version}, pip left {names}")
    return files[0]


def _member_path(member: tarfile.TarInfo, archive: Path) -> PurePosixPath:
    name = member.name
    p = PurePosixPath(name)
    if p.is_absolute() or name.startswith("/"):
        raise FetchError(f"{archive.name}: refusing member with absolute path {name!r}")
    if ".." in p.parts:
        raise FetchError(f"{archive.name}: refusing member with '..' in its path {name!r}")
    return p


def unpack(entry: Entry, archive: Path, dest: Path) -> None:
    """Unpack regular files and directories only, below one top directory.

    Paths are checked and files written by hand rather than through
    tarfile's extract, so nothing in the archive can place a file outside
    dest, create a link, or carry over ownership or odd permission bits.
    """
    try:
        tf = tarfile.open(archive, mode="r:*")
    except (tarfile.TarError, OSError) as exc:
        raise FetchError(f"{archive.name} is not a readable tar archive: {exc}") from exc
    dest_resolved = dest.resolve()
    wanted = [PurePosixPath(d) for d in entry.dirs]
    matched = {d: False for d in wanted}
    top: str | None = None
    with tf:
        for member in tf:
            path = _member_path(member, archive)
            parts = path.parts
            if not parts or parts == (".",):
                continue
            if top is None:
                top = parts[0]
            elif parts[0] != top:
                raise FetchError(
                    f"{archive.name}: member {member.name!r} is outside the top directory {top!r}")
            if not (member.isfile() or member.isdir()):
                raise FetchError(
                    f"{archive.name}: refusing member {member.name!r} "
                    "(only regular files and directories are unpacked)")
            rel = PurePosixPath(*parts[1:]) if len(parts) > 1 else None
            if rel is None:
                continue
            if wanted:
                hit = next((d for d in wanted if rel == d or d in rel.parents), None)
                if hit is None:
                    continue
                matched[hit] = True
            target = dest.joinpath(*rel.parts)
            if not target.resolve().is_relative_to(dest_resolved):
                raise FetchError(f"{archive.name}: member {member.name!r} escapes the destination")
            if member.isdir():
                target.mkdir(parents=True, exist_ok=True)
                continue
            target.parent.mkdir(parents=True, exist_ok=True)
            src = tf.extractfile(member)
            if src is None:
                raise FetchError(f"{archive.name}: cannot read member {member.name!r}")
            with src, target.open("wb") as out:
                shutil.copyfileobj(src, out)
            target.chmod(0o755 if member.mode & 0o111 else 0o644)
    if top is None:
        raise FetchError(f"{archive.name} is empty")
    missing = [d.as_posix() for d, hit in matched.items() if not hit]
    if missing:
        raise FetchError(
            f"{archive.name} has no {', '.join(missing)} (listed for {entry.name} in the lock)")


def unpack_wheel(entry: Entry, archive: Path, dest: Path) -> None:
    """Write the listed files of a wheel, and nothing else, below dest."""
    try:
        zf = zipfile.ZipFile(archive)
    except (zipfile.BadZipFile, OSError) as exc:
        raise FetchError(f"{archive.name} is not a readable wheel: {exc}") from exc
    with zf:
        names = set(zf.namelist())
        for rel in entry.dirs:
            if rel not in names:
                raise FetchError(f"{archive.name} has no {rel} (listed for {entry.name} in the lock)")
            target = dest.joinpath(*PurePosixPath(rel).parts)
            target.parent.mkdir(parents=True, exist_ok=True)
            with zf.open(rel) as src, target.open("wb") as out:
                shutil.copyfileobj(src, out)
            target.chmod(0o644)


def is_done(entry: Entry, dest_root: Path) -> bool:
    stamp = dest_root / entry.dirname / STAMP
    try:
        return stamp.read_text(encoding="utf-8") == entry.stamp_text()
    except OSError:
        return False


def fetch(entry: Entry, dest_root: Path) -> None:
    final = dest_root / entry.dirname
    work = Path(tempfile.mkdtemp(prefix=f".{entry.dirname}.", dir=dest_root))
    try:
        dl = work / "download"
        tree = work / "tree"
        dl.mkdir()
        tree.mkdir()
        archive = download(entry, dl)
        got = sha256_of(archive)
        if got != entry.sha256:
            raise FetchError(
                f"sha256 mismatch for {entry.name} {entry.version} ({archive.name}):\n"
                f"  expected {entry.sha256}\n"
                f"  got      {got}\n"
                "The downloaded archive is not the pinned one; refusing to use it.")
        (unpack_wheel if entry.wheel else unpack)(entry, archive, tree)
        (tree / STAMP).write_text(entry.stamp_text(), encoding="utf-8")
        # A half-unpacked or outdated copy has no matching stamp; replace it
        # whole so nothing stale survives next to the new files.
        if final.exists():
            shutil.rmtree(final)
        tree.rename(final)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{PROG}: {entry.name} {entry.version} unpacked into {final}", file=sys.stderr)


def main(argv: list[str]) -> int:
    default_lock = Path(__file__).resolve().parent.parent / "deps.lock"
    ap = argparse.ArgumentParser(prog=PROG, description=__doc__.splitlines()[0])
    ap.add_argument("dest", type=Path, help="deps cache directory")
    ap.add_argument("--lock", type=Path, default=default_lock, help="lock file (default: %(default)s)")
    args = ap.parse_args(argv)
    try:
        entries = parse_lock(args.lock)
        dest_root = args.dest.absolute()
        dest_root.mkdir(parents=True, exist_ok=True)
        if all(is_done(e, dest_root) for e in entries):
            return 0
        # Builds configured in parallel may share one cache; serialise them.
        with (dest_root / ".fetch.lock").open("w") as lockf:
            fcntl.flock(lockf, fcntl.LOCK_EX)
            for entry in entries:
                if not is_done(entry, dest_root):
                    fetch(entry, dest_root)
    except FetchError as exc:
        print(f"{PROG}: error: {exc}", file=sys.stderr)
        return 1
    except OSError as exc:
        print(f"{PROG}: error: {exc}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
