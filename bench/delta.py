#!/usr/bin/env python3
"""Compares the product's zstd patches with zstd alone, zstd's own --patch-from, bsdiff and
xdelta3 on real pairs of Debian library releases and on synthetic files with 1 % changed:
patch size, time to make, time, speed and peak memory to apply. Prints a Markdown table and
writes it to $BENCH_DATA/delta/last-table.md; see bench/README.md. Not part of the test
command."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from say import speaker

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-bench"
DATA = Path(os.environ.get("BENCH_DATA", Path(tempfile.gettempdir()) / "vel-bench")) / "delta"
TARGET_MB_S = 12.5  # 100 Mbit/s: applying must not be slower than the download it saves

# (label, package, old version, new version, file inside the package)
DEBIAN_PAIRS = [
    ("libcrypto.so.3 3.0.20 -> 3.0.22", "libssl3", "3.0.20-1~deb12u2", "3.0.22-1~deb12u2",
     "usr/lib/x86_64-linux-gnu/libcrypto.so.3"),
    ("libcurl.so.4.8.0 deb12u5 -> deb12u15", "libcurl4", "7.88.1-10+deb12u5", "7.88.1-10+deb12u15",
     "usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0"),
]


note, die = speaker("delta")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--gib", action="store_true",
                   help="also the 1 GiB file with 1 %% changed (minutes; bsdiff is left out there: "
                        "it needs about 17 times the file in memory)")
    p.add_argument("--runs", type=int, default=3,
                   help="applies per method and pair (the table shows medians; 1 for the 1 GiB file)")
    p.add_argument("--level", type=int, default=19, help="zstd level of every zstd column (default 19)")
    p.add_argument("--large-level", type=int, default=9,
                   help="zstd level where old and new together exceed 64 MiB (default 9, as MakeZstdPatch "
                        "caps it there)")
    p.add_argument("--no-build", action="store_true", help="use the delta_tool in the build folder as it is")
    p.add_argument("--build-dir", type=Path, default=BUILD, help=f"the build folder (default {BUILD})")
    p.add_argument("--only", default="", help="only the pairs whose label contains this text")
    return p.parse_args()


def run(cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        die(f"{' '.join(map(str, cmd))} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def timed(cmd):
    """Wall seconds, peak RSS in MiB (through GNU time) and standard output of one command."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as out:
        start = time.perf_counter()
        said = run(["/usr/bin/time", "-f", "%M", "-o", out.name] + [str(c) for c in cmd]).stdout
        wall = time.perf_counter() - start
        rss_kib = out.read().split()[-1]
    return wall, int(rss_kib) / 1024, said


def fetch_debian(folder):
    """The Debian pairs, fetched once with apt-get download and unpacked with dpkg-deb."""
    pairs = []
    debs = folder / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    for label, package, old, new, inner in DEBIAN_PAIRS:
        files = []
        for version in (old, new):
            unpacked = folder / f"{package}_{version}"
            if not (unpacked / inner).is_file():
                pinned = f"{package}={version}"
                result = subprocess.run(["apt-get", "download", pinned], cwd=debs, capture_output=True, text=True)
                if result.returncode != 0:
                    die(f"apt-get download {pinned} failed: {result.stderr.strip()}")
                deb = next(debs.glob(f"{package}_{version}_*.deb"), None)
                if deb is None:
                    die(f"apt-get download {pinned} wrote no {package}_{version}_*.deb")
                run(["dpkg-deb", "-x", deb, unpacked])
            files.append(unpacked / inner)
        pairs.append((label, files[0], files[1]))
    return pairs


def synthetic(folder, name, size, seed):
    """A random file and a copy with 1 % of it changed in scattered 4 KiB blocks."""
    old, new = folder / f"{name}.old", folder / f"{name}.new"
    if old.is_file() and new.is_file() and old.stat().st_size == size:
        return old, new
    rng = random.Random(seed)
    block = 4096
    chunk = 64 << 20
    with open(old, "wb") as out:
        left = size
        while left:
            n = min(chunk, left)
            out.write(rng.randbytes(n))
            left -= n
    shutil.copyfile(old, new)
    blocks = max(1, size // 100 // block)
    with open(new, "r+b") as out:
        for offset in sorted(rng.sample(range(size // block), blocks)):
            out.seek(offset * block)
            out.write(rng.randbytes(block))
    return old, new


def methods(tool, level, size):
    """(name, make command, apply command) with {old} {new} {patch} {out} {size} filled in."""
    xdelta_window = ["-B", str(max(size, 1 << 26))]
    return [
        ("zstd -%d, no base" % level,
         ["zstd", f"-{level}", "-q", "-f", "--long=31", "{new}", "-o", "{patch}"],
         ["zstd", "-d", "-q", "-f", "--long=31", "{patch}", "-o", "{out}"]),
        ("product (MakeZstdPatch / ApplyZstdPatch)",
         [tool, "make", "{old}", "{new}", "{patch}", str(level)],
         [tool, "apply", "{old}", "{patch}", "{out}", "{size}"]),
        ("zstd --patch-from -%d --long=31" % level,
         ["zstd", f"-{level}", "-q", "-f", "--long=31", "--patch-from={old}", "{new}", "-o", "{patch}"],
         ["zstd", "-d", "-q", "-f", "--long=31", "--patch-from={old}", "{patch}", "-o", "{out}"]),
        ("bsdiff / bspatch",
         ["bsdiff", "{old}", "{new}", "{patch}"],
         ["bspatch", "{old}", "{out}", "{patch}"]),
        ("xdelta3 -9 -S djw",
         ["xdelta3", "-9", "-S", "djw", "-f", "-e"] + xdelta_window + ["-s", "{old}", "{new}", "{patch}"],
         ["xdelta3", "-d", "-f"] + xdelta_window + ["-s", "{old}", "{patch}", "{out}"]),
    ]


def fill(cmd, **values):
    return [str(c).format(**values) for c in cmd]


def measure(label, old, new, tool, args, work):
    size = new.stat().st_size
    rows = []
    level = args.level if old.stat().st_size + size <= (64 << 20) else min(args.level, args.large_level)
    for name, make, apply in methods(tool, level, size):
        if name.startswith("bsdiff") and size > (256 << 20):
            rows.append((label, name, None))
            note(f"{label}: {name} left out (needs about 17 x {size >> 20} MiB of memory)")
            continue
        patch, out = work / "patch", work / "out"
        for f in (patch, out):
            f.unlink(missing_ok=True)
        values = dict(old=old, new=new, patch=patch, out=out, size=size)
        make_s, make_mb, _ = timed(fill(make, **values))
        run(["sync"])
        applies = []
        for _ in range(args.runs if size <= (64 << 20) else 1):
            out.unlink(missing_ok=True)
            run(["sync"])
            applies.append(timed(fill(apply, **values)))
            if subprocess.run(["cmp", "-s", out, new]).returncode != 0:
                die(f"{label}: {name} did not give the new file back")
        apply_s = statistics.median(a[0] for a in applies)
        apply_mb = max(a[1] for a in applies)
        # delta_tool also prints the decode's own time, without starting a process.
        inner = [float(a[2]) for a in applies if a[2].strip()]
        row = dict(patch=patch.stat().st_size, full=size, make_s=make_s, make_mb=make_mb,
                   apply_s=apply_s, apply_rss=apply_mb, inner_s=statistics.median(inner) if inner else None)
        note(f"{label}: {name}: {row}")
        rows.append((label, name, row))
    return rows


def table(rows):
    head = ("| pair | method | patch bytes | % of full | make s | apply s | apply MB/s | in-process apply s "
            "| apply peak RSS MB |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|")
    lines = list(head)
    for label, name, row in rows:
        if row is None:
            lines.append(f"| {label} | {name} | – | – | – | – | – | – | – |")
            continue
        speed = row["full"] / 1e6 / max(row["apply_s"], 0.005)
        lines.append(f"| {label} | {name} | {row['patch']:,} | {100 * row['patch'] / row['full']:.1f} | "
                     f"{row['make_s']:.2f} | {row['apply_s']:.2f} | "
                     f"{'≥ ' if row['apply_s'] < 0.005 else ''}{speed:,.0f} | "
                     f"{'' if row['inner_s'] is None else format(row['inner_s'], '.3f')} | {row['apply_rss']:.1f} |")
    return "\n".join(lines)


def machine_line(folder):
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "unknown CPU")
    mem = next(int(l.split()[1]) // 1024 for l in open("/proc/meminfo") if l.startswith("MemTotal"))
    fs = subprocess.run(["df", "-T", folder], capture_output=True, text=True).stdout.splitlines()[1].split()[1]
    versions = subprocess.run(["zstd", "--version"], capture_output=True, text=True).stdout.strip()
    return (f"Machine: {os.cpu_count()} cores ({cpu}), {mem} MiB RAM, {fs}, Linux "
            f"{os.uname().release}; {versions}; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")


def main():
    args = parse_args()
    for program in ("zstd", "bsdiff", "bspatch", "xdelta3", "/usr/bin/time", "apt-get", "dpkg-deb"):
        if not shutil.which(program):
            die(f"{program} is missing: bash tools/setup.sh bench")
    if not args.no_build:
        run(["cmake", "--build", args.build_dir, "--target", "delta_tool"])
    tool = args.build_dir / "bench" / "delta_tool"
    if not tool.is_file():
        die(f"{tool} is missing; build it (cmake --build {args.build_dir} --target delta_tool)")
    DATA.mkdir(parents=True, exist_ok=True)
    pairs = fetch_debian(DATA)
    pairs.append(("synthetic 4.7 MB, 1 % changed",) + synthetic(DATA, "synthetic-4.7M", 4_700_000, 47))
    if args.gib:
        pairs.append(("synthetic 1 GiB, 1 % changed",) + synthetic(DATA, "synthetic-1G", 1 << 30, 1024))
    rows = []
    with tempfile.TemporaryDirectory(dir=DATA) as work:
        for label, old, new in pairs:
            if args.only and args.only not in label:
                continue
            rows += measure(label, old, new, tool, args, Path(work))
    text = machine_line(DATA) + "\n\n" + table(rows) + "\n"
    (DATA / "last-table.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
