"""Scoring of detected cuts against the corpus ground truth, and the runners that
produce detections: vexlo-cli, the two scene detectors that ffmpeg offers, and
PySceneDetect's content and adaptive detectors when it can be imported.

Rule: a detection at exactly c is a hit on the cut c, and so is c - 1 (a tool that
reports the last frame of the old shot); each cut is hit at most once. A detection
inside a transition or an ambiguous range (widened by one frame on each side) counts
neither way. Anything else, detections on in-shot events included, is a false alarm.
"""

import json
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field
from fractions import Fraction
from pathlib import Path


@dataclass
class Truth:
    name: str
    fps: Fraction
    frames: int
    cuts: list
    neutral: list  # (first, last) frame ranges that count neither way

    @staticmethod
    def load(json_path):
        with open(json_path) as f:
            d = json.load(f)
        neutral = [(t["start"] - 1, t["end"] + 1) for t in d.get("transitions", [])]
        for a in d.get("ambiguous", []):
            if isinstance(a, dict):
                neutral.append((a["start"] - 1, a["end"] + 1))
            else:
                neutral.append((a - 1, a + 1))
        return Truth(d["file"], Fraction(d["fps"]), d["frame_count"], sorted(d["cuts"]), neutral)


@dataclass
class Score:
    hits: list = field(default_factory=list)
    misses: list = field(default_factory=list)
    false_alarms: list = field(default_factory=list)
    neutral: int = 0

    def add(self, other):
        self.hits += other.hits
        self.misses += other.misses
        self.false_alarms += other.false_alarms
        self.neutral += other.neutral

    @property
    def precision(self):
        n = len(self.hits) + len(self.false_alarms)
        return len(self.hits) / n if n else 1.0

    @property
    def recall(self):
        n = len(self.hits) + len(self.misses)
        return len(self.hits) / n if n else 1.0

    @property
    def f1(self):
        p, r = self.precision, self.recall
        return 2 * p * r / (p + r) if p + r else 0.0


def score(truth, detections):
    """detections: frame indices (first frame of the new shot, or the last of the old)."""
    result = Score()
    unhit = set(truth.cuts)
    for d in sorted(set(detections)):
        if d in unhit:
            unhit.discard(d)
            result.hits.append(d)
        elif d + 1 in unhit:
            unhit.discard(d + 1)
            result.hits.append(d + 1)
        elif any(a <= d <= b for a, b in truth.neutral):
            result.neutral += 1
        else:
            result.false_alarms.append(d)
    result.misses = sorted(unhit)
    return result


def run_vexlo(cli, video, args, env):
    """Runs vexlo-cli --json on one video; returns (cut frames, the JSON record)."""
    cmd = [cli, "--json", "--no-export", *args, video]
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, check=False)
    for line in out.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            rec = json.loads(line)
            if rec.get("error"):
                raise RuntimeError(f"{video}: {rec['error']}")
            return [c["frame"] for c in rec["cuts"]], rec
    raise RuntimeError(f"{' '.join(cmd)} printed no result: {out.stderr.strip()[-300:]}")


_PTS = re.compile(r"pts_time:([0-9.eE+-]+)")


def _start_time(video):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=start_time", "-of", "csv=p=0", video],
        capture_output=True, text=True, check=False).stdout.strip()
    try:
        return float(out.splitlines()[0])
    except (ValueError, IndexError):
        return 0.0


def ffmpeg_peer_command(video, peer):
    filters = {
        "scdet": "scdet=threshold=10,metadata=print:key=lavfi.scd.time:file=-",
        "scene": "select='gt(scene,0.4)',metadata=print:file=-",
    }
    return ["ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-i", video,
            "-vf", filters[peer], "-an", "-f", "null", "-"]


def run_peer(video, peer, fps):
    """Frames the ffmpeg filter marks as the first frame of a new shot."""
    out = subprocess.run(ffmpeg_peer_command(video, peer), capture_output=True, text=True,
                         check=False).stdout
    start = _start_time(video)
    return [round((float(m.group(1)) - start) * fps) for m in _PTS.finditer(out)]


PYSCENEDETECT = Path(__file__).resolve().parent / "pyscenedetect_cuts.py"


def pyscenedetect_version():
    """(version, None) when PySceneDetect and OpenCV import, else (None, why not)."""
    out = subprocess.run([sys.executable, "-c", "import cv2, scenedetect; print(scenedetect.__version__)"],
                         capture_output=True, text=True, check=False)
    if out.returncode == 0:
        return out.stdout.strip(), None
    lines = out.stderr.strip().splitlines()
    return None, lines[-1] if lines else f"exit status {out.returncode}"


def pyscenedetect_command(video, detector):
    return [sys.executable, str(PYSCENEDETECT), detector, video]


def run_pyscenedetect(video, detector):
    """Frames PySceneDetect's detector ("content" or "adaptive") marks as the first frame of a new shot."""
    out = subprocess.run(pyscenedetect_command(video, detector), capture_output=True, text=True,
                         check=False)
    if out.returncode != 0:
        raise RuntimeError(f"PySceneDetect {detector} on {video}: {out.stderr.strip()[-300:]}")
    return json.loads(out.stdout)

