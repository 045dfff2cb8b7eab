#include "kit/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testkit/environment.h"

namespace {

using quro_test::mode_of;

namespace fs = std::filesystem;
using quro_core::kit::make_private_folder;
using quro_core::kit::read_regular_file;
using quro_core::kit::save_atomic;

TEST(Files, SaveReplacesAtomicallyWithPrivateModeAndNoLeftovers) {
  quro_test::TempDir dir;
  const fs::path folder = dir / "a/b/login";
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);

  const fs::path file = folder / "x.json";
  ASSERT_TRUE(save_atomic(file, "first"));
  ASSERT_TRUE(save_atomic(file, "second, longer"));
  EXPECT_EQ(quro_test::read_file(file), "second, longer");
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(save_atomic(folder / "public", "p", 0644));
  EXPECT_EQ(mode_of(folder / "public"), 0644u);
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2) << "no temporary file may stay behind";
}

TEST(Files, ExistingFolderModeIsTightened) {
  quro_test::TempDir dir;
  const fs::path folder = dir / "open";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(Files, SymbolicLinksAreNeverFollowed) {
  quro_test::TempDir dir;
  const fs::path target = dir / "target";
  { std::ofstream(target) << "secret"; }
  fs::create_symlink(target, dir / "link");
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "folder-link");

  auto read = read_regular_file(dir / "link", 100);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "is a symbolic link");
  EXPECT_FALSE(make_private_folder(dir / "folder-link"));

  // Saving over a link replaces the link itself; the target stays untouched.
  ASSERT_TRUE(save_atomic(dir / "link", "new"));
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(quro_test::read_file(target), "secret");
}

TEST(Files, ReadRefusesWhatIsNotASmallRegularFile) {
  quro_test::TempDir dir;
  { std::ofstream(dir / "ten") << "0123456789"; }
  fs::create_directory(dir / "folder");
  struct Row {
    std::string name;
    std::size_t cap;
    std::optional<std::string> content;  // none: expect a failure
    bool absent = false;
  };
  const Row rows[] = {
      {"ten", 10, "0123456789"},
      {"ten", 9, std::nullopt},
      {"folder", 100, std::nullopt},
      {"missing", 100, std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " cap " + std::to_string(row.cap));
    auto read = read_regular_file(dir / row.name, row.cap);
    if (row.absent) {
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, std::nullopt);
    } else if (row.content) {
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, row.content);
    } else {
      EXPECT_FALSE(read);
    }
  }
}

TEST(Files, SaveIntoMissingFolderFailsCleanly) {
  quro_test::TempDir dir;
  auto saved = save_atomic(dir / "nope/file", "x");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("create temporary file"), std::string::npos);
}

}  // namespace
