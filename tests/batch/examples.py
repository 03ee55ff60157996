#!/usr/bin/python3
"""The batch guide's examples, as the batch test runs them.

  examples.py GUIDE NAME           the example NAME's text, as it stands
  examples.py GUIDE kubernetes-check
      checks the Job manifest's structure (a YAML parser and the Job fields
      it uses) and prints, one a line, the index count and then the shell
      command each pod runs
"""
import re
import sys

import yaml


def example(readme, name):
    text = open(readme, encoding="utf-8").read()
    match = re.search(r"<!-- example: %s -->\n```[a-z]*\n(.*?)\n```" % re.escape(name), text, re.S)
    if not match:
        sys.exit("the guide has no example '%s'" % name)
    return match.group(1) + "\n"


def fail(message):
    sys.exit("the Job manifest is wrong: " + message)


def check_job(manifest):
    job = yaml.safe_load(manifest)
    if job.get("apiVersion") != "batch/v1" or job.get("kind") != "Job":
        fail("not a batch/v1 Job")
    if not job.get("metadata", {}).get("name"):
        fail("no metadata.name")
    body = job.get("spec", {})
    if body.get("completionMode") != "Indexed":
        fail("completionMode is not Indexed: pods get no JOB_COMPLETION_INDEX")
    completions = body.get("completions")
    if not isinstance(completions, int) or completions < 1:
        fail("completions is no positive whole number")
    if body.get("parallelism", completions) > completions:
        fail("parallelism exceeds completions")
    per_index = body.get("backoffLimitPerIndex")
    if per_index is not None and (not isinstance(per_index, int) or per_index < 0):
        fail("backoffLimitPerIndex is no whole number")
    pod = body.get("template", {}).get("spec", {})
    if pod.get("restartPolicy") not in ("Never", "OnFailure"):
        fail("a Job's pods restart Never or OnFailure")
    containers = pod.get("containers") or []
    if len(containers) != 1:
        fail("one container expected")
    container = containers[0]
    for field in ("name", "image", "command", "args"):
        if field not in container:
            fail("the container has no " + field)
    if container["command"] != ["sh", "-c"] or len(container["args"]) != 1:
        fail("the command is not one sh -c script")
    env = {e["name"]: e for e in container.get("env", [])}
    for name in ("LIBRARY", "CORPUS", "RUNS", "JOBS"):
        if name not in env:
            fail("the container sets no " + name)
    cpu = env["JOBS"].get("valueFrom", {}).get("resourceFieldRef", {}).get("resource")
    if cpu != "requests.cpu" or "cpu" not in container.get("resources", {}).get("requests", {}):
        fail("JOBS is not the container's CPU request")
    mounts = {m["name"] for m in container.get("volumeMounts", [])}
    volumes = {v["name"] for v in pod.get("volumes", [])}
    if not mounts or not mounts <= volumes:
        fail("a volume mount names no volume of the pod")
    script = container["args"][0]
    shards = re.search(r'--shard "\$K/(\d+)"', script)
    if not shards or int(shards.group(1)) != completions:
        fail("the shard count in the command is not the Job's completions")
    if "JOB_COMPLETION_INDEX" not in script or "|| [ $? -eq 1 ]" not in script:
        fail("the command does not take its index, or counts exit code 1 as a failure")
    print(completions)
    print(script)


if __name__ == "__main__":
    readme, name = sys.argv[1], sys.argv[2]
    if name == "kubernetes-check":
        check_job(example(readme, "kubernetes"))
    else:
        sys.stdout.write(example(readme, name))
