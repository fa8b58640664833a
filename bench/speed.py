#!/usr/bin/env python3
"""CPU and wall time of each Vexlo method beside raw decoding, ffmpeg's scene
detectors and PySceneDetect's (when it can be imported), on l02 (H.264 long GOP, 1080p25,
2 minutes, a busy trailer), on a ProRes 422 copy of it and on the calm 200 s take of the
labelled set (360x288 H.264). The commands run interleaved, three rounds; the median of
each is reported as a ratio to `ffmpeg -threads 1 -i FILE -f null -` on the same file, and
the ratios between Vexlo's own runs are listed at the end of each file's table.
Vexlo runs with --no-retry: a take without a cut would otherwise be transcoded and read
again, which measures the transcoder.

usage: bench/speed.py [--cli build/release/app/vexlo-cli] [--corpus ../shared/corpus]
                      [--out bench/results] [--rounds 3] [--files l02,calm,prores]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cutscore  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent


def measure(cmd, env):
    """(cpu seconds of the child, wall seconds, peak RSS MB)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed with {proc.returncode}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024.0


def commands(cli, video, pyscenedetect):
    decode = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-i", video,
              "-an", "-f", "null", "-"]
    decode2 = list(decode)
    decode2[decode2.index("-threads") + 1] = "2"
    # What the analysis readers decode: no deblocking.
    decode_nolf = decode[:decode.index("-i")] + ["-skip_loop_filter", "all"] + decode[decode.index("-i"):]
    vexlo = [cli, "--json", "--no-export", "--no-retry"]
    return {
        "ffmpeg decode -threads 1": decode,
        "ffmpeg decode no loop filter": decode_nolf,
        "ffmpeg decode -threads 2": decode2,
        "ffmpeg scdet": cutscore.ffmpeg_peer_command(video, "scdet"),
        "ffmpeg scene": cutscore.ffmpeg_peer_command(video, "scene"),
        "vexlo faster": vexlo + ["--method", "faster", video],
        "vexlo faster mt2": vexlo + ["--method", "faster", "--threads", "2", video],
        "vexlo detailed": vexlo + ["--method", "detailed", video],
        "vexlo detailed mt2": vexlo + ["--method", "detailed", "--threads", "2", video],
        **({"PSD content": cutscore.pyscenedetect_command(video, "content"),
            "PSD adaptive": cutscore.pyscenedetect_command(video, "adaptive")} if pyscenedetect else {}),
    }


def own_ratios(r):
    """The ratios between Vexlo's runs and against decoding as its readers decode."""
    def ratio(a, b, what):
        return r[a][what] / r[b][what]
    return [
        f"  faster / detailed CPU (one thread)          {ratio('vexlo faster', 'vexlo detailed', 'cpu'):.2f}",
        f"  faster on 2 threads / faster wall           {ratio('vexlo faster mt2', 'vexlo faster', 'wall'):.2f}",
        f"  detailed / decoding without loop filter CPU {ratio('vexlo detailed', 'ffmpeg decode no loop filter', 'cpu'):.2f}",
        f"  detailed on 2 threads / detailed wall       {ratio('vexlo detailed mt2', 'vexlo detailed', 'wall'):.2f}",
    ]


def prores_copy(src):
    dst = Path(tempfile.gettempdir()) / "vexlo-bench" / (Path(src).stem + "_prores422.mov")
    if not dst.exists():
        dst.parent.mkdir(parents=True, exist_ok=True)
        tmp = dst.with_suffix(".part.mov")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", src,
                        "-c:v", "prores_ks", "-profile:v", "2", "-c:a", "pcm_s16le", str(tmp)],
                       check=True)
        tmp.rename(dst)
    return str(dst)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=str(ROOT / "build/release/app/vexlo-cli"))
    ap.add_argument("--corpus", default=str(ROOT.parent / "shared/corpus"))
    ap.add_argument("--out", default=str(ROOT / "bench/results"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--files", default="l02,calm,prores",
                    help="which of l02, calm and prores to measure (comma list)")
    args = ap.parse_args()

    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="vexlo-speed-")
    env.pop("VEXLO_LOG", None)

    psd_version, psd_missing = cutscore.pyscenedetect_version()
    psd_note = (f"PSD: PySceneDetect {psd_version} (Python API, OpenCV decoding; the command includes "
                "starting Python)." if psd_version else
                f"PySceneDetect skipped: it cannot be imported here ({psd_missing}).")
    l02 = str(Path(args.corpus) / "labelled/l02_h264_1080p25_2min.mp4")
    calm = str(Path(args.corpus) / "labelled/franck_talking_head_360x288_24p.mp4")
    wanted = set(args.files.split(","))
    files = {label: video() for key, label, video in (
        ("l02", "l02 H.264", lambda: l02), ("calm", "calm take H.264", lambda: calm),
        ("prores", "l02 ProRes 422", lambda: prores_copy(l02))) if key in wanted}
    results = {}
    lines = [f"Speed, median of {args.rounds} interleaved rounds, ratios to "
             "`ffmpeg -threads 1 -i FILE -f null -` on the same file (2 cores).",
             "Reproduce: bench/speed.py", psd_note, ""]
    for label, video in files.items():
        cmds = commands(args.cli, video, psd_version is not None)
        runs = {name: [] for name in cmds}
        for _ in range(args.rounds):
            for name, cmd in cmds.items():
                runs[name].append(measure(cmd, env))
        med = {name: tuple(statistics.median(r[i] for r in rs) for i in range(3))
               for name, rs in runs.items()}
        ref_cpu, ref_wall, _ = med["ffmpeg decode -threads 1"]
        results[label] = {name: {"cpu": c, "wall": w, "rss_mb": m, "cpu_ratio": c / ref_cpu,
                                 "wall_ratio": w / ref_wall} for name, (c, w, m) in med.items()}
        lines.append(f"{label} ({video})")
        lines.append(f"  {'command':28}{'CPU s':>8}{'wall s':>8}{'CPU x':>8}{'wall x':>8}{'RSS MB':>8}")
        for name, r in results[label].items():
            lines.append(f"  {name:28}{r['cpu']:8.2f}{r['wall']:8.2f}{r['cpu_ratio']:8.2f}"
                         f"{r['wall_ratio']:8.2f}{r['rss_mb']:8.0f}")
        lines.extend(own_ratios(results[label]))
        lines.append("")
    text = "\n".join(lines)
    print(text)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "speed.txt").write_text(text + "\n")
    (out / "speed.json").write_text(json.dumps(results, indent=1) + "\n")


if __name__ == "__main__":
    main()
