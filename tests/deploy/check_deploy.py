#!/usr/bin/env python3
"""The cluster files of deploy/: the Kubernetes manifest parsed with a YAML parser and held
to what an Indexed Job of vexlo needs, the shell scripts parsed by their shells, the
Containerfile's essentials, and the task and merge scripts run for real (without Slurm)
with the built vexlo-cli on two fixture videos.

usage: check_deploy.py SOURCE_DIR VEXLO_CLI FIXTURE_DIR
"""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml

source, cli, fixtures = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
deploy = source / "deploy"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


# The Kubernetes Indexed Job.
documents = list(yaml.safe_load_all((deploy / "kubernetes/vexlo-job.yaml").read_text()))
check(len(documents) == 1, "vexlo-job.yaml holds one document")
job = documents[0]
check(job.get("apiVersion") == "batch/v1" and job.get("kind") == "Job", "a batch/v1 Job")
spec = job.get("spec", {})
check(spec.get("completionMode") == "Indexed", "completionMode Indexed")
check(isinstance(spec.get("completions"), int) and spec["completions"] >= 1, "completions is a count")
check(isinstance(spec.get("parallelism"), int) and spec["parallelism"] >= 1, "parallelism is a count")
pod = spec.get("template", {}).get("spec", {})
check(pod.get("restartPolicy") == "Never", "restartPolicy Never")
check(pod.get("securityContext", {}).get("runAsNonRoot") is True, "runs as non-root")
containers = pod.get("containers", [])
check(len(containers) == 1, "one container")
volumes = {v["name"]: v for v in pod.get("volumes", [])}
for container in containers:
    command = " ".join(container.get("command", []) + container.get("args", []))
    check("$JOB_COMPLETION_INDEX" in command, "the pod takes its line by $JOB_COMPLETION_INDEX")
    check("/usr/libexec/vexlo/vexlo-task" in command, "the pod runs vexlo-task")
    mounts = {m["name"]: m for m in container.get("volumeMounts", [])}
    for name, mount in mounts.items():
        check(name in volumes, f"volume {name} of a mount is defined")
    check(mounts.get("media", {}).get("readOnly") is True, "the media are mounted read-only")
    check("out" in mounts and not mounts["out"].get("readOnly"), "the output volume is writable")
    check(any(m["mountPath"] == "/list" for m in mounts.values()), "the list is mounted at /list")
    check("/list/videos.txt" in command and "/out" in command, "the task reads /list/videos.txt, writes /out")
check(volumes.get("list", {}).get("configMap", {}).get("name") == "vexlo-list", "the list is a ConfigMap")

# The Containerfile.
containerfile = (deploy / "Containerfile").read_text()
check("FROM debian:12" in containerfile, "a Debian 12 image")
check("\nUSER vexlo" in containerfile, "a non-root user")
check('ENTRYPOINT ["vexlo-cli"]' in containerfile, "vexlo-cli is the entry point")

# The scripts parse.
for script, shell in [("vexlo-task", "sh"), ("slurm/vexlo-array.sbatch", "bash"),
                      ("slurm/vexlo-merge.sbatch", "bash"), ("slurm/prove-single-node", "bash")]:
    parsed = subprocess.run([shell, "-n", str(deploy / script)], capture_output=True, text=True)
    check(parsed.returncode == 0, f"{script} parses: {parsed.stderr.strip()}")

# Two tasks and the merge, for real.
with tempfile.TemporaryDirectory(prefix="vexlo-deploy-") as scratch:
    scratch = Path(scratch)
    media = scratch / "media"
    media.mkdir()
    (media / "with space.mp4").write_bytes((fixtures / "h264_25.mp4").read_bytes())
    (media / "b.mov").write_bytes((fixtures / "prores_25_tc.mov").read_bytes())
    videos = scratch / "videos.txt"
    videos.write_text(f"{media / 'with space.mp4'}\n{media / 'b.mov'}\n")
    out = scratch / "out"
    env = dict(os.environ, VEXLO_CLI=str(cli), XDG_CONFIG_HOME=str(scratch / "config"),
               XDG_CACHE_HOME=str(scratch / "cache"))
    for index in (1, 0):
        task = subprocess.run([str(deploy / "vexlo-task"), str(index), str(videos), str(out),
                               "--relative-to", str(media)], env=env, capture_output=True, text=True)
        check(task.returncode == 0, f"task {index} ends with 0: {task.stderr}")
    missing = subprocess.run([str(deploy / "vexlo-task"), "2", str(videos), str(out)], env=env,
                             capture_output=True, text=True)
    check(missing.returncode == 2 and "has no line 3" in missing.stderr, "a task past the list's end says so")
    merge = subprocess.run(["bash", str(deploy / "slurm/vexlo-merge.sbatch"), str(out)], env=env,
                           capture_output=True, text=True)
    check(merge.returncode == 0, f"the merge ends with 0: {merge.stderr}")
    rows = [json.loads(line) for line in (out / "summary.jsonl").read_text().splitlines()]
    check([r["path"] for r in rows] == [str(media / "with space.mp4"), str(media / "b.mov")],
          f"the merged summary is in the order of the list: {rows}")
    check([r["cuts"] for r in rows] == [3, 2] and all(r["status"] == "ok" for r in rows), f"rows: {rows}")
    results = [json.loads(line) for line in (out / "results.jsonl").read_text().splitlines()]
    check([len(r["cuts"]) for r in results] == [3, 2], "the merged results hold the cuts")
    check(sorted(p.name for p in (out / "exports").iterdir()) == ["b.fcpxml", "with space.fcpxml"],
          "the exports in the shared output folder")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
