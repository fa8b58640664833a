#!/usr/bin/env python3
"""Gradual transitions on the labelled corpus: vexlo-cli with --no-transitions (hard cuts
only, as before transitions existed) and with --transitions, both methods on one thread.

Per file and in total: the hard cuts by the corpus rule (cutscore.py), the cuts reported
inside labelled dissolves and fades (plus or minus one frame: the false cuts an editor
must click away), the transitions marked, and the editor's view of the corpus README: each
gradual transition (black and white holds and title cards excluded) may absorb one
detection as its mark, every further detection inside it is a false alarm; a reported span
that overlaps a labelled transition marks it, one that overlaps none is a false alarm;
precision and recall over hard cuts and transitions together.

usage: bench/transitions_eval.py [--cli build/release/app/vexlo-cli] [--corpus ../shared/corpus]
                                 [--files NAME ...] [--methods faster detailed]
                                 [--settings --no-transitions --transitions] [--out bench/results]
Prints the table and writes transitions.txt into --out.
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
HOLDS = {"black", "white"}


def gradual(d):
    return [(t["start"], t["end"]) for t in d.get("transitions", [])
            if t["type"] not in HOLDS and "title" not in t["type"]]


def editors_view(truth, d, cuts, spans):
    """(true positives, false negatives, false alarms, cuts inside transitions, marked)."""
    trans = gradual(d)
    marked = [False] * len(trans)
    fa = 0
    for first, last in spans:
        hit = False
        for i, (a, b) in enumerate(trans):
            if not (last < a or first > b):
                marked[i] = hit = True
        fa += 0 if hit else 1
    unhit = set(truth.cuts)
    hits = 0
    inside = 0
    for c in sorted(set(cuts)):
        if c in unhit:
            unhit.discard(c)
            hits += 1
            continue
        if c + 1 in unhit:
            unhit.discard(c + 1)
            hits += 1
            continue
        k = next((i for i, (a, b) in enumerate(trans) if a - 1 <= c <= b + 1), None)
        if k is not None:
            inside += 1
            if marked[k]:
                fa += 1
            else:
                marked[k] = True
            continue
        if any(a <= c <= b for a, b in truth.neutral):
            continue
        fa += 1
    tp = hits + sum(marked)
    fn = len(unhit) + marked.count(False)
    return tp, fn, fa, inside, sum(marked), len(trans)


def f1(tp, fn, fp):
    p = tp / (tp + fp) if tp + fp else 1.0
    r = tp / (tp + fn) if tp + fn else 1.0
    return 2 * p * r / (p + r) if p + r else 0.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=str(ROOT / "build/release/app/vexlo-cli"))
    ap.add_argument("--corpus", default=str(ROOT.parent / "shared/corpus"))
    ap.add_argument("--out", default=str(ROOT / "bench/results"))
    ap.add_argument("--files", nargs="*")
    ap.add_argument("--methods", nargs="*", default=["faster", "detailed"])
    ap.add_argument("--settings", nargs="*", default=["--no-transitions", "--transitions"],
                    help="which of --no-transitions and --transitions to run")
    args = ap.parse_args()
    labelled = Path(args.corpus) / "labelled"
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="vexlo-eval-")
    env.pop("VEXLO_LOG", None)

    runs = [(m, t) for m in args.methods for t in args.settings]
    totals = {r: [0] * 9 for r in runs}  # hits misses fa | tp fn fp inside marked trans
    lines = ["Transitions on the labelled corpus: hard cuts (hits/misses/false alarms, corpus rule),",
             "cuts inside labelled dissolves and fades, transitions marked, and the editor's view F1",
             "(hard cuts and transitions together). Reproduce: bench/transitions_eval.py", ""]
    head = "file".ljust(34) + "".join(f"{m} {t[2:]}".rjust(40) for m, t in runs)
    lines.append(head)
    for path in sorted(labelled.glob("*.json")):
        if args.files and path.stem not in args.files:
            continue
        d = json.loads(path.read_text())
        truth = cutscore.Truth.load(path)
        video = str(labelled / truth.name)
        cells = []
        for m, t in runs:
            cuts, rec = cutscore.run_vexlo(args.cli, video, ["--method", m, t], env)
            spans = [(s["first"], s["last"]) for s in rec.get("transitions", [])]
            s = cutscore.score(truth, cuts)
            tp, fn, fp, inside, marked, ntrans = editors_view(truth, d, cuts, spans)
            tot = totals[(m, t)]
            for k, v in enumerate((len(s.hits), len(s.misses), len(s.false_alarms), tp, fn, fp,
                                   inside, marked, ntrans)):
                tot[k] += v
            cells.append(f"{len(s.hits)}/{len(s.misses)}/{len(s.false_alarms)} in {inside} "
                         f"tr {marked}/{ntrans} ed {f1(tp, fn, fp):.3f}")
            print(f"  {path.stem} {m} {t}: {cells[-1]}", file=sys.stderr)
        lines.append(path.stem.ljust(34) + "".join(c.rjust(40) for c in cells))
    cells = []
    for r in runs:
        h, mi, fa, tp, fn, fp, inside, marked, ntrans = totals[r]
        hard = cutscore.Score(hits=[0] * h, misses=[0] * mi, false_alarms=[0] * fa)
        cells.append(f"{h}/{mi}/{fa} {hard.f1:.3f} in {inside} tr {marked}/{ntrans} ed {f1(tp, fn, fp):.3f}")
    lines.append("ALL".ljust(34) + "".join(c.rjust(40) for c in cells))
    lines.append("")
    lines.append("cells: hard cuts hits/misses/false alarms [F1 in ALL]; in: cuts inside labelled "
                 "dissolves and fades (+-1); tr: transitions marked / labelled; ed: editor's view F1")
    text = "\n".join(lines)
    print(text)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "transitions.txt").write_text(text + "\n")


if __name__ == "__main__":
    main()
