"""core: the core's tests (core_tests.exe, GoogleTest) under Wine, with no
window. Besides its exit code, its XML report: no test failed, and the tests
that skipped themselves are exactly those expected to here."""
import os
import xml.etree.ElementTree as ElementTree

from wine_session import check, log


def inputs(tree, args):
    return [os.path.join(tree, "tests", "core_tests.exe"), os.path.realpath(__file__)]


def expected_skips():
    """The core's tests that skip themselves under Wine, each for its reason
    (given in tests/core/RomFileTest.cpp); any other skip fails the check."""
    skips = ["RomFile.SavesToAnImageOpenedThroughASymbolicLink"]  # Windows needs rights to make a link
    if os.geteuid() == 0:
        # Wine run as root writes to a read-only file; as another user the test runs.
        skips.append("RomFile.RefusesAnImageItMayNotWrite")
    return sorted(skips)


def results(report):
    """Each test of a GoogleTest XML report: {Suite.Test: "passed", "failed" or "skipped"}."""
    found = {}
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            outcome = "failed"
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            outcome = "skipped"
        elif case.get("status") == "run":
            outcome = "passed"
        else:
            outcome = case.get("status", "not run")
        found[f"{case.get('classname')}.{case.get('name')}"] = outcome
    return found


def run(session, tree, args):
    session.make_prefix()
    program = os.path.join(tree, "tests", "core_tests.exe")
    report = os.path.join(session.folder, "core_tests.xml")
    if os.path.exists(report):
        os.remove(report)
    result = session.wine([program, "--gtest_output=xml:" + session.windows_path(report)], timeout=600)
    check(os.path.exists(report), f"core_tests.exe wrote its report (exit code {result.returncode})")
    outcomes = results(report)
    failed = sorted(name for name, outcome in outcomes.items() if outcome not in ("passed", "skipped"))
    skipped = sorted(name for name, outcome in outcomes.items() if outcome == "skipped")
    log(f"core_tests.exe: {len(outcomes)} tests, {len(skipped)} skipped")
    check(result.returncode == 0 and outcomes and not failed,
          f"core_tests.exe passes under Wine (exit code {result.returncode})"
          + (f"; failed or not run: {failed}" if failed else ""))
    expected = expected_skips()
    check(skipped == expected, f"the core's tests skip exactly {expected} under Wine"
          + ("" if skipped == expected else f", not {skipped}"))
