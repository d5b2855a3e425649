"""core: the core's tests (core_tests.exe, GoogleTest) under Wine, with no window."""
import os

from wine_session import check


def inputs(tree, args):
    return [os.path.join(tree, "tests", "core_tests.exe"), os.path.realpath(__file__)]


def run(session, tree, args):
    """The core's tests (GoogleTest), with no window."""
    session.make_prefix()
    program = os.path.join(tree, "tests", "core_tests.exe")
    result = session.wine([program], timeout=600)
    check(result.returncode == 0, f"core_tests.exe passes under Wine (exit code {result.returncode})")

