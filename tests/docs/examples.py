#!/usr/bin/python3
"""Runs every shell example of a user page as written, in order, in a
scratch folder of its own laid out like the source tree after ./dev run.

  examples.py SOURCE_DIR BUILD_DIR PAGE.md

Marks in the Markdown, each on the line before a fenced block:
  <!-- file: NAME -->     the block is a file the examples use; written as NAME
  <!-- exit: N -->        the sh block must end with exit code N (default 0)
  <!-- output -->         the block is the exact standard output of the sh
                          block before it
  <!-- not run: WHY -->   the sh block is shown only (it opens a window, say)
  <!-- example: NAME -->  the block is run by the batch test instead
Every other ```sh block runs. The blocks of a page share one shell's
exported variables, as a reader's terminal would: each starts from what
the one before exported, in the scratch folder's root.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```([a-z]*)$")
MARK = re.compile(r"^<!-- (file|exit|output|not run|example)(?::\s*(.*?))? -->$")


def blocks(page):
    """(language, mark, argument, text, line) for each fenced block."""
    lines = open(page, encoding="utf-8").read().split("\n")
    out, i, mark = [], 0, (None, None)
    while i < len(lines):
        m = MARK.match(lines[i])
        if m:
            mark = (m.group(1), m.group(2))
            i += 1
            continue
        f = FENCE.match(lines[i])
        if f:
            start, body = i + 1, []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            out.append((f.group(1), mark[0], mark[1], "\n".join(body) + "\n", start))
            mark = (None, None)
        elif lines[i].strip():
            mark = (None, None)
        i += 1
    return out


def fail(page, line, message):
    sys.exit("FAIL: %s:%d: %s" % (page, line, message))


def main():
    source, build, page = sys.argv[1:4]
    name = os.path.relpath(page, source)
    scratch = tempfile.mkdtemp(prefix="docs-examples-")
    # The source tree's root as the examples see it: the build where
    # ./dev run puts it, the header and the docs' scripts.
    os.makedirs(os.path.join(scratch, "build"))
    os.symlink(os.path.abspath(build), os.path.join(scratch, "build", "release"))
    for folder in ("library", "docs"):
        os.symlink(os.path.join(source, folder), os.path.join(scratch, folder))

    # Every page's examples start where the README's first steps leave a
    # reader: the built programs and their manual pages first.
    readme = [b for b in blocks(os.path.join(source, "README.md"))
              if b[0] == "sh" and "export PATH=" in b[3]]
    if not readme:
        sys.exit("FAIL: the README does not say how the programs are put on PATH")
    environment = os.path.join(scratch, ".environment")
    open(environment, "w").write("")
    steps = [("sh", None, None, readme[0][3], 0)] if name != "README.md" else []
    steps += blocks(page)

    # The test build's bundled library is sanitized and its worker is not,
    # as the other tests that run the probe on it have it.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))

    ran = 0
    last = None
    for language, mark, argument, text, line in steps:
        if mark == "file":
            open(os.path.join(scratch, argument), "w", encoding="utf-8").write(text)
            continue
        if mark == "output":
            if last is None:
                fail(name, line, "an output block follows no example")
            if last != text:
                fail(name, line, "the example before prints otherwise:\n--- the page\n%s--- the run\n%s"
                     % (text, last))
            last = None
            continue
        last = None
        if language != "sh" or mark in ("not run", "example"):
            continue
        script = os.path.join(scratch, ".example.sh")
        open(script, "w", encoding="utf-8").write(text)
        driver = ("set -eo pipefail; . %s; . %s; export -p > %s.next"
                  % (shlex.quote(environment), shlex.quote(script), shlex.quote(environment)))
        result = subprocess.run(["bash", "-c", driver], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, errors="replace")
        want = int(argument) if mark == "exit" else 0
        if result.returncode != want:
            fail(name, line, "exit code %d, not %d:\n%s\n%s%s"
                 % (result.returncode, want, text, result.stdout[-4000:], result.stderr[-4000:]))
        if want == 0:
            os.replace(environment + ".next", environment)
        last = result.stdout
        ran += 1
    print("ok: %s: %d example%s ran as written" % (name, ran, "" if ran == 1 else "s"))
    subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    main()
