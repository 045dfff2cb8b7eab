#!/usr/bin/env python3
"""Every CTest row of a build folder runs with a home of its own:

    test_homes_test.py BUILD [HOMES]

HOME and the XDG folders of each row (as `ctest --show-only=json-v1` lists
it, the suites' rows included once their programs are built) lie in
HOMES/<row> (by default BUILD/test-homes), no two rows share a home, and none is the user's
own. A row added in a folder that never gives its tests their homes, or
one whose own environment puts HOME back, would write the user's settings,
logs and caches.
"""

import json
import os
import pwd
import subprocess
import sys
from pathlib import Path

FOLDERS = ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR")


def environment(test: dict) -> dict[str, str]:
    """The row's environment as the row sees it: later entries win."""
    seen: dict[str, str] = {}
    for item in test.get("properties", []):
        if item.get("name") != "ENVIRONMENT":
            continue
        for entry in item.get("value", []):
            name, _, value = entry.partition("=")
            seen[name] = value
    return seen


def problems(tests: list[dict], homes: Path, user_home: Path) -> list[str]:
    found = []
    owner: dict[str, str] = {}
    for test in tests:
        name = test["name"]
        # A program not built yet stands as one placeholder row that fails
        # when run; its suites are judged once they are listed.
        if name.endswith(".NOT_BUILT"):
            continue
        env = environment(test)
        home = env.get("HOME")
        if not home:
            found.append(f"{name}: no HOME of its own")
            continue
        home_path = Path(home)
        if home_path.resolve() == user_home.resolve():
            found.append(f"{name}: HOME is the user's own ({home})")
            continue
        if home_path.parent != homes:
            found.append(f"{name}: HOME {home} is not in {homes}")
        if home in owner:
            found.append(f"{name}: shares its HOME with {owner[home]}")
        owner.setdefault(home, name)
        for folder in FOLDERS:
            value = env.get(folder)
            if not value:
                found.append(f"{name}: no {folder} of its own")
            elif home_path not in Path(value).parents:
                found.append(f"{name}: {folder} {value} is outside its HOME {home}")
    return found


def main() -> int:
    build = Path(sys.argv[1]).resolve()
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True)
    if listing.returncode != 0:
        print(f"ctest could not list the rows of {build}: {listing.stderr}", file=sys.stderr)
        return 1
    tests = json.loads(listing.stdout).get("tests", [])
    if not tests:
        print(f"{build} lists no rows", file=sys.stderr)
        return 1
    homes = Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else build / "test-homes"
    found = problems(tests, homes, Path(pwd.getpwuid(os.getuid()).pw_dir))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} row(s) could reach the user's own folders", file=sys.stderr)
        return 1
    print(f"test homes: {len(tests)} rows, each in a home of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
