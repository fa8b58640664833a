#!/usr/bin/env python3
"""Accuracy of Vexlo's default settings on the labelled corpus, beside the scene
detectors of ffmpeg and, when it can be imported, PySceneDetect's, scored by the same
rule (see cutscore.py).

usage: bench/evaluate.py [--cli build/release/app/vexlo-cli] [--corpus ../shared/corpus]
                         [--out bench/results]
Prints one table and writes accuracy.txt and accuracy.json into --out.
"""

import argparse
import json
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cutscore  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent

# The Vexlo configurations: the default settings, each method on one thread and on two.
VEXLO = {
    "vexlo faster": ["--method", "faster"],
    "vexlo faster mt": ["--method", "faster", "--threads", "2"],
    "vexlo detailed": ["--method", "detailed"],
    "vexlo detailed mt": ["--method", "detailed", "--threads", "2"],
}
# The other detectors a user would compare with, each at its default settings: label ->
# runner(video, fps) giving cut frames.
PEERS = {
    "ffmpeg scdet=10": lambda video, fps: cutscore.run_peer(video, "scdet", fps),
    "ffmpeg scene>0.4": lambda video, fps: cutscore.run_peer(video, "scene", fps),
}
PYSCENEDETECT_PEERS = {
    "PSD content": lambda video, fps: cutscore.run_pyscenedetect(video, "content"),
    "PSD adaptive": lambda video, fps: cutscore.run_pyscenedetect(video, "adaptive"),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=str(ROOT / "build/release/app/vexlo-cli"))
    ap.add_argument("--corpus", default=str(ROOT.parent / "shared/corpus"))
    ap.add_argument("--out", default=str(ROOT / "bench/results"))
    ap.add_argument("--accuracy-only", action="store_true")
    ap.add_argument("--files", nargs="*", help="only these labelled files (names without extension)")
    args = ap.parse_args()

    labelled = Path(args.corpus) / "labelled"
    truths = [cutscore.Truth.load(p) for p in sorted(labelled.glob("*.json"))]
    if args.files:
        truths = [t for t in truths if Path(t.name).stem in args.files]

    # The default settings, whatever the user saved: an empty preference store.
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="vexlo-eval-")
    env.pop("VEXLO_LOG", None)

    peers = dict(PEERS)
    psd_version, psd_missing = cutscore.pyscenedetect_version()
    if psd_version:
        peers.update(PYSCENEDETECT_PEERS)
        psd_note = (f"PSD: PySceneDetect {psd_version} through its Python API, ContentDetector() and "
                    "AdaptiveDetector() at their defaults.")
    else:
        psd_note = f"PySceneDetect skipped: it cannot be imported here ({psd_missing})."
    print(psd_note, file=sys.stderr)

    tools = list(VEXLO) + list(peers)
    per_file = {}
    totals = {t: cutscore.Score() for t in tools}
    faster_misses_detailed = []
    for truth in truths:
        video = str(labelled / truth.name)
        row = {}
        for tool, cli_args in VEXLO.items():
            frames, _ = cutscore.run_vexlo(args.cli, video, cli_args, env)
            row[tool] = cutscore.score(truth, frames)
        for label, run in peers.items():
            row[label] = cutscore.score(truth, run(video, float(truth.fps)))
        for tool in tools:
            totals[tool].add(row[tool])
        for mt in ("", " mt"):
            lost = set(row["vexlo detailed" + mt].hits) - set(row["vexlo faster" + mt].hits)
            faster_misses_detailed += [(truth.name + mt, f) for f in sorted(lost)]
        per_file[truth.name] = row
        print(f"  {truth.name}: " + ", ".join(
            f"{t} F1 {row[t].f1:.3f}" for t in ("vexlo faster", "vexlo detailed", "ffmpeg scdet=10")),
            file=sys.stderr)

    lines = table(truths, per_file, totals, tools)
    lines.append(psd_note)
    lines.append("")
    lines.append("Cuts the detailed method finds and the faster method misses: "
                 + (", ".join(f"{n} frame {f}" for n, f in faster_misses_detailed) or "none"))
    lines.append("")
    lines.append("Misses and false alarms of Vexlo (faster / detailed, one thread):")
    for truth in truths:
        for tool in ("vexlo faster", "vexlo detailed"):
            s = per_file[truth.name][tool]
            if s.misses or s.false_alarms:
                lines.append(f"  {truth.name} [{tool}]: misses {s.misses} false alarms {s.false_alarms}")
    text = "\n".join(lines)
    print(text)

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "accuracy.txt").write_text(text + "\n")
    data = {
        "tools": tools,
        "files": {n: {t: summary(s) for t, s in row.items()} for n, row in per_file.items()},
        "total": {t: summary(s) for t, s in totals.items()},
    }
    (out / "accuracy.json").write_text(json.dumps(data, indent=1) + "\n")


def summary(s):
    return {"hits": len(s.hits), "misses": len(s.misses), "false_alarms": len(s.false_alarms),
            "precision": round(s.precision, 4), "recall": round(s.recall, 4), "f1": round(s.f1, 4)}


def table(truths, per_file, totals, tools):
    lines = ["Accuracy on the labelled corpus (hits / misses / false alarms, F1); default settings",
             "(threshold 3.0, sensitivity 10, spike filter on). Reproduce: bench/evaluate.py", ""]
    width = max(len(Path(t.name).stem) for t in truths) + 2
    head = "file".ljust(width) + "cuts " + "".join(t.rjust(20) for t in tools)
    lines.append(head)
    for truth in truths:
        row = per_file[truth.name]
        cells = "".join(f"{len(row[t].hits)}/{len(row[t].misses)}/{len(row[t].false_alarms)} {row[t].f1:.3f}".rjust(20)
                        for t in tools)
        lines.append(Path(truth.name).stem.ljust(width) + str(len(truth.cuts)).rjust(4) + " " + cells)
    n = sum(len(t.cuts) for t in truths)
    cells = "".join(f"{len(totals[t].hits)}/{len(totals[t].misses)}/{len(totals[t].false_alarms)} {totals[t].f1:.3f}".rjust(20)
                    for t in tools)
    lines.append("ALL".ljust(width) + str(n).rjust(4) + " " + cells)
    lines.append("")
    lines.append("over the set:".ljust(width) + "     " + "".join(
        f"P {totals[t].precision:.3f} R {totals[t].recall:.3f}".rjust(20) for t in tools))
    return lines


if __name__ == "__main__":
    main()
