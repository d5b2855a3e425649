"""The rule by which a check skips itself when nothing that decides its result
changed since its last pass (unchanged_since_pass.sh), for the Python
harnesses. A check that skips exits with SKIPPED, which CTest shows as
skipped; MORVANE_RECHECK=1 in the environment runs it anyway."""
import os
import subprocess

SKIPPED = 77
RULE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "unchanged_since_pass.sh")


def digest(files, tools=(), env=None):
    """A digest of FILES (the programs a check runs, whose bytes stand for
    their sources, and its own scripts), of TOOLS with their versions, as
    found in ENV's PATH, and of the installed packages."""
    result = subprocess.run(["bash", RULE, "digest", "--no-sources", *files, "--", *tools],
                            stdout=subprocess.PIPE, text=True, check=True, env=env)
    return result.stdout.strip()


def passed_with(stamp, inputs):
    """Whether the last pass recorded in STAMP was made with these INPUTS;
    if not, STAMP is removed, so that only a new pass records one."""
    return subprocess.run(["bash", RULE, "check", stamp, inputs]).returncode == SKIPPED


def record_pass(stamp, inputs):
    subprocess.run(["bash", RULE, "record", stamp, inputs], check=True)
