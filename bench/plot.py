#!/usr/bin/env python3
"""Draws bench/results/accuracy.png from accuracy.json and speed.json with gnuplot:
F1 per labelled file for Vexlo and the other detectors, and the speed ratios."""

import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def main():
    res = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "bench/results"
    acc = json.loads((res / "accuracy.json").read_text())
    speed = json.loads((res / "speed.json").read_text()) if (res / "speed.json").exists() else {}
    tools = [t for t in ["vexlo faster", "vexlo detailed", "ffmpeg scdet=10", "ffmpeg scene>0.4",
                         "PSD content", "PSD adaptive"] if t in acc["tools"]]
    tmp = Path(tempfile.mkdtemp(prefix="vexlo-plot-"))

    with open(tmp / "acc.dat", "w") as f:
        f.write("file " + " ".join(f'"{t}"' for t in tools) + "\n")
        for name, row in acc["files"].items():
            short = Path(name).stem.split("_")[0]
            f.write(short + " " + " ".join(f"{row[t]['f1']:.4f}" for t in tools) + "\n")
        f.write("ALL " + " ".join(f"{acc['total'][t]['f1']:.4f}" for t in tools) + "\n")

    names = ["vexlo faster", "vexlo faster mt2", "vexlo detailed", "vexlo detailed mt2",
             "ffmpeg scdet", "ffmpeg scene", "PSD content", "PSD adaptive", "ffmpeg decode -threads 2"]
    names = [n for n in names if any(n in runs for runs in speed.values())] if speed else names
    with open(tmp / "speed.dat", "w") as f:
        f.write('command "H.264 CPU" "H.264 wall" "ProRes CPU" "ProRes wall"\n')
        for n in names:
            vals = []
            for label in ("l02 H.264", "l02 ProRes 422"):
                r = speed.get(label, {}).get(n)
                vals += [f"{r['cpu_ratio']:.3f}", f"{r['wall_ratio']:.3f}"] if r else ["NaN", "NaN"]
            f.write(f'"{n.replace("vexlo ", "").replace("ffmpeg ", "ff ")}" ' + " ".join(vals) + "\n")

    panels = 2 if speed else 1
    script = f"""
set terminal pngcairo size 1200,{450 * panels} font 'sans,10'
set output '{res / "accuracy.png"}'
set multiplot layout {panels},1
set title 'F1 per labelled file (default settings; higher is better)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set yrange [0:1.05]
set key outside right top
set grid ytics
plot '{tmp / "acc.dat"}' using 2:xtic(1) title columnhead""" + "".join(
        f", '' using {i + 2} title columnhead" for i in range(1, len(tools))) + """
""" + ("" if not speed else f"""set title 'Time relative to ffmpeg -threads 1 decoding of the same file (l02, 2 min 1080p25; lower is better)'
set yrange [0:*]
set xtics rotate by -20
plot '{tmp / "speed.dat"}' using 2:xtic(1) title columnhead, '' using 3 title columnhead, \\
     '' using 4 title columnhead, '' using 5 title columnhead
""") + """unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(res / "accuracy.png")


if __name__ == "__main__":
    main()
