#!/usr/bin/env python3
"""Tests scripts/run beside a run of its own that is still going: a second
plain scripts/run says what runs and leaves it alone (its service, its state
and its database), scripts/run --second joins it, and a service that died
under it is started again. The run works in a copy of the scripts with a
build folder of stand-ins: the service prints its address and waits, the
program waits for its standard input to close; cmake and the setup do
nothing, and no private network is made."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent

SERVICE = """#!/usr/bin/env bash
# Stands in for the test service: notes its flags, makes the database files
# --state names, announces itself and waits to be stopped.
echo "service $$ $*" >>"$FAKE_LOG"
port=43210
while [[ $# -gt 0 ]]; do
  case $1 in
    --state) touch "$2" "$2-wal" "$2-shm"; mkdir -p "$2.files"; shift ;;
    --port) port=$2; shift ;;
  esac
  shift
done
echo "QURO_TEST_SERVICE http://127.0.0.1:$port/"
exec sleep 600
"""

PROGRAM = """#!/usr/bin/env bash
# Stands in for the program: notes where it was pointed and runs until its
# standard input closes.
echo "program $$ $KELU_CLASSROOM_URL $*" >>"$FAKE_LOG"
cat >/dev/null
"""

CMAKE = """#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_LOG"
# A build the test holds: it ends once the hold file is gone.
if [[ $1 == --build && -n ${FAKE_HOLD:-} ]]; then
  while [[ -e $FAKE_HOLD ]]; do sleep 0.05; done
fi
exit 0
"""


def write(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(0o755)


def alive(pid: int) -> bool:
    try:
        status = Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return False
    return not any(line.startswith("State:") and "Z" in line.split()[1] for line in status.splitlines())


class RunBesideARun(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp())
        tree = self.work / "tree"
        for name in ("run", "common.sh"):
            write(tree / "scripts" / name, (ROOT / "scripts" / name).read_text())
        write(tree / "scripts" / "setup", "#!/bin/sh\nexit 0\n")
        write(tree / "scripts" / "private-network", "#!/bin/sh\nexit 1\n")
        build = tree / "build-release"
        write(build / "tools" / "test-service" / "quro-test-service", SERVICE)
        write(build / "desktop" / "quroclass", PROGRAM)
        write(self.work / "bin" / "cmake", CMAKE)
        self.run_script = tree / "scripts" / "run"
        self.mine = build / f"run-{os.getuid()}"
        self.log = self.work / "log"
        self.log.touch()
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("KELU_", "QURO_RUN", "QURO_TEST_SERVICE"))}
        self.env.update(PATH=f"{self.work / 'bin'}:{os.environ['PATH']}", FAKE_LOG=str(self.log),
                        XDG_RUNTIME_DIR=str(self.work / "runtime"), HOME=str(self.work))
        self.started: list[subprocess.Popen] = []

    def tearDown(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait()
            for stream in (process.stdin, process.stderr):
                if not stream.closed:
                    stream.close()
        for line in self.lines("service") + self.lines("program"):
            try:
                os.kill(int(line[1]), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        shutil.rmtree(self.work, ignore_errors=True)

    def lines(self, kind: str) -> list[list[str]]:
        return [line.split() for line in self.log.read_text().splitlines() if line.startswith(kind + " ")]

    def wait_for(self, what: str, done) -> None:
        limit = time.monotonic() + 120
        while not done():
            self.assertLess(time.monotonic(), limit, f"no {what}; log:\n{self.log.read_text()}")
            time.sleep(0.02)

    def start(self, *arguments: str, **extra: str) -> subprocess.Popen:
        process = subprocess.Popen([str(self.run_script), *arguments], env={**self.env, **extra},
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        self.started.append(process)
        return process

    def run_once(self, *arguments: str, **extra: str) -> subprocess.CompletedProcess:
        return subprocess.run([str(self.run_script), *arguments], env={**self.env, **extra},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)

    def kept_files(self) -> dict[str, bool]:
        names = ["run-state", "run-service.sqlite", "run-service.sqlite-wal", "run-service.sqlite-shm",
                 "run-service.sqlite.files"]
        return {name: (self.mine / name).exists() for name in names}

    def first_run(self) -> subprocess.Popen:
        first = self.start()
        self.wait_for("first program", lambda: len(self.lines("program")) == 1)
        self.assertTrue(all(self.kept_files().values()), self.kept_files())
        return first

    def test_a_second_plain_run_says_what_runs_and_leaves_it_alone(self):
        first = self.first_run()
        service = int(self.lines("service")[0][1])
        state = (self.mine / "run-state").read_text()
        rows = [
            ("a plain run", {}),
            ("a run against another service", {"KELU_CLASSROOM_URL": "http://127.0.0.1:9/"}),
        ]
        for name, extra in rows:
            with self.subTest(name):
                second = self.run_once(**extra)
                self.assertNotEqual(second.returncode, 0)
                self.assertIn("already running", second.stderr)
                self.assertIn(f"pid {first.pid}", second.stderr)
                self.assertIn(f"pid {service}", second.stderr)
                self.assertIn("http://127.0.0.1:43210/", second.stderr)
                self.assertEqual((len(self.lines("service")), len(self.lines("program"))), (1, 1))
                self.assertTrue(all(self.kept_files().values()), self.kept_files())
                self.assertEqual((self.mine / "run-state").read_text(), state)
                self.assertTrue(alive(first.pid) and alive(service))

        # The second program still finds the first's service.
        joined = self.run_once("--second")
        self.assertEqual(joined.returncode, 0, joined.stderr)
        self.assertEqual(self.lines("program")[-1][2], "http://127.0.0.1:43210/")

        # The first's end removes what it kept and stops its service.
        first.stdin.close()
        self.assertEqual(first.wait(timeout=120), 0, first.stderr.read())
        self.assertFalse(any(self.kept_files().values()), self.kept_files())
        self.wait_for("the service's end", lambda: not alive(service))
        # And the next run is free to start.
        again = self.start()
        self.wait_for("a new program", lambda: len(self.lines("program")) == 3)
        again.stdin.close()
        self.assertEqual(again.wait(timeout=120), 0, again.stderr.read())

    def test_a_run_still_starting_is_left_alone(self):
        hold = self.work / "hold"
        hold.touch()
        first = self.start(FAKE_HOLD=str(hold))
        self.wait_for("the first build", lambda: any(line[1] == "--build" for line in self.lines("cmake")))
        second = self.run_once()
        self.assertNotEqual(second.returncode, 0)
        self.assertIn(f"scripts/run (pid {first.pid}) is still starting", second.stderr)
        self.assertEqual(sum(line[1] == "--build" for line in self.lines("cmake")), 1)
        hold.unlink()
        self.wait_for("first program", lambda: len(self.lines("program")) == 1)
        self.assertEqual(len(self.lines("service")), 1)
        first.stdin.close()
        self.assertEqual(first.wait(timeout=120), 0, first.stderr.read())

    def test_a_dead_service_is_started_again_and_that_run_is_left_alone_too(self):
        first = self.first_run()
        os.kill(int(self.lines("service")[0][1]), signal.SIGKILL)
        self.wait_for("the service's end", lambda: not alive(int(self.lines("service")[0][1])))
        restart = self.start()
        self.wait_for("the service again", lambda: len(self.lines("service")) == 2)
        again = self.lines("service")[1]
        self.assertEqual(again[2:4], ["--port", "43210"])
        self.assertIn("--state", again)
        self.assertTrue(all(self.kept_files().values()), self.kept_files())
        self.wait_for("the state's new service",
                      lambda: f"service={again[1]}" in (self.mine / "run-state").read_text())

        third = self.run_once()
        self.assertNotEqual(third.returncode, 0)
        self.assertIn(f"pid {again[1]}", third.stderr)
        self.assertEqual(len(self.lines("service")), 2)

        # The program's end ends both runs and the service.
        first.stdin.close()
        self.assertEqual(first.wait(timeout=120), 0, first.stderr.read())
        self.assertEqual(restart.wait(timeout=120), 0, restart.stderr.read())
        self.wait_for("the service's end", lambda: not alive(int(again[1])))


if __name__ == "__main__":
    unittest.main()
