#!/usr/bin/env python3
"""Cuts PySceneDetect finds in one video with one of its detectors at its default
settings, printed as a JSON list of frame indices (the first frame of each new shot).
Run as its own process so that bench/speed.py can time it like any other command.

usage: bench/pyscenedetect_cuts.py content|adaptive VIDEO
Exit status 3 when the scenedetect package cannot be imported (pip install
scenedetect, or a checkout of its repository on PYTHONPATH with OpenCV installed).
"""

import json
import sys


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("content", "adaptive"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        from scenedetect import detect
        from scenedetect.detectors import AdaptiveDetector, ContentDetector
    except ImportError as e:
        print(f"scenedetect not importable: {e}", file=sys.stderr)
        return 3
    detector = ContentDetector() if sys.argv[1] == "content" else AdaptiveDetector()
    scenes = detect(sys.argv[2], detector)
    print(json.dumps([start.frame_num for start, _ in scenes[1:]]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
