#!/usr/bin/env python3
"""The cost of the run itself over many short files: vexlo-cli over 10 and over 1,000 short
fixture videos (hard links to tests' h264_25.mp4: 100 frames, 4 s, 3 cuts), one by one and
with --jobs 2, exports into an output folder and a summary. Reports the run's overhead per
file beyond analysing it (wall time of the run minus the seconds the summary gives each
file's analysis, divided by the file count; for --jobs 2, wall time per file against that of
the 10-file run) and the peak memory of the 1,000-file run against the 10-file run
(target: overhead under 20 ms a file, peak at most 1.2x).

usage: bench/batch_many.py [--cli build/test/app/vexlo-cli] [--fixture build/test/fixtures/h264_25.mp4]
                           [--out bench/results] [--count 1000]
"""

import argparse
import csv
import os
import resource
import shutil
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run(cli, files, scratch, options, env):
    out = scratch / "out"
    summary = scratch / "summary.csv"
    shutil.rmtree(out, ignore_errors=True)
    summary.unlink(missing_ok=True)
    listing = scratch / "list.txt"
    listing.write_text("".join(f"{f}\n" for f in files))
    cmd = [cli, "--quiet", "--no-retry", "--output-dir", str(out), "--summary", str(summary),
           "--files-from", str(listing)] + options
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(cmd[:3])}... failed")
    with summary.open() as f:
        rows = list(csv.DictReader(f))
    analysing = sum(float(r["seconds"]) for r in rows)
    return wall, analysing, usage.ru_maxrss / 1024.0, len(rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=str(ROOT / "build/test/app/vexlo-cli"))
    ap.add_argument("--fixture", default=str(ROOT / "build/test/fixtures/h264_25.mp4"))
    ap.add_argument("--out", default=str(ROOT / "bench/results"))
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--scratch", default="/tmp/batch/many")
    args = ap.parse_args()
    scratch = Path(args.scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    videos = scratch / "videos"
    videos.mkdir(parents=True)
    files = []
    for k in range(args.count):
        target = videos / f"clip{k:05d}.mp4"
        os.link(args.fixture, target)
        files.append(target)
    env = dict(os.environ, XDG_CONFIG_HOME=str(scratch / "config"), XDG_CACHE_HOME=str(scratch / "cache"))

    lines = [f"vexlo-cli over short files ({Path(args.fixture).name}: 100 frames), --no-retry, exports to an"
             " output folder, a CSV summary;",
             f"machine: {os.cpu_count()} cores, load average before the run {os.getloadavg()[0]:.1f}", ""]
    for name, options in [("one by one", []), ("--jobs 2", ["--jobs", "2"])]:
        small = run(args.cli, files[:10], scratch, options, env)
        large = run(args.cli, files, scratch, options, env)
        per_small, per_large = small[0] / 10, large[0] / args.count
        overhead = (large[0] - large[1]) / args.count
        lines.append(f"{name}:")
        lines.append(f"  10 files: {small[0]:.2f} s wall, {per_small * 1000:.0f} ms a file, peak {small[2]:.0f} MB")
        lines.append(f"  {args.count} files: {large[0]:.2f} s wall, {per_large * 1000:.0f} ms a file, "
                     f"peak {large[2]:.0f} MB ({large[2] / small[2]:.2f}x the 10-file run), {large[3]} summary rows")
        if not options:
            lines.append(f"  overhead beyond analysing: {overhead * 1000:.1f} ms a file "
                         f"(target under 20 ms: {'met' if overhead < 0.020 else 'NOT met'})")
        else:
            lines.append(f"  wall per file against the 10-file run: {per_large / per_small:.2f}x "
                         "(the peak is the parent's; each worker is a process of its own)")
    text = "\n".join(lines) + "\n"
    print(text, end="")
    Path(args.out, "batch_many.txt").write_text(text)
    shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
