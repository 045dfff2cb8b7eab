#!/usr/bin/env python3
"""scripts/memory-gate: a test starts when the memory free now holds its
claim and what the tests let through before it still have to take, and
waits while it does not.

Each case runs the gate with a memory file of its own (QURO_MEMINFO) and a
ledger folder of its own; the gated command writes its pid to a pipe, so
each wait is for that line or the gate's one line that it waits."""

import os
import selectors
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

GATE = Path(__file__).resolve().parent.parent / "memory-gate"
MB = 1024  # kB


class Gate:
    def __init__(self, work: Path, claim_slots: int | None, free_mb: int):
        self.work = work
        self.ledger = work / "ledger"
        self.meminfo = work / "meminfo"
        self.set_free(free_mb)
        self.claim_slots = claim_slots

    def set_free(self, free_mb: int) -> None:
        # Replaced whole, as the kernel's file never reads half-written.
        part = self.meminfo.with_suffix(".new")
        part.write_text(f"MemTotal:       {64 * 1024 * MB} kB\nMemAvailable:   {free_mb * MB} kB\n")
        part.replace(self.meminfo)

    def start(self, *, ledger: bool = True) -> tuple[subprocess.Popen, int]:
        """The gate running a command that writes its pid to a pipe, then
        waits for its standard input to close; and the pipe's read end."""
        read_end, write_end = os.pipe()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("CTEST_RESOURCE", "QURO_MEMORY"))}
        env["QURO_MEMINFO"] = str(self.meminfo)
        if ledger:
            env["QURO_MEMORY_LEDGER"] = str(self.ledger)
        if self.claim_slots is not None:
            env["CTEST_RESOURCE_GROUP_COUNT"] = "1"
            env["CTEST_RESOURCE_GROUP_0"] = "cpu,memory"
            env["CTEST_RESOURCE_GROUP_0_MEMORY"] = f"id:ram,slots:{self.claim_slots}"
        command = ["bash", "-c", f"echo $$ >&{write_end}; exec cat >/dev/null"]
        process = subprocess.Popen([str(GATE), *command], env=env, stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                   pass_fds=(write_end,), text=True)
        os.close(write_end)
        return process, read_end


def read_line(fd: int) -> str:
    """One line from `fd`, blocking until it is written (empty at its end)."""
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(fd, 1)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


def first_word(process: subprocess.Popen, pipe: int) -> tuple[str, str]:
    """Whichever comes first: the command's pid on the pipe ("ran") or the
    gate's line that it waits ("waits"), with the line."""
    chosen = selectors.DefaultSelector()
    chosen.register(pipe, selectors.EVENT_READ, "ran")
    chosen.register(process.stderr, selectors.EVENT_READ, "waits")
    key = chosen.select()[0][0]
    chosen.close()
    if key.data == "ran":
        return "ran", read_line(pipe)
    return "waits", process.stderr.readline()


def end(process: subprocess.Popen) -> None:
    process.stdin.close()
    process.wait()
    process.stderr.close()


class MemoryGateTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_runs_at_once_where_it_has_nothing_to_count(self):
        # (claim in slots, ledger given, free MB): no claim, a zero claim, no
        # ledger; each with far too little memory free to hold anything.
        for slots, ledger in ((None, True), (0, True), (20, False)):
            with self.subTest(slots=slots, ledger=ledger):
                gate = Gate(self.work, slots, free_mb=1)
                process, pipe = gate.start(ledger=ledger)
                self.assertEqual(first_word(process, pipe), ("ran", str(process.pid)))
                os.close(pipe)
                end(process)
                self.assertEqual(process.returncode, 0)
                self.assertFalse(any(gate.ledger.glob("[0-9]*")))

    def test_a_claim_that_fits_runs_as_the_gates_own_process_and_is_listed(self):
        gate = Gate(self.work, 20, free_mb=2500)
        process, pipe = gate.start()
        # exec: the command is the gate's process, so the ledger names it.
        self.assertEqual(first_word(process, pipe), ("ran", str(process.pid)))
        self.assertEqual((gate.ledger / str(process.pid)).read_text().strip(), str(20 * 100 * MB))
        os.close(pipe)
        end(process)
        self.assertEqual(process.returncode, 0)

    def test_waits_until_the_memory_free_now_holds_the_claim(self):
        gate = Gate(self.work, 20, free_mb=1500)
        process, pipe = gate.start()
        word, told = first_word(process, pipe)
        self.assertEqual(word, "waits")
        self.assertIn("memory-gate: waiting for 2000 MB: 1500 MB free", told)
        self.assertFalse((gate.ledger / str(process.pid)).exists())
        gate.set_free(2100)
        self.assertEqual(read_line(pipe), str(process.pid))
        os.close(pipe)
        end(process)
        self.assertEqual(process.returncode, 0)

    def test_counts_what_a_running_test_has_still_to_take_until_it_ends(self):
        gate = Gate(self.work, 20, free_mb=3000)
        first, first_pipe = gate.start()
        self.assertEqual(first_word(first, first_pipe), ("ran", str(first.pid)))
        # The first holds a few MB of its 2000: 3000 free is not enough for
        # a second claim of 2000 beside what the first will take.
        second, second_pipe = gate.start()
        word, told = first_word(second, second_pipe)
        self.assertEqual(word, "waits")
        self.assertIn("MB promised to running tests", told)
        end(first)
        os.close(first_pipe)
        self.assertEqual(read_line(second_pipe), str(second.pid))
        self.assertFalse((gate.ledger / str(first.pid)).exists())
        os.close(second_pipe)
        end(second)

    def test_a_running_test_that_holds_its_claim_already_counts_no_more(self):
        # The listed test is a process of ours whose resident memory is more
        # than its claim: the free memory already shows it. Counted whole,
        # the claim would leave 1950 MB for the next 2000.
        holder = subprocess.Popen([sys.executable, "-c", "import sys; b = bytearray(200 * 1024 * 1024); "
                                   "b[::4096] = b'x' * len(b[::4096]); print('ok', flush=True); sys.stdin.read()"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(holder.stdout.readline().strip(), "ok")
        gate = Gate(self.work, 20, free_mb=2100)
        gate.ledger.mkdir()
        (gate.ledger / str(holder.pid)).write_text(f"{150 * MB}\n")
        process, pipe = gate.start()
        self.assertEqual(first_word(process, pipe), ("ran", str(process.pid)))
        os.close(pipe)
        end(process)
        holder.stdin.close()
        holder.wait()

    def test_a_listed_test_that_is_gone_counts_for_nothing(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        gate = Gate(self.work, 20, free_mb=2100)
        gate.ledger.mkdir()
        (gate.ledger / str(gone.pid)).write_text(f"{100000 * MB}\n")
        process, pipe = gate.start()
        self.assertEqual(first_word(process, pipe), ("ran", str(process.pid)))
        self.assertFalse((gate.ledger / str(gone.pid)).exists())
        os.close(pipe)
        end(process)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main()
