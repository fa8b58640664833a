#!/bin/bash
# A Slurm job array over a list of videos (a path a line): task i analyses line i + 1 with
# vexlo-cli (deploy/vexlo-task), writes its exports into the shared output folder OUT/exports
# and its own summary OUT/summaries/i.jsonl. The merge job (vexlo-merge.sbatch), started
# after the array, joins the summaries and results.
#
#   n=$(wc -l < list.txt)
#   job=$(sbatch --parsable --array=0-$((n - 1))%100 deploy/slurm/vexlo-array.sbatch list.txt /shared/out \
#           --relative-to /archive --export-format fcpxml,edl)
#   sbatch --dependency=afterany:$job deploy/slurm/vexlo-merge.sbatch /shared/out
#
# VEXLO_CLI names the command on the nodes, e.g. "apptainer exec vexlo.sif vexlo-cli" for the
# image of deploy/Containerfile (default: vexlo-cli of the Debian package). VEXLO_TASK names
# deploy/vexlo-task (default: /usr/libexec/vexlo/vexlo-task of the package). sbatch passes
# the submitting shell's environment on.
#SBATCH --job-name=vexlo
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --output=vexlo-%A_%a.log
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: sbatch --array=0-N vexlo-array.sbatch LIST OUT [vexlo-cli options...]" >&2; exit 2; }
: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array}"
list=$1 out=$2
shift 2
# Temporary files on the node's own disk, removed with the task.
export XDG_CACHE_HOME="${TMPDIR:-/tmp}/vexlo-${SLURM_ARRAY_JOB_ID:-0}-$SLURM_ARRAY_TASK_ID"
trap 'rm -rf "$XDG_CACHE_HOME"' EXIT
task=${VEXLO_TASK:-/usr/libexec/vexlo/vexlo-task}
"$task" "$SLURM_ARRAY_TASK_ID" "$list" "$out" "$@"
