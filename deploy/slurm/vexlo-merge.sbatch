#!/bin/bash
# Joins what the tasks of vexlo-array.sbatch wrote: OUT/summary.jsonl (a row per video, in
# the order of the list) and OUT/results.jsonl (vexlo-cli's JSON line per video, with the
# cuts). Start it with --dependency=afterany:<array job> so that it runs also when a task
# failed; the rows say which.
#SBATCH --job-name=vexlo-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=vexlo-merge-%j.log
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: sbatch vexlo-merge.sbatch OUT" >&2; exit 2; }
out=$1
merge() {  # FOLDER TARGET: the files 0.jsonl 1.jsonl ... in the order of their numbers
  local files
  files=$(cd "$1" && ls | grep -E '^[0-9]+\.jsonl$' | sort -n) || true
  : > "$2.partial"
  for f in $files; do cat "$1/$f" >> "$2.partial"; done
  mv -f "$2.partial" "$2"
}
merge "$out/summaries" "$out/summary.jsonl"
merge "$out/results" "$out/results.jsonl"
echo "vexlo-merge: $(wc -l < "$out/summary.jsonl") rows in $out/summary.jsonl," \
     "$(grep -c '"status": "failed"' "$out/summary.jsonl" || true) failed"
