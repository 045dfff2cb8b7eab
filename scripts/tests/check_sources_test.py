#!/usr/bin/env python3
"""Tests scripts/check-sources: which sources its unity batch may lend
something to (those are compiled alone), its memory of passed sources (it
checks a source again when anything that decides its compile changed), and
that an empty list of sources fails."""

import json
import os
import sys
import tempfile
import types
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
# Loading the script would leave its compiled form beside it, in the tree.
sys.dont_write_bytecode = True


def load_check():
    # The script has no .py name, so it is run into a module of its own.
    path = ROOT / "scripts" / "check-sources"
    module = types.ModuleType("check_sources")
    module.__file__ = str(path)
    sys.modules["check_sources"] = module
    exec(compile(path.read_text(encoding="utf-8"), str(path), "exec"), module.__dict__)
    return module


def fake_compiler(folder: Path, name: str, version: str, built_in: Path) -> str:
    """A compiler that answers -v as GCC does and searches BUILT_IN."""
    path = folder / name
    path.write_text("#!/bin/sh\n"
                    f"echo 'gcc version {version}' >&2\n"
                    "echo '#include <...> search starts here:' >&2\n"
                    f"echo ' {built_in}' >&2\n"
                    "echo 'End of search list.' >&2\n")
    path.chmod(0o755)
    return str(path)


class RememberedTest(unittest.TestCase):
    def setUp(self):
        self.check = load_check()
        self.work = Path(tempfile.mkdtemp())
        self.check.CACHE = self.work / "cache"
        self.system = self.work / "system"
        (self.system / "gtk").mkdir(parents=True)
        (self.system / "gtk" / "gtk.h").write_text("")
        self.tree = self.work / "tree"
        (self.tree / "src" / "kit").mkdir(parents=True)
        (self.tree / "local").mkdir()
        self.header = self.tree / "src" / "kit" / "json.h"
        self.header.write_text("int json;\n")
        self.source = self.tree / "src" / "app.cpp"
        self.source.write_text('#include "kit/json.h"\n')
        self.compiler = fake_compiler(self.work, "g++", "12.2.0", self.system)
        self.command = [self.compiler, f"-I{self.tree}/local", "-isystem", str(self.tree / "src"),
                        str(self.source), "-fsyntax-only"]
        self.remembered = self.check.Remembered(self.work / "build")

    def state(self):
        """The key and search path a run works out for the source now; the
        compiler and the folders are asked afresh, as by a new run."""
        self.check.headers_under.cache_clear()
        self.check.compiler_identity.cache_clear()
        return (self.remembered.key(str(self.source), self.command),
                self.remembered.search_path(self.command, str(self.tree), str(self.source)))

    def pass_once(self):
        key, search_path = self.state()
        dependencies = self.work / "app.d"
        dependencies.write_text(f"app.o: {self.source} \\\n {self.header}\n")
        self.remembered.remember(key, search_path, dependencies, str(self.tree))
        self.remembered.hashes.clear()

    def passed_before(self):
        self.remembered.hashes.clear()
        return self.remembered.passed_before(*self.state())

    def test_search_folders_in_every_form(self):
        folders = self.check.search_folders(
            [self.compiler, "-Ia", "-I", "b", "-isystem", "c", "-iquote", "d", "-idirafter", "e", "x.cpp"],
            str(self.tree), str(self.source))
        self.assertEqual(folders, [str(self.tree / "src")] + [str(self.tree / f) for f in "abcde"]
                         + [str(self.system)])

    def test_unchanged_source_is_remembered(self):
        self.pass_once()
        self.assertTrue(self.passed_before())

    def test_changes_that_decide_the_compile(self):
        cases = [
            ("a file it read changed", lambda: self.header.write_text("long json;\n")),
            # Found first from now on, though no file it read changed.
            ("a header now shadows it earlier on the path",
             lambda: ((self.tree / "local" / "kit").mkdir(), (self.tree / "local" / "kit" / "json.h").write_text(""))),
            ("a header came into the compiler's own folders",
             lambda: (self.system / "gtk" / "gtkx.h").write_text("")),
            # The same command, once the package brought another release.
            ("another compiler version", lambda: fake_compiler(self.work, "g++", "12.3.0", self.system)),
        ]
        for name, change in cases:
            with self.subTest(name):
                self.setUp()
                self.pass_once()
                change()
                self.assertFalse(self.passed_before())

    def test_record_of_the_earlier_format_is_checked_again(self):
        key, search_path = self.state()
        key.parent.mkdir(parents=True, exist_ok=True)
        key.write_text(json.dumps({str(self.source): self.remembered.content(str(self.source))}))
        self.assertFalse(self.remembered.passed_before(key, search_path))


class LentTest(unittest.TestCase):
    """A source whose batch puts a header in front of it that it does not
    include itself is compiled alone when it uses a name found only there."""

    def setUp(self):
        self.check = load_check()
        self.work = Path(tempfile.mkdtemp())

    def put(self, name: str, text: str) -> str:
        path = self.work / name
        path.write_text(text)
        return str(path)

    def hidden(self, source_text: str, own_text: str, front_text: str) -> list[str]:
        source = self.put("source.cpp", source_text)
        own = self.put("own.h", own_text)
        front = self.put("front.h", front_text)
        neighbour = self.put("neighbour.cpp", '#include "front.h"\n')
        where: dict[str, set[str]] = {}
        declares: dict[str, set[str]] = {}
        for path in (source, own, front, neighbour):
            for name in self.check.names_in(path):
                where.setdefault(name, set()).add(path)
            for name in self.check.declared_names(path):
                declares.setdefault(name, set()).add(path)
        return self.check.hidden_names(source, {source, own}, {neighbour, front}, where, declares)

    def test_what_the_batch_may_lend(self):
        algorithm = "namespace std { template <class I> void sort(I, I); }\n#define EXPECT_EQ(a, b)\n"
        cases = [
            ("a qualified name found only in front", "void f(int* p) { std::sort(p, p); }", "", algorithm,
             ["sort"]),
            ("a macro found only in front", "void f() { EXPECT_EQ(1, 1); }", "", algorithm, ["EXPECT_EQ"]),
            ("the source's own header has it", "void f(int* p) { std::sort(p, p); }", algorithm, algorithm, []),
            # A local variable is named like anything in any header.
            ("a plain lower-case name", "void f() { int rows = 0; (void)rows; }", "", "int rows;", []),
            ("a name in a comment or a string", '// std::sort\nconst char* s = "EXPECT_EQ";', "", algorithm, []),
            # A helper the neighbour source defines in front of it.
            ("a neighbour's helper", "int g() { return make_rows(); }", "", "int make_rows();", ["make_rows"]),
            ("a neighbour's constant in a comparison", "bool f(int n) { return n > kLimit; }", "",
             "constexpr int kLimit = 3;", ["kLimit"]),
            ("a neighbour's type beside a name the source declares", "void f() { Step step_{}; (void)step_; }",
             "", "struct Step {}; int step_;", ["Step"]),
            # What the source declares itself is its own, whoever else names it.
            ("a table's row type of its own", "struct Case { int a; };\nconst Case kCases[] = {{1}};", "",
             "struct Case { int b; };\nint kCases;", []),
            ("a member after a template's type", "struct F { std::optional<int> tenant_; };", "",
             "int tenant_;", []),
            ("a reference parameter after a template's type",
             "void f(toolkit::Context<int>& in_board) { (void)in_board; }", "", "int in_board;", []),
            ("a test's own name", "TEST(Suite, GoldenBytes) {}", "", "int GoldenBytes;", []),
            ("a keyword", "Task f() { co_return; }", "struct Task {};", "int co_return;", []),
            # <tuple> declares std::array ahead.
            ("a standard type its own headers only declare ahead",
             "std::array<int, 2> kRows{};", "namespace std { template <class T, int N> struct array; }",
             "namespace std { template <class T, int N> struct array {}; }",
             ["array"]),
            ("a standard type its own header defines", "std::array<int, 2> kRows{};",
             "namespace std { template <class T, int N> struct array {}; }",
             "namespace std { template <class T, int N> struct array {}; }", []),
            ("the words of a raw string", 'const char* s = R"x(EXPECT_EQ(1, 1))x";', "", algorithm, []),
        ]
        for name, source, own, front, expected in cases:
            with self.subTest(name):
                self.check.names_in.cache_clear()
                self.check.telling_names.cache_clear()
                self.check.declared_names.cache_clear()
                self.check.standard_names.cache_clear()
                self.assertEqual(self.hidden(source, own, front), expected)

    def test_batches_read_from_the_unity_files(self):
        unit = self.work / "unity_0_cxx.cxx"
        unit.write_text('/* generated by CMake */\n\n#include "/t/a.cpp"\n\n#include "/t/b.cpp"\n\n'
                        '#include "/t/c.cpp"\n')
        commands = self.work / "compile_commands.json"
        commands.write_text(json.dumps([{"directory": str(self.work), "file": str(unit), "command": "c++ -c x"},
                                        {"directory": str(self.work), "file": "/t/alone.cpp", "command": "c++"}]))
        self.assertEqual(self.check.batches(commands),
                         {"/t/a.cpp": [], "/t/b.cpp": ["/t/a.cpp"], "/t/c.cpp": ["/t/a.cpp", "/t/b.cpp"]})


class EmptyListTest(unittest.TestCase):
    def test_no_sources_fails(self):
        check = load_check()
        folder = Path(tempfile.mkdtemp())
        check.configure = lambda f: (f / "compile_commands.json").write_text("[]")
        check.CACHE = folder / "cache"
        arguments = sys.argv
        sys.argv = ["check-sources", str(folder)]
        try:
            with open(os.devnull, "w") as quiet:
                errors, sys.stderr = sys.stderr, quiet
                try:
                    status = check.main()
                finally:
                    sys.stderr = errors
        finally:
            sys.argv = arguments
        self.assertEqual(status, 1)


if __name__ == "__main__":
    unittest.main()
