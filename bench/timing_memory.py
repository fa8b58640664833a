#!/usr/bin/env python3
"""Peak memory and time of vexlo-cli on movies with odd timestamps, each against a well-formed
movie of the same frames (count and rate) measured in the same run.

Odd timestamps (two frames a tick apart, heavy jitter, a pause of hours, a frame early) once
made the frame grid hundreds of thousands of frames long: the analysis then decoded, measured
and kept every one of them. The ratio of peak RSS against the reference shows whether the
grid stays near the frames a file really holds.

    bench/timing_memory.py BUILD_DIR [--cli OTHER_VEXLO_CLI] [--out bench/results/timing.txt]

BUILD_DIR holds app/vexlo-cli and the fixtures (run vexlo-fixtures first); the references are
made with the ffmpeg command. Each run has an address-space cap (4 GB) and a time limit, so
that a regression fails here instead of taking the machine's memory.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

# (fixture, frames, rate): the reference has as many frames at the rate.
CASES = [
    ("timing_one_tick.mov", 96, 25),
    ("timing_jitter_20s.mp4", 600, 30),
    ("timing_gap_10h.mp4", 48, 24),
    ("timing_gap_100h.mkv", 48, 24),
    ("timing_one_early.mov", 48, 24),
]
CAP_BYTES = 4 << 30
TIME_LIMIT = 900


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (CAP_BYTES, CAP_BYTES))


def measure(cli, video, config):
    """(seconds, peak RSS in MB, exit status, first JSON line) of one vexlo-cli run."""
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    with tempfile.TemporaryFile() as out:
        start = time.monotonic()
        child = subprocess.Popen([cli, "--json", "--no-export", "--no-retry", video], stdout=out,
                                 stderr=subprocess.DEVNULL, env=env, preexec_fn=limit)
        deadline = start + TIME_LIMIT
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                status = -1
                break
            time.sleep(0.02)
        child.returncode = 0  # reaped above
        seconds = time.monotonic() - start
        out.seek(0)
        line = out.read().decode("utf-8", "replace").split("\n")[0]
    code = os.waitstatus_to_exitcode(status) if status != -1 else "timeout"
    return seconds, usage.ru_maxrss / 1024.0, code, line


def reference(folder, frames, rate):
    path = os.path.join(folder, "reference_%d_at_%d.mp4" % (frames, rate))
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x180:rate=%d" % rate, "-frames:v", str(frames),
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path],
                       check=True)
    return path


def fact(line, key):
    marker = '"%s": ' % key
    at = line.find(marker)
    if at < 0:
        return "?"
    rest = line[at + len(marker):]
    return rest[:min(i for i in (rest.find(","), rest.find("}"), len(rest)) if i >= 0)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--cli", help="another vexlo-cli to measure beside the build's")
    parser.add_argument("--out")
    args = parser.parse_args()
    clis = [("this build", os.path.join(args.build, "app", "vexlo-cli"))]
    if args.cli:
        clis.append(("--cli", args.cli))
    fixtures = os.path.join(args.build, "fixtures")
    rows = []
    with tempfile.TemporaryDirectory(prefix="vexlo-timing-bench-") as scratch:
        config = os.path.join(scratch, "config")
        for name, frames, rate in CASES:
            ref = reference(scratch, frames, rate)
            for label, cli in clis:
                ref_s, ref_mb, _, _ = measure(cli, ref, config)
                s, mb, code, line = measure(cli, os.path.join(fixtures, name), config)
                rows.append("%-22s %-10s fps %-12s frames %-8s exit %-7s %7.2f s %8.1f MB | "
                            "reference %6.2f s %6.1f MB | RSS x%.2f" %
                            (name, label, fact(line, "fps").strip('"'), fact(line, "frames"), code,
                             s, mb, ref_s, ref_mb, mb / ref_mb))
                print(rows[-1], flush=True)
    if args.out:
        with open(args.out, "w") as f:
            f.write("# bench/timing_memory.py %s%s\n" % (args.build, " --cli " + args.cli if args.cli else ""))
            f.write("# peak RSS and time of vexlo-cli --json --no-export --no-retry; the reference is a\n"
                    "# well-formed 320x180 movie of the same frames and rate, measured in the same run\n")
            f.write("\n".join(rows) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
