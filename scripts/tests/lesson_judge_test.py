#!/usr/bin/env python3
"""Tests scripts/lesson-judge over a small lesson written here: two minutes
of rounds and samples on both sides, one media server freeze, and the
faults a judge must find in it; and scripts/lesson-picture's bands of what
each side told, over the same lesson."""

import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
START = 1_800_000_000_000
FREEZE_AT = START + 30_000
FREEZE_S = 10


def sample(at, frames, audio, notice="", connected=1, peer_shown=1, page=1, status="上课中", phase=2):
    texts = json.dumps({"notice": notice, "status": status}, ensure_ascii=False)
    return (f"LESSON_SAMPLE at_ms={at} frames={frames} audio={audio} phase={phase} present=1 connected={connected} "
            f"peer_shown={peer_shown} page={page} texts={texts}")


class Lesson:
    """A lesson's folder: by default every round delivered, the freeze told
    after 3 s and the media back 2 s after it, nothing else shown."""

    def __init__(self):
        self.told_after_ms = 3000
        self.back_after_ms = 2000
        self.stray_notice_at = None  # a notice outside the fault
        self.lost_chat = None  # a chat line the student's copy lacks
        self.student_pages = None  # the pages the student was shown, in order
        self.student_back = None  # (from, to) seconds the student shows the page before
        self.rss_growth_kib = 0  # a minute, for each program
        self.picture_kib = 0  # held in every odd minute, while the picture is on the board
        self.relapse = False  # the media stands still again 1 s after it came back

    def write(self, folder: Path) -> None:
        freeze_end = FREEZE_AT + FREEZE_S * 1000
        (folder / "run.log").write_text(
            f"RUNNER_ACTION at_ms={FREEZE_AT} on teacher: LESSON_SENT role=teacher round=3 {{}}\n"
            f"RUNNER_ACTION at_ms={FREEZE_AT} control POST _test/media-server/fault "
            f'{{"fault":"stop","seconds":{FREEZE_S}}}\n'
            "RIG_DOCUMENTS the same for teacher and student: 1234 bytes\n"
            "RIG_RECOVERY the teacher's recovery file holds its class at sequence 40\n")
        messages = []
        for role in ("teacher", "student"):
            lines = []
            frames = audio = 0
            pages = [1, 2, 3, 4] if role == "teacher" or self.student_pages is None else self.student_pages
            for second in range(0, 121):
                at = START + second * 1000
                back_at = freeze_end + self.back_after_ms
                frozen = FREEZE_AT <= at < back_at or (self.relapse and back_at + 1000 <= at < back_at + 4000)
                if not frozen:
                    audio += 50
                    frames += 15 if role == "student" else 0
                told = FREEZE_AT + self.told_after_ms <= at < back_at or (self.relapse and back_at + 2000 <= at < back_at + 4000)
                notice = "对方音视频已中断，正在自动恢复…" if told else ""
                if self.stray_notice_at is not None and at == START + self.stray_notice_at * 1000:
                    notice = "音视频服务器无响应，正在自动恢复…"
                page_at = min(second // 30, len(pages) - 1)
                if role == "student" and self.student_back and self.student_back[0] <= second < self.student_back[1]:
                    page_at = max(0, page_at - 1)
                lines.append(sample(at, frames, audio, notice=notice, page=pages[page_at]))
                if second % 10 == 0 and second < 120:
                    rnd = second // 10
                    chat = f"{'老师' if role == 'teacher' else '学生'}的第 {rnd + 1} 轮"
                    messages.append(chat)
                    lines.append(f"LESSON_SENT role={role} round={rnd} at_ms={at + 500} stroke=1 page="
                                 f"{1 if role == 'teacher' else 0} chat={chat} picture=none "
                                 f"share={'on' if role == 'teacher' and rnd == 0 else 'none'}")
            for minute in range(0, 14):
                held = self.picture_kib if minute % 2 else 0
                lines.append(f"SOAK_SAMPLE role={role} minute={minute} "
                             f"rss_kib={280_000 + minute * self.rss_growth_kib + held} "
                             f"peak_kib={290_000 + minute * self.rss_growth_kib} heap_kib=1 free_kib=1 "
                             f"cpu_ms={minute * 6000}")
            (folder / f"{role}.err").write_text("\n".join(lines) + "\n")
        (folder / "documents").mkdir()
        strokes = [{"id": f"s{i}", "width": 3.0} for i in range(24)]
        for role in ("teacher", "student"):
            held = [m for m in messages if not (role == "student" and m == self.lost_chat)]
            document = {"scene": {"ink": strokes, "texts": []}, "messages": [{"text": m} for m in held]}
            (folder / "documents" / f"{role}.json").write_text(json.dumps(document, ensure_ascii=False))
        (folder / "service.log").write_text(
            "".join(f"SOAK_SAMPLE role=service minute={m} rss_kib=60000 peak_kib=61000 cpu_ms=1 at_ms={START + m * 60000}\n"
                    for m in range(14)))


class JudgeTest(unittest.TestCase):
    def verdict(self, lesson: Lesson, status: int = 0) -> tuple[int, dict[str, str]]:
        folder = Path(tempfile.mkdtemp())
        lesson.write(folder)
        result = subprocess.run([sys.executable, str(ROOT / "scripts" / "lesson-judge"), str(folder), str(status)],
                                capture_output=True, text=True)
        rules = {}
        for line in result.stdout.splitlines():
            word, _, rest = line.partition(" ")
            if word in ("PASS", "FAIL"):
                name, _, figures = rest.partition(": ")
                rules[name] = f"{word} {figures}"
        return result.returncode, rules

    def test_a_lesson_that_held_passes_with_its_figures(self):
        code, rules = self.verdict(Lesson())
        self.assertEqual(code, 0, rules)
        self.assertTrue(all(v.startswith("PASS") for v in rules.values()), rules)
        self.assertIn("media server frozen 10 s on the student's side: 3.0 s", rules["told"])
        self.assertIn("media server frozen 10 s on the teacher's side: 2.0 s", rules["back"])
        self.assertIn("strokes on the student's board 24 of 24 sent", rules["delivered"])
        # The share's minutes are left out of the CPU figure.
        self.assertIn("10.0 % of a core over 10 minutes outside the share", rules["cpu"])

    def test_each_shortfall_fails_its_own_rule(self):
        cases = [
            ("told", dict(told_after_ms=5000), "5.0 s"),
            ("back", dict(back_after_ms=6000), "6.0 s"),
            ("quiet", dict(stray_notice_at=80), "音视频服务器无响应"),
            # A moment's media between two stalls is no return.
            ("back", dict(relapse=True), "media server frozen 10 s on the student's side: 6.0 s"),
            ("delivered", dict(lost_chat="老师的第 5 轮"), "老师的第 5 轮"),
            ("delivered", dict(student_pages=[1, 3, 2, 4]), "out of the teacher's order"),
            # The page before, shown again outside a fault.
            ("delivered", dict(student_back=(95, 100)), "out of the teacher's order"),
            ("memory", dict(rss_growth_kib=2048), "growth after minute 10 2.00 MiB/min"),
        ]
        for rule, changes, figure in cases:
            with self.subTest(rule=rule, changes=changes):
                lesson = Lesson()
                for name, value in changes.items():
                    setattr(lesson, name, value)
                code, rules = self.verdict(lesson)
                self.assertEqual(code, 1, rules)
                self.assertTrue(rules[rule].startswith("FAIL"), rules[rule])
                self.assertIn(figure, rules[rule])
                failed = [name for name, v in rules.items() if v.startswith("FAIL")]
                self.assertEqual(failed, [rule], rules)

    def test_the_committed_page_shown_during_a_fault_is_no_turn_out_of_order(self):
        # During the freeze the student's class shows the page before (the
        # teacher's live turn not yet committed), then the teacher's again.
        lesson = Lesson()
        lesson.student_back = (33, 40)
        code, rules = self.verdict(lesson)
        self.assertEqual(code, 0, rules)
        self.assertIn("4 pages shown in turn", rules["delivered"])

    def test_the_pictures_two_minute_cycle_is_no_growth(self):
        # Minutes 10 to 13 of a lesson that holds level but for a 6 MiB
        # picture every other minute: a plain line through them leans by
        # about 1.2 MiB a minute with the cycle's phase.
        cases = [(0, "0.00 MiB/min", 0), (512, "0.50 MiB/min", 0), (1536, "1.50 MiB/min", 1)]
        for growth, figure, code in cases:
            with self.subTest(growth=growth):
                lesson = Lesson()
                lesson.picture_kib = 6 * 1024
                lesson.rss_growth_kib = growth
                got, rules = self.verdict(lesson)
                self.assertEqual(got, code, rules)
                self.assertIn(f"growth after minute 10 {figure}", rules["memory"])

    def test_a_runner_that_failed_fails_the_class(self):
        code, rules = self.verdict(Lesson(), status=1)
        self.assertEqual(code, 1)
        self.assertTrue(rules["class"].startswith("FAIL runner status 1"), rules["class"])


# The picture runs on the system's Python, which holds the matplotlib
# scripts/setup installs (as scripts/soak runs it).
SYSTEM_PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable

SPANS = """
import importlib.machinery, json, sys, types
loader = importlib.machinery.SourceFileLoader("lesson_picture", sys.argv[1])
picture = types.ModuleType(loader.name)
loader.exec_module(picture)
class Told:
    def __init__(self, at, text):
        self.at, self.text = at, text
    def told(self):
        return self.text
    def shows_trouble(self):
        return bool(self.text)
texts = json.loads(sys.argv[2])
print(json.dumps(picture.told_spans([Told(at, text) for at, text in enumerate(texts)])))
"""


class PictureTest(unittest.TestCase):
    def setUp(self):
        if subprocess.run([SYSTEM_PYTHON, "-c", "import matplotlib"], capture_output=True).returncode != 0:
            self.skipTest(f"{SYSTEM_PYTHON} has no matplotlib (scripts/setup installs it)")

    def test_each_run_of_one_text_is_one_band(self):
        cases = [
            (["甲", "甲", "", "甲", "乙", "乙"], [[0, 1, "甲"], [3, 3, "甲"], [4, 5, "乙"]]),
            (["", ""], []),
            (["甲"], [[0, 0, "甲"]]),
        ]
        for texts, spans in cases:
            with self.subTest(texts=texts):
                result = subprocess.run([SYSTEM_PYTHON, "-c", SPANS, str(ROOT / "scripts" / "lesson-picture"),
                                         json.dumps(texts)], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout), spans)

    def test_the_picture_of_a_lesson_with_a_stray_notice_is_written(self):
        lesson = Lesson()
        lesson.stray_notice_at = START + 90_000
        folder = Path(tempfile.mkdtemp())
        lesson.write(folder)
        png = folder / "lesson.png"
        result = subprocess.run([SYSTEM_PYTHON, str(ROOT / "scripts" / "lesson-picture"), str(folder), str(png)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(png.read_bytes().startswith(b"\x89PNG"))


if __name__ == "__main__":
    unittest.main()
