#!/usr/bin/env python3
"""Morvane side by side with the tools its users would otherwise reach for.

    bench/side-by-side/run.py BUILD [--scratch DIR] [--rounds N] [--only WORDS] [--cpu N]

BUILD is a Release build tree with -DMORVANE_BENCH=ON (it holds bench/morvane-read). Each pair
runs as two whole processes, alternated, `--rounds` times (default 7); the table gives the
medians of wall time, peak resident memory and minor page faults, and the ratio Morvane ÷ peer
(below 1 is faster) beside the goal. The thread rows read one image inside one process with 1
and with N threads (N = the cores, at most 4), as files of 16 MiB the threads take in turn, and
give the speed-up. The pinned rows (`--only pinned`) run every .dmg pair again with both
processes held to one processor (`taskset -c N`, N from `--cpu`, default 0), as on a small
VM or in a container of one processor; the goal there is 1.0 for every codec.

Outputs go to /dev/shm when it has room (else the scratch folder) and are removed, untimed,
before each run. The fixtures are made once in the scratch folder (default: the temporary
folder) and reused:
a 256 MiB tar of /usr/share/doc, /usr/include and /usr/share/man as a raw disk, .dmg images of
it in 1 MiB zlib, bzip2 and xz chunks made by Morvane's UDIF writer, and an LZFSE .dmg whose chunks
repeat blocks of the project's reference-encoder streams (no Debian package encodes LZFSE), plus
the listing images of listing.py.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import listing  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
LZFSE_DATA = SOURCE / "TamselKit/tests/data/lzfse"
PAYLOAD_BYTES = 256 * 1024 * 1024


def clear(path):
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()


def run_once(argv, output=None):
    """Wall seconds, peak RSS in MiB and minor faults of one process; `output` is removed
    first, untimed, so that no run pays for truncating the one before. GNU time reports the
    memory: a child of this script would count the script's own pages from before its exec."""
    if output is not None:
        clear(output)
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M %R", "-o", report.name] + argv,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if proc.returncode != 0:
            raise SystemExit(f"{argv[0]} failed ({proc.returncode}): "
                             f"{proc.stderr.decode(errors='replace').strip()}")
        rss_kb, faults = report.read().split()[-2:]
    return wall, int(rss_kb) / 1024.0, int(faults)


def make_payload(scratch):
    raw = scratch / "payload.raw"
    if raw.exists() and raw.stat().st_size == PAYLOAD_BYTES:
        return raw
    print("making the 256 MiB payload (tar of documentation and headers)…", flush=True)
    with open(raw, "wb") as out:
        tar = subprocess.Popen(
            ["tar", "cf", "-", "--sort=name", "/usr/share/doc", "/usr/include", "/usr/share/man"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        left = PAYLOAD_BYTES
        while left > 0:
            block = tar.stdout.read(min(left, 1 << 20))
            if not block:
                break
            out.write(block)
            left -= len(block)
        tar.kill()
        tar.wait()
        if left > 0:
            raise SystemExit("not enough files for a 256 MiB payload")
    return raw


def make_dmgs(scratch, reader):
    raw = make_payload(scratch)
    dmgs = {}
    for kind in ("zlib", "bzip2", "xz", "lzfse"):
        dmg = scratch / f"payload-{kind}.dmg"
        if not dmg.exists():
            print(f"making the {kind} .dmg…", flush=True)
            argv = [str(reader), "make-dmg", kind, str(raw), str(dmg)]
            if kind == "lzfse":
                argv.append(str(LZFSE_DATA))
            subprocess.run(argv, check=True)
        dmgs[kind] = dmg
    return dmgs


def sevenzip_argv(dmg, out_dir):
    return ["7zz", "x", "-tdmg", "-y", "-bd", "-bso0", "-bsp0", f"-o{out_dir}", str(dmg)]


def check_outputs(scratch, reader, dmgs):
    """Every tool must produce the same disk before its time means anything."""
    raw = scratch / "payload.raw"
    out = scratch / "check.raw"
    for kind, dmg in dmgs.items():
        run_once([str(reader), "raw", str(dmg), str(out)])
        expected = raw if kind != "lzfse" else None
        if expected is not None and not same_file(out, expected):
            raise SystemExit(f"morvane-read raw of the {kind} .dmg differs from the payload")
        if kind in ("lzfse", "xz"):
            disk = out.with_suffix("." + kind)
            shutil.move(out, disk)
            seven = scratch / "check-7zz"
            shutil.rmtree(seven, ignore_errors=True)
            run_once(sevenzip_argv(dmg, seven))
            extracted = [p for p in seven.rglob("*") if p.is_file()]
            if len(extracted) != 1 or not same_file(extracted[0], disk):
                raise SystemExit(f"7zz and morvane-read disagree on the {kind} .dmg")
            shutil.rmtree(seven)
            disk.unlink()
    if out.exists():
        out.unlink()


def same_file(a, b):
    return subprocess.run(["cmp", "-s", str(a), str(b)]).returncode == 0


def output_folder(scratch):
    """Outputs go to memory when it can take them, so that the disk's write-back does not
    decide the figures."""
    shm = Path("/dev/shm")
    if shm.is_dir() and shutil.disk_usage(shm).free > 2 * PAYLOAD_BYTES:
        folder = shm / f"morvane-side-by-side-{os.getpid()}"
        folder.mkdir(exist_ok=True)
        return folder
    return scratch


def reading_pairs(scratch, reader, dmgs, cpu=None):
    """The .dmg pairs; with `cpu`, both sides are held to that one processor."""
    outputs = output_folder(scratch)
    out = outputs / "out.raw"
    seven = outputs / "out-7zz"
    pin = [] if cpu is None else ["taskset", "-c", str(cpu)]
    tag = "" if cpu is None else ", 1 CPU"
    pairs = []
    for kind in ("zlib", "bzip2"):
        pairs.append((f"{kind} .dmg → raw vs dmg2img{tag}",
                      (pin + [str(reader), "raw", str(dmgs[kind]), str(out)], out),
                      (pin + ["dmg2img", "-s", "-i", str(dmgs[kind]), "-o", str(out)], out),
                      1.0 if cpu is not None or kind == "bzip2" else 0.8))
    if cpu is None:
        pairs.append(("zlib .dmg → raw vs 7zz x",
                      ([str(reader), "raw", str(dmgs["zlib"]), str(out)], out),
                      (sevenzip_argv(dmgs["zlib"], seven), seven), None))
    for kind, label, goal in (("lzfse", "LZFSE", 0.7), ("xz", "xz", 1.0)):
        pairs.append((f"{label} .dmg → raw vs 7zz x{tag}",
                      (pin + [str(reader), "raw", str(dmgs[kind]), str(out)], out),
                      (pin + sevenzip_argv(dmgs[kind], seven), seven),
                      1.0 if cpu is not None else goal))
    return pairs, outputs


def time_pairs(pairs, rounds):
    rows = []
    for label, ours, peer, goal in pairs:
        samples = {"ours": [], "peer": []}
        for _ in range(rounds):
            for side, command in (("ours", ours), ("peer", peer)):
                argv, output = command if isinstance(command, tuple) else (command, None)
                samples[side].append(run_once(argv, output))
        med = {side: tuple(statistics.median(s[i] for s in samples[side]) for i in range(3))
               for side in samples}
        rows.append((label, med["ours"], med["peer"], goal))
        print_row(rows[-1])
    return rows


def print_row(row):
    label, ours, peer, goal = row
    ratio = ours[0] / peer[0]
    verdict = "" if goal is None else ("  goal ≤ %.2f %s" % (goal, "met" if ratio <= goal else "MISSED"))
    print(f"{label:34} {ours[0]*1000:8.1f} ms {peer[0]*1000:8.1f} ms  ratio {ratio:5.2f}"
          f"  RSS {ours[1]:6.1f} / {peer[1]:6.1f} MiB  faults {ours[2]:7.0f} / {peer[2]:7.0f}{verdict}",
          flush=True)


def thread_rows(reader, dmgs, rounds):
    cores = min(4, os.cpu_count() or 1)
    print(f"\nthreads: {os.cpu_count()} cores, reading with 1 and {cores} threads "
          f"(goal: at least {0.75 * cores:.2f}× faster)")
    for kind in ("zlib", "lzfse"):
        for piece in (1 << 20, 8 << 20):
            times = {}
            for n in (1, cores):
                samples = []
                for _ in range(rounds):
                    result = subprocess.run([str(reader), "threads", str(dmgs[kind]), str(n), str(piece)],
                                            check=True, capture_output=True, text=True)
                    samples.append(float(result.stdout.split()[0]))
                times[n] = statistics.median(samples)
            speedup = times[1] / times[cores]
            print(f"  {kind:6} pieces of {piece >> 20} MiB: 1 thread {times[1]*1000:7.1f} ms, "
                  f"{cores} threads {times[cores]*1000:7.1f} ms, speed-up {speedup:4.2f}× "
                  f"{'met' if speedup >= 0.75 * cores else 'MISSED'}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", type=Path)
    parser.add_argument("--scratch", type=Path, default=Path(tempfile.gettempdir()) / "morvane-side-by-side")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--only", default="reading,threads,listing",
                        help="any of reading, pinned, threads, listing")
    parser.add_argument("--cpu", type=int, default=0, help="the processor of the pinned rows")
    parser.add_argument("--reader", type=Path, help="time this morvane-read instead of BUILD's "
                        "(an older build, for figures before a change); BUILD's still makes the fixtures")
    args = parser.parse_args()
    reader = (args.build / "bench/morvane-read").resolve()
    if not reader.exists():
        raise SystemExit(f"{reader} is missing: build with -DMORVANE_BENCH=ON")
    for tool in ("dmg2img", "7zz", "hls", "isoinfo", "taskset", "/usr/bin/time"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing (scripts/install-deps.sh installs it)")
    args.scratch.mkdir(parents=True, exist_ok=True)
    maker = reader
    if args.reader:
        reader = args.reader.resolve()
    only = set(args.only.split(","))

    pairs = []
    dmgs = None
    outputs = None
    if only & {"reading", "pinned", "threads"}:
        dmgs = make_dmgs(args.scratch, maker)
        check_outputs(args.scratch, reader, dmgs)
    if "reading" in only:
        reading, outputs = reading_pairs(args.scratch, reader, dmgs)
        pairs += reading
    if "pinned" in only:
        pinned, outputs = reading_pairs(args.scratch, reader, dmgs, args.cpu)
        pairs += pinned
    if "listing" in only:
        listing.fixtures(args.scratch)
        pairs += listing.pairs(args.scratch, reader)
    print(f"{'work':34} {'Morvane':>11} {'peer':>11}  (medians of {args.rounds}, pairs alternated)")
    time_pairs(pairs, args.rounds)
    if "threads" in only:
        thread_rows(reader, dmgs, args.rounds)
    if outputs is not None:
        for leftover in ("out.raw", "out-7zz"):
            clear(outputs / leftover)
        if outputs != args.scratch:
            outputs.rmdir()


if __name__ == "__main__":
    main()
