#include "kit/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "testkit/environment.h"
#include "testkit/stopped_save.h"

namespace {

using quro_test::mode_of;

namespace fs = std::filesystem;
using quro_core::kit::make_private_folder;
using quro_core::kit::read_regular_file;
using quro_core::kit::remove_stale_temporaries;
using quro_core::kit::save_atomic;
using quro_test::StoppedSave;

std::set<std::string> file_names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(Files, SaveReplacesAtomicallyWithPrivateModeAndNoLeftovers) {
  quro_test::TempDir dir;
  const fs::path folder = dir / "a/b/login";
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  // The parents it made are this user's alone too.
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a/b"), 0700u);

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

// A writer killed between writing its temporary and renaming it leaves the
// temporary, a whole copy of what it saved. While the writer lives, saves
// and loads in the folder leave its temporary alone (its rename must still
// work); once it is gone, each of them removes the leftover.
TEST(Files, SavesAndLoadsRemoveOnlyWhatDeadWritersLeft) {
  struct Row {
    const char* name;
    std::function<bool(const fs::path& file)> act;
    std::string kept;  // the file's content after acting
  };
  const Row rows[] = {
      {"a save of the file", [](const fs::path& file) { return save_atomic(file, "mine").has_value(); }, "mine"},
      {"a load of the file", [](const fs::path& file) { return read_regular_file(file, 100).has_value(); }, "old"},
      {"a save of another file in the folder",
       [](const fs::path& file) { return save_atomic(file.parent_path() / "other", "x").has_value(); }, "old"},
      {"a sweep of the folder",
       [](const fs::path& file) {
         remove_stale_temporaries(file.parent_path());
         return true;
       },
       "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    quro_test::TempDir dir;
    const fs::path file = dir / "saved.json";
    ASSERT_TRUE(save_atomic(file, "old"));
    StoppedSave writer([&] { (void)save_atomic(file, "secret"); });
    const fs::path temporary = dir / writer.temporary();
    EXPECT_EQ(quro_test::read_file(temporary), "secret");

    ASSERT_TRUE(row.act(file));
    EXPECT_TRUE(fs::exists(temporary)) << "a live writer's temporary was taken away";

    writer.kill();
    EXPECT_TRUE(fs::exists(temporary));
    ASSERT_TRUE(row.act(file));
    EXPECT_FALSE(fs::exists(temporary)) << "the dead writer's temporary stayed";
    EXPECT_EQ(quro_test::read_file(file), row.kept);
  }
}

// Only files named as a save names its temporaries are ever removed, and
// only regular files: never a link (or what it points to) or a folder.
TEST(Files, SweepsTouchOnlyTemporaryNames) {
  quro_test::TempDir dir;
  const fs::path folder = dir / "folder";
  fs::create_directories(folder / ".tmpFOLDER");
  for (const char* name : {".tmpAb12Cd", ".tmpAb12C", ".tmpAb12Cd9", ".tmpAb-2Cd", "x.tmpAb12Cd", "tmpAb12Cd",
                           ".TMPAb12Cd", "saved.json"}) {
    std::ofstream(folder / name) << "x";
  }
  std::ofstream(dir / "target") << "kept";
  fs::create_symlink(dir / "target", folder / ".tmpLink00");

  remove_stale_temporaries(folder);
  const std::set<std::string> expected = {".tmpFOLDER", ".tmpAb12C", ".tmpAb12Cd9", ".tmpAb-2Cd", "x.tmpAb12Cd",
                                          "tmpAb12Cd",  ".TMPAb12Cd", "saved.json", ".tmpLink00"};
  EXPECT_EQ(file_names_in(folder), expected);
  EXPECT_EQ(quro_test::read_file(dir / "target"), "kept");
  // A missing folder, or a link in place of one, is no error and is not entered.
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real" / ".tmpZz99Yy") << "x";
  fs::create_directory_symlink(dir / "real", dir / "linked");
  remove_stale_temporaries(dir / "linked");
  remove_stale_temporaries(dir / "missing");
  EXPECT_TRUE(fs::exists(dir / "real" / ".tmpZz99Yy"));
}

}  // namespace
