#!/usr/bin/env python3
"""Tests scripts/stress-round, the verdict on one stress round: a round
passes only when some row passed and none failed."""

import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent


def case(name: str, status: str) -> str:
    inner = {"run": "", "fail": '<failure message=""/>', "notrun": '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>'}
    return (f'<testcase name="{name}" classname="{name}" time="1.5" status="{status}">{inner[status]}'
            f"<system-out>output of {name}</system-out></testcase>")


class RoundTest(unittest.TestCase):
    def verdict(self, report: str | None) -> tuple[int, str, Path]:
        work = Path(tempfile.mkdtemp())
        path = work / "round-1.xml"
        if report is not None:
            path.write_text(report)
        result = subprocess.run([str(ROOT / "scripts" / "stress-round"), str(path), str(work / "round-1")],
                                capture_output=True, text=True)
        return result.returncode, result.stdout.strip(), work / "round-1"

    def test_verdicts(self):
        def suite(*cases: str) -> str:
            return '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)">' + "".join(cases) + "</testsuite>"

        rows = [
            ("every row passed", suite(case("a", "run"), case("b", "run")), 0, "2 passed, 0 skipped, 0 failed"),
            ("some skipped beside a pass", suite(case("a", "run"), case("b", "notrun")), 0,
             "1 passed, 1 skipped, 0 failed"),
            # CTest says "100% tests passed" and exits 0 for this one.
            ("every row skipped", suite(case("a", "notrun"), case("b", "notrun")), 1, "0 passed, 2 skipped, 0 failed"),
            ("no row at all", suite(), 1, "0 passed, 0 skipped, 0 failed"),
            ("a row failed", suite(case("a", "run"), case("b", "fail")), 1, "1 passed, 0 skipped, 1 failed"),
            ("no report", None, 1, ""),
            ("a cut report", "<testsuite><testcase", 1, ""),
        ]
        for name, report, status, counts in rows:
            with self.subTest(name):
                got_status, got_counts, _ = self.verdict(report)
                self.assertEqual((got_status, got_counts), (status, counts))

    def test_a_failed_rows_output_is_kept(self):
        report = '<testsuite>' + case("desktop.Check.NetDelay", "fail") + '</testsuite>'
        _, _, folder = self.verdict(report)
        self.assertEqual((folder / "desktop.Check.NetDelay.log").read_text(), "output of desktop.Check.NetDelay")


if __name__ == "__main__":
    unittest.main()
