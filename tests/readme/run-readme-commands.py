#!/usr/bin/env python3
"""Runs every command of the READMEs as written, as a newcomer would: in a
fresh copy of the repository, README.md first and then each component's
README, every code block in the order written.

    tests/readme/run-readme-commands.py [--jobs N] [--keep] [--list] [README...]

A code block is a command block when it is indented, or fenced with no
language or with sh, bash, shell or console; it runs with bash (`set -eo
pipefail`) in the folder the README's last block ended in, with the
variables its blocks before exported: each README is a shell session of
its own, started at the top of the copy (what one README builds stays for
the next, as in a clone a newcomer works in).
Fenced code in another language (cpp, python, c) is source, not a command.

An HTML comment just before a block, invisible where the README is read,
says what the block is when it is not a command to run here:

    <!-- readme-test: skip REASON -->   cannot run here (needs Visual
                                        Studio, root on a real system, a
                                        real scanner); only its shell syntax
                                        is checked. The reason is printed.
    <!-- readme-test: text -->          not a command: output, a synopsis
    <!-- readme-test: file NAME -->     the block is saved as NAME in the
                                        current folder, for the commands
                                        that follow (a README's example
                                        program, then built and run)
    <!-- readme-test: creates FILE... -->  the commands must leave each
                                        FILE, not empty
    <!-- readme-test: prints TEXT -->   their output must hold TEXT (quoted
                                        as the shell quotes)

Any other block runs, and a command that fails (or does not end within
its time) fails the check: an unmarked command can never pass by being
skipped, and a check that ran no command fails too. Before the READMEs the
check reads tests/readme/checker-fixture.md, a block of each kind, and
fails unless each comes out as FIXTURE_OUTCOMES says.

The commands see the machine as a newcomer's: a clean environment (PATH,
HOME in the work folder, LANG, TMPDIR), builds in parallel
(CMAKE_BUILD_PARALLEL_LEVEL, CTEST_PARALLEL_LEVEL), and SANE configured for
its `test` backend alone (SANE_CONFIG_DIR), which stands in for a scanner
and keeps the machine's own devices out. The copy holds the files git
tracks, with the working tree's changes, and nothing built. Logs:
KORVANE_BUILD_ROOT/readme/ (default build/readme/); the copy is removed
unless --keep or a command failed.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BLOCK_TIMEOUT = 900
FIXTURE = "tests/readme/checker-fixture.md"
# What each block of the fixture must come to, in order.
FIXTURE_OUTCOMES = [
    "passed",   # export and cd
    "passed",   # ... seen by the next block
    "failed",   # false
    "failed",   # false | cat
    "skipped",  # skip, valid shell
    "invalid",  # skip, invalid shell
    "saved",    # file
    "passed",   # creates and prints what it should
    "failed",   # creates nothing
    "failed",   # prints something else
]
COMMAND_LANGUAGES = ("", "sh", "bash", "shell", "console")
MARKER = re.compile(r"^\s*<!--\s*readme-test:\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([\w+-]*)")


class Block(object):
    def __init__(self, readme, line, text, language, fenced):
        self.readme = readme
        self.line = line
        self.text = text
        self.language = language
        self.fenced = fenced
        self.skip = None
        self.is_text = False
        self.file = None
        self.creates = []
        self.prints = None

    @property
    def where(self):
        return "%s:%d" % (self.readme, self.line)

    @property
    def is_command(self):
        return self.language in COMMAND_LANGUAGES and self.file is None and not self.is_text


def apply_marker(block, marker, where):
    """Reads `skip REASON` (all the rest is the reason), or any of `text`,
    `file NAME`, `creates FILE...`, `prints TEXT` (quoted as the shell
    quotes)."""
    if marker.split()[:1] == ["skip"]:
        block.skip = marker[len("skip"):].strip()
        if not block.skip:
            raise SystemExit("%s: a skip marker must say why the command cannot run here" % where)
        return
    words = shlex.split(marker)
    while words:
        kind = words.pop(0)
        if kind == "text":
            block.is_text = True
        elif kind in ("file", "prints") and words:
            setattr(block, kind, words.pop(0))
        elif kind == "creates" and words:
            while words and words[0] not in ("text", "file", "creates", "prints"):
                block.creates.append(words.pop(0))
        else:
            raise SystemExit("%s: unknown marker %r" % (where, marker))


def indentation(line):
    return len(line) - len(line.lstrip(" "))


def parse(readme, path):
    """The code blocks of one README, each with its marker applied."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    pending = None  # (marker, line) waiting for its block
    previous_blank = True
    i = 0
    while i < len(lines):
        line = lines[i]
        marker = MARKER.match(line)
        fence = FENCE.match(line)
        if marker:
            if pending:
                raise SystemExit("%s:%d: a marker with no block after it" % (readme, pending[1]))
            pending = (marker.group(1), i + 1)
            previous_blank = True
            i += 1
            continue
        if fence:
            indent, delimiter, language = fence.groups()
            start = i
            body = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(delimiter):
                body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].lstrip())
                i += 1
            block = Block(readme, start + 1, "\n".join(body) + "\n", language.lower(), True)
            i += 1
        elif previous_blank and line.strip() and indentation(line) >= 4:
            start = i
            body = []
            while i < len(lines) and (not lines[i].strip() or indentation(lines[i]) >= 4):
                body.append(lines[i])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            strip = min(indentation(b) for b in body if b.strip())
            block = Block(readme, start + 1, "\n".join(b[strip:] for b in body) + "\n", "", False)
        else:
            if line.strip() and pending:
                raise SystemExit("%s:%d: a marker must come just before its block" % (readme, pending[1]))
            previous_blank = not line.strip()
            i += 1
            continue
        if pending:
            apply_marker(block, pending[0], "%s:%d" % (readme, pending[1]))
            pending = None
        blocks.append(block)
        previous_blank = True
    if pending:
        raise SystemExit("%s:%d: a marker with no block after it" % (readme, pending[1]))
    return blocks


def in_git():
    return subprocess.run(["git", "-C", REPO, "rev-parse", "--is-inside-work-tree"],
                          capture_output=True).returncode == 0


def readmes_of(copy):
    """README.md first, then every other README.md of the copy by its path."""
    found = []
    for folder, subfolders, files in os.walk(copy):
        subfolders[:] = sorted(d for d in subfolders if not (folder == copy and d == "build"))
        if "README.md" in files:
            found.append(os.path.relpath(os.path.join(folder, "README.md"), copy))
    return ["README.md"] + sorted(path for path in found if path != "README.md")


def fresh_copy(work):
    """The tracked files as the working tree has them, as a clone gives
    them, with nothing built (a tree that is no git checkout: all but
    build/)."""
    copy = os.path.join(work, "korvane")
    if not in_git():
        shutil.copytree(REPO, copy, symlinks=True,
                        ignore=lambda folder, names: ["build"] if folder == REPO else [])
        return copy
    os.makedirs(copy)
    tree = subprocess.run(["git", "-C", REPO, "stash", "create"], check=True, capture_output=True,
                          text=True).stdout.strip() or "HEAD"
    archive = subprocess.Popen(["git", "-C", REPO, "archive", "--format=tar", tree], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", copy], stdin=archive.stdout, check=True)
    archive.stdout.close()
    if archive.wait() != 0:
        raise SystemExit("readme: git archive failed")
    return copy


def sane_test_config(work):
    """SANE's test backend alone: two virtual devices, no real ones."""
    folder = os.path.join(work, "sane")
    os.makedirs(folder)
    with open(os.path.join(folder, "dll.conf"), "w") as f:
        f.write("test\n")
    with open(os.path.join(folder, "test.conf"), "w") as f:
        f.write("number_of_devices 2\n")
    return folder


def newcomer_environment(work, jobs):
    home = os.path.join(work, "home")
    tmp = os.path.join(work, "tmp")
    for folder in (home, tmp):
        os.makedirs(folder, exist_ok=True)
    # As /tmp is: everyone's, each file its owner's.
    os.chmod(tmp, 0o1777)
    return {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME": home,
        "USER": os.environ.get("USER", "root"),
        "LOGNAME": os.environ.get("LOGNAME", os.environ.get("USER", "root")),
        "LANG": "C.UTF-8",
        "TERM": "dumb",
        "TMPDIR": tmp,
        "CMAKE_BUILD_PARALLEL_LEVEL": str(jobs),
        "CTEST_PARALLEL_LEVEL": str(jobs),
        "SANE_CONFIG_DIR": sane_test_config(work),
    }


class Session(object):
    """One shell session over every README: the folder and the exported
    variables carry from block to block."""

    def __init__(self, copy, environment, logs):
        self.copy = copy
        self.base = environment
        self.environment = dict(environment)
        self.folder = copy
        self.logs = logs
        self.count = 0

    def start_readme(self):
        self.folder = self.copy
        self.environment = dict(self.base)

    def run(self, block):
        """Runs a command block; returns (ok, seconds, log)."""
        self.count += 1
        log = os.path.join(self.logs, "%03d-%s.log" % (self.count, re.sub(r"[^\w.-]", "_", block.where)))
        state = os.path.join(self.logs, "state")
        script = "set -eo pipefail\n%s\n{ pwd; env -0; } > %s\n" % (block.text, shlex.quote(state))
        started = time.monotonic()
        with open(log, "w") as out:
            out.write("# %s, in %s\n%s\n# output:\n" % (block.where, self.folder, block.text))
            out.flush()
            process = subprocess.Popen(["bash", "-c", script], cwd=self.folder, env=self.environment,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                       start_new_session=True)
            try:
                code = process.wait(timeout=BLOCK_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                out.write("\n# readme: no end after %d s\n" % BLOCK_TIMEOUT)
                code = None
        seconds = time.monotonic() - started
        if code != 0:
            return False, seconds, log
        with open(state, "rb") as f:
            folder, _, variables = f.read().partition(b"\n")
        os.unlink(state)
        self.folder = folder.decode()
        self.environment = dict(entry.decode().split("=", 1) for entry in variables.split(b"\0")
                                if b"=" in entry and not entry.startswith((b"PWD=", b"OLDPWD=", b"SHLVL=", b"_=")))
        return True, seconds, log

    def missing(self, block, log):
        """What the block should have made or printed and did not."""
        missing = ["the file " + name for name in block.creates
                   if not os.path.isfile(os.path.join(self.folder, name))
                   or os.path.getsize(os.path.join(self.folder, name)) == 0]
        if block.prints is not None:
            with open(log, errors="replace") as f:
                output = f.read().split("\n# output:\n", 1)[1]
            if block.prints not in output:
                missing.append("the text %r" % block.prints)
        return missing

    def save(self, block):
        with open(os.path.join(self.folder, block.file), "w") as f:
            f.write(block.text)


def syntax_error(block):
    checked = subprocess.run(["bash", "-n"], input=block.text, capture_output=True, text=True)
    return checked.stderr.strip() if checked.returncode != 0 else None


def tail(path, lines=40):
    with open(path, errors="replace") as f:
        return "".join(f.readlines()[-lines:])


def run_readmes(session, parsed, quiet=False):
    """Runs the blocks of each README in order; the outcome of each block
    that is not plain source code: passed, failed, skipped, invalid (marked
    not runnable, and not valid shell either) or saved."""
    outcomes = []

    def report(text):
        if not quiet:
            print(text)

    for readme, blocks in parsed:
        session.start_readme()
        for block in blocks:
            if block.file and not block.skip:
                session.save(block)
                report("readme: %s saved as %s" % (block.where, block.file))
                outcomes.append("saved")
                continue
            if not block.is_command and not block.skip:
                continue
            if block.skip:
                problem = syntax_error(block) if block.language in COMMAND_LANGUAGES else None
                if problem:
                    report("readme: %s FAILED (marked not runnable here, but not valid shell: %s)"
                           % (block.where, problem))
                    outcomes.append("invalid")
                else:
                    report("readme: %s not run here: %s" % (block.where, block.skip))
                    outcomes.append("skipped")
                continue
            ok, seconds, log = session.run(block)
            missing = session.missing(block, log) if ok else []
            if ok and not missing:
                report("readme: %s passed (%.1f s): %s" % (block.where, seconds, block.text.split("\n")[0]))
                outcomes.append("passed")
                continue
            why = "lacks %s" % ", ".join(missing) if missing else "failed"
            report("readme: %s FAILED, %s (%.1f s; log %s):\n%s" % (block.where, why, seconds, log, tail(log)))
            outcomes.append("failed")
    return outcomes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="the builds' and tests' parallel jobs (default: every core)")
    parser.add_argument("--keep", action="store_true", help="keep the copy the commands ran in")
    parser.add_argument("--list", action="store_true", help="list the blocks and what they are; run nothing")
    parser.add_argument("readmes", nargs="*", help="only these READMEs (paths from the top)")
    args = parser.parse_args()

    build_root = os.environ.get("KORVANE_BUILD_ROOT", os.path.join(REPO, "build"))
    logs = os.path.join(build_root, "readme")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    base = os.environ.get("TMPDIR", "/tmp")
    work = tempfile.mkdtemp(prefix="korvane-readme.", dir=base)
    # Open to other users as a home folder is, so tests that drop to
    # another user (nobody) reach their files as they would there.
    os.chmod(work, 0o755)
    copy = fresh_copy(work)
    readmes = args.readmes or readmes_of(copy)
    parsed = [(readme, parse(readme, os.path.join(copy, readme))) for readme in readmes]

    if args.list:
        for readme, blocks in parsed:
            for block in blocks:
                kind = ("skip: " + block.skip if block.skip else "text" if block.is_text
                        else "file " + block.file if block.file
                        else "run" if block.is_command else "code (%s)" % block.language)
                print("%s %s: %s" % (block.where, kind, block.text.split("\n")[0]))
        shutil.rmtree(work)
        return 0

    environment = newcomer_environment(work, args.jobs)
    fixture = parse(FIXTURE, os.path.join(REPO, FIXTURE))
    fixture_folder = os.path.join(work, "fixture")
    os.makedirs(fixture_folder)
    fixture_logs = os.path.join(logs, "fixture")
    os.makedirs(fixture_logs)
    outcomes = run_readmes(Session(fixture_folder, environment, fixture_logs), [(FIXTURE, fixture)],
                           quiet=True)
    if outcomes != FIXTURE_OUTCOMES:
        print("readme: FAILED, the check itself: its fixture (%s) came out %s, not %s (logs: %s)"
              % (FIXTURE, outcomes, FIXTURE_OUTCOMES, fixture_logs))
        shutil.rmtree(work)
        return 1
    print("readme: the check itself: each of the %d blocks of %s came out as it must"
          % (len(outcomes), FIXTURE))

    outcomes = run_readmes(Session(copy, environment, logs), parsed)
    ran = outcomes.count("passed") + outcomes.count("failed")
    failed = outcomes.count("failed") + outcomes.count("invalid")
    skipped = outcomes.count("skipped")
    if ran == 0:
        print("readme: FAILED, no command ran")
        failed += 1
    print("readme: %d command blocks ran, %d failed, %d marked not runnable here (READMEs: %s)"
          % (ran, failed, skipped, ", ".join(readmes)))
    if failed == 0 and not args.keep:
        shutil.rmtree(work)
    else:
        print("readme: the copy is kept in %s" % copy)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
