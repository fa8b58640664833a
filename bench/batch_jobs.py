#!/usr/bin/env python3
"""Files in parallel against threads inside one file: the 11 labelled videos of the
corpus analysed by `vexlo-cli --jobs 2` (two worker processes, one thread each) and by
the one-by-one run `vexlo-cli --threads 2` (each file on two threads), interleaved, with
the median wall time of each and their ratio (target: --jobs 2 at most 0.8 of the other),
and the cuts of every file compared between the two.

The videos are copied to a scratch folder first; the exports go to an output folder there.

usage: bench/batch_jobs.py [--cli build/test/app/vexlo-cli] [--corpus ../shared/corpus]
                           [--out bench/results] [--rounds 3] [--scratch /tmp/batch/bench]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run(cmd, env):
    """(wall seconds, {file: [cut frames]})."""
    t0 = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - t0
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed with {proc.returncode}")
    cuts = {}
    for line in proc.stdout.decode().splitlines():
        row = json.loads(line)
        cuts[Path(row["file"]).name] = [c["frame"] for c in row["cuts"]]
    return wall, cuts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=str(ROOT / "build/test/app/vexlo-cli"))
    ap.add_argument("--corpus", default=str(ROOT.parent / "shared/corpus"))
    ap.add_argument("--out", default=str(ROOT / "bench/results"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--scratch", default="/tmp/batch/bench")
    args = ap.parse_args()

    scratch = Path(args.scratch)
    videos = scratch / "videos"
    if scratch.exists():
        shutil.rmtree(scratch)
    videos.mkdir(parents=True)
    files = []
    for src in sorted(Path(args.corpus, "labelled").iterdir()):
        if src.suffix.lower() in (".mp4", ".mov", ".m4v"):
            shutil.copy(src, videos / src.name)
            files.append(str(videos / src.name))

    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = str(scratch / "config")  # the default settings
    env["XDG_CACHE_HOME"] = str(scratch / "cache")
    commands = {
        "one by one, --threads 2": ["--threads", "2"],
        "--jobs 2": ["--jobs", "2"],
    }
    walls = {name: [] for name in commands}
    cuts = {}
    for r in range(args.rounds):
        for name, options in commands.items():
            out = scratch / f"out-{r}-{len(walls[name])}-{options[0]}"
            cmd = [args.cli, "--json", "--quiet", "--no-retry", "--output-dir", str(out)] + options + files
            wall, found = run(cmd, env)
            walls[name].append(wall)
            cuts.setdefault(name, found)
            if found != cuts[name]:
                raise RuntimeError(f"{name}: the cuts differ between rounds")
            shutil.rmtree(out)

    names = list(commands)
    same = cuts[names[0]] == cuts[names[1]]
    medians = {name: statistics.median(w) for name, w in walls.items()}
    ratio = medians["--jobs 2"] / medians["one by one, --threads 2"]
    lines = [
        f"vexlo-cli over the {len(files)} labelled corpus files (copied to {videos}), default settings",
        "(faster method), --no-retry, exports to an output folder; "
        f"{args.rounds} rounds interleaved, median wall time;",
        f"machine: {os.cpu_count()} cores, load average before the run {os.getloadavg()[0]:.1f}",
        "",
    ]
    for name in names:
        lines.append(f"{name:26s} {medians[name]:7.1f} s   (rounds: {', '.join(f'{w:.1f}' for w in walls[name])})")
    lines += [
        "",
        f"ratio --jobs 2 / one by one --threads 2: {ratio:.2f}  (target at most 0.80: "
        f"{'met' if ratio <= 0.8 else 'NOT met'})",
        f"cuts of every file equal in both runs: {'yes' if same else 'NO'}",
        "",
        "cuts per file: " + ", ".join(f"{k} {len(v)}" for k, v in sorted(cuts[names[0]].items())),
    ]
    if not same:
        for k in sorted(set(cuts[names[0]]) | set(cuts[names[1]])):
            if cuts[names[0]].get(k) != cuts[names[1]].get(k):
                lines.append(f"  differs: {k}")
    text = "\n".join(lines) + "\n"
    print(text, end="")
    Path(args.out, "batch.txt").write_text(text)
    shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
