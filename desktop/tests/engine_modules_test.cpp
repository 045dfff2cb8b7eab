// The engines kept out of the program's start: the module loader (where a
// module is looked for, what a missing or unfit one reports), the engines
// that programs linking their objects use, and the program itself, which
// must not load the engines' libraries before it needs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "native/module.h"
#include "native/web/engine.h"
#include "pdf/engine.h"

namespace {

namespace fs = std::filesystem;

struct Table {
  std::uint32_t marker;
  std::uint32_t (*twice)(std::uint32_t);
};

TEST(EngineModules, ModuleIsLookedForBesideTheExecutableWhateverTheWorkingFolder) {
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  const fs::path before = fs::current_path();
  for (const fs::path& folder : {before, fs::temp_directory_path(), fs::path("/")}) {
    fs::current_path(folder);
    const auto path = kelu::module_path("quroclass-web.so");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, executable.parent_path() / "quroclass-web.so") << folder;
  }
  fs::current_path(before);
}

TEST(EngineModules, ModuleThatLoadsGivesItsTable) {
  const auto table = kelu::load_module(DESKTOP_TEST_MODULE, "quro_test_engine", "测试组件");
  ASSERT_TRUE(table.has_value()) << table.error();
  const auto* loaded = static_cast<const Table*>(*table);
  EXPECT_EQ(loaded->marker, 0x51524f43u);
  EXPECT_EQ(loaded->twice(21), 42u);
  // A second load is the same module.
  const auto again = kelu::load_module(DESKTOP_TEST_MODULE, "quro_test_engine", "测试组件");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *table);
}

TEST(EngineModules, UnfitModulesAreRefusedInChinese) {
  const fs::path missing = fs::temp_directory_path() / ("no-such-module-" + std::to_string(::getpid()) + ".so");
  const fs::path not_a_module = fs::temp_directory_path() / ("not-a-module-" + std::to_string(::getpid()) + ".so");
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(not_a_module.c_str(), "w"), &std::fclose);
    ASSERT_NE(file, nullptr);
    std::fputs("not a shared object", file.get());
  }
  struct Case {
    const char* name;
    fs::path path;
    const char* entry;
    std::string expected_start;
    std::string also_named;
  };
  const std::array<Case, 4> cases{{
      {"missing file", missing, "quro_test_engine", "测试组件无法加载（" + missing.string() + "）：", missing.filename()},
      {"not a shared object", not_a_module, "quro_test_engine", "测试组件无法加载（" + not_a_module.string() + "）：", ""},
      {"no such entry", DESKTOP_TEST_MODULE, "quro_absent_engine", "测试组件不完整（", "缺少入口 quro_absent_engine"},
      {"entry gives no table", DESKTOP_TEST_MODULE, "quro_test_empty_engine", "测试组件不完整（", "缺少入口 quro_test_empty_engine"},
  }};
  for (const auto& c : cases) {
    const auto table = kelu::load_module(c.path, c.entry, "测试组件");
    ASSERT_FALSE(table.has_value()) << c.name;
    EXPECT_TRUE(table.error().starts_with(c.expected_start)) << c.name << ": " << table.error();
    EXPECT_NE(table.error().find(c.also_named), std::string::npos) << c.name << ": " << table.error();
  }
  fs::remove(not_a_module);
}

// Programs that link the engines' objects (this one) use them as linked,
// never a module from beside the executable.
TEST(EngineModules, LinkedEnginesAreUsedDirectly) {
  const auto web = kelu::web::engine();
  ASSERT_TRUE(web.has_value()) << web.error();
  EXPECT_EQ(*web, quro_web_engine());
  const auto pdf = pdf::backend::engine();
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_EQ(*pdf, quro_pdf_engine());
}

// What the program needs its engines for comes with the modules beside it;
// their libraries are not among those it loads at its start.
TEST(EngineModules, ProgramLeavesTheEnginesLibrariesToTheModules) {
  const fs::path program = QURO_PROGRAM;
  for (const char* module : {"quroclass-web.so", "quroclass-pdf.so"}) {
    EXPECT_TRUE(fs::is_regular_file(program.parent_path() / module)) << module;
  }
  const std::string command = "readelf -d '" + program.string() + "'";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  ASSERT_NE(pipe, nullptr);
  std::string needed;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    const std::string text = line.data();
    if (text.find("(NEEDED)") != std::string::npos) needed += text;
  }
  ASSERT_NE(needed.find("libgtk-3.so"), std::string::npos) << needed;
  // A sanitizer build links the engines into the program (see
  // desktop/CMakeLists.txt); every other build leaves them to the modules.
  for (const char* library : {"libwebkit2gtk", "libjavascriptcoregtk", "libsoup", "libpoppler"}) {
    if (QURO_PROGRAM_LINKS_ENGINES) {
      EXPECT_NE(needed.find(library), std::string::npos) << library << " is not linked:\n" << needed;
    } else {
      EXPECT_EQ(needed.find(library), std::string::npos) << library << " is loaded at the start:\n" << needed;
    }
  }
}

}  // namespace
