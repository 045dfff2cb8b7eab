#!/usr/bin/env python3
"""Time from the end of a media-only cut to the first new remote picture and
sound, beside the time the stall notice took to show, on both sides of a
class of two programs.

Runs the check row desktop.Check.NetMediaCut of a build folder (its network
of test hosts, the service and its Janus, a teacher and a student) with the
student's media alone dropped for 10 s and for 45 s (its HTTP and the event
relay going on), over the plain bridge and over a link of 80 +- 20 ms each
way with 3 % loss, and prints one row per run and side. The figures are the
check's own lines (MEDIA_STALL_TOLD, MEDIA_STALL_BACK), in milliseconds.

    bench/media_cut_recovery.py [--build build-test] [--rounds 1] [--cuts 10,45]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time


def row_command(build):
    shown = subprocess.run(["ctest", "--show-only=json-v1", "-R", "^desktop.Check.NetMediaCut$"], cwd=build,
                           check=True, capture_output=True, text=True).stdout
    tests = json.loads(shown)["tests"]
    if not tests:
        sys.exit("no desktop.Check.NetMediaCut in " + build)
    test = tests[0]
    environment = {}
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            for entry in prop["value"]:
                key, _, value = entry.partition("=")
                environment[key] = value
    return test["command"], environment


def variant(command, cut, link):
    words = list(command)
    at = words.index("--media-cut")
    words[at + 1] = "student:%d" % cut
    if link:
        words[words.index("--hosts") + 1:words.index("--hosts") + 1] = ["--link", link]
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--cuts", default="10,45")
    arguments = parser.parse_args()
    command, environment = row_command(arguments.build)
    env = dict(os.environ)
    env.update(environment)
    links = [("bridge", None), ("80+-20ms 3%", "student:80+20:3")]
    print("%-12s %-6s %-8s %8s %10s %9s %10s %s" % ("link", "cut_s", "side", "told_ms", "picture_ms", "sound_ms",
                                                   "cleared_ms", "row"))
    for cut in [int(c) for c in arguments.cuts.split(",")]:
        for name, link in links:
            for _ in range(arguments.rounds):
                started = time.monotonic()
                run = subprocess.run(variant(command, cut, link), cwd=arguments.build, env=env, capture_output=True,
                                     text=True)
                took = time.monotonic() - started
                told, back = {}, {}
                for line in (run.stdout + run.stderr).splitlines():
                    found = re.match(r"ROLE_LINE (\w+) MEDIA_STALL_TOLD after_ms=(\d+)", line)
                    if found:
                        told[found.group(1)] = found.group(2)
                    found = re.match(r"ROLE_LINE (\w+) MEDIA_STALL_BACK pictures_ms=(\d+) sound_ms=(\d+) cleared_ms=(\d+)",
                                     line)
                    if found:
                        back[found.group(1)] = found.groups()[1:]
                verdict = "pass" if run.returncode == 0 else "FAIL"
                for side in ("teacher", "student"):
                    picture, sound, cleared = back.get(side, ("-", "-", "-"))
                    print("%-12s %-6d %-8s %8s %10s %9s %10s %s %.0fs" % (name, cut, side, told.get(side, "-"), picture,
                                                                        sound, cleared, verdict, took))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
