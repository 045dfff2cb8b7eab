// The saved-login file store: names, modes, size limits, links, the atomic
// replacement through a temporary file and what a killed save leaves.
#include "credentials.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kit/crypto.h"
#include "testkit/environment.h"
#include "testkit/stopped_save.h"

namespace {

using quro_test::mode_of;

namespace fs = std::filesystem;
using quro_core::credentials::LoginStore;

// Logins are saved, loaded and removed in a temporary folder, and the results are checked against
// the file system itself: names, modes, links and what is left behind. The store names a file
// after the digest of the address, writes the bytes to a temporary file beside it and renames that
// into place. Tests plant files, links or folders at the final name to see how each call treats
// them. A store is made anew for each call, so whatever one call knows of another comes from the
// disk.
constexpr const char* kAddress = "https://class.example/";

// Writes past the store, so neither its size limit nor its modes apply. An existing file is
// emptied first, and a link would be followed.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Gives the names of all entries, hidden ones included, so comparing the whole set also finds a
// leftover temporary file.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What a store call gave: "ok", "none", the bytes, or "failure: text".
template <class T>
std::string failure_text(const quro_core::credentials::IoResult<T>& result) {
  // Success gives "ok" whatever the value is, so a load that found no file gives "ok" too. Tests
  // that care about the content look at it separately.
  return result ? "ok" : "failure: " + result.error().text;
}

class LoginStoreTest : public ::testing::Test {
 protected:
  // Neither of the two levels exists at first. A test that plants something has to create them,
  // while save makes them itself.
  fs::path folder() const { return temp_.path() / "QuroClass" / "login"; }
  LoginStore store() const { return LoginStore(folder()); }
  fs::path file() const { return *store().path(kAddress); }

  quro_test::TempDir temp_;
};

TEST_F(LoginStoreTest, NamesTheFileAfterTheAddressDigest) {
  // The name is the well-known SHA-256 digest of "abc", written out so that this check doesn't
  // rest on the program's own hash function.
  EXPECT_EQ(*store().path("abc"),
            folder() / "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
  EXPECT_EQ(*store().path(kAddress), folder() / (quro_core::kit::sha256_hex(kAddress) + ".json"));
  // The address text is taken as it is: another spelling is another file.
  EXPECT_NE(*store().path("https://class.example/"), *store().path("https://class.example"));
}

TEST_F(LoginStoreTest, WithoutAFolderEveryCallFails) {
  // The missing folder is reported by each call, not when the store is made.
  const LoginStore nowhere(std::nullopt);
  const std::string expected = "failure: User data directory unavailable";
  EXPECT_EQ(failure_text(nowhere.path(kAddress)), expected);
  EXPECT_EQ(failure_text(nowhere.load(kAddress)), expected);
  EXPECT_EQ(failure_text(nowhere.save(kAddress, "{}")), expected);
  EXPECT_EQ(failure_text(nowhere.remove(kAddress)), expected);
}

TEST_F(LoginStoreTest, SavesPrivatelyAndReadsBack) {
  // No folder yet: nothing saved is "no file", not a failure.
  auto missing = store().load(kAddress);
  // There are two layers: the outer result says whether the call worked, the inner optional
  // whether there was a file.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // Under this mask a folder asked for with 0777 would get 0755 and a file with 0666 would get
  // 0644. The modes checked below must therefore come from the store.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(store().save(kAddress, R"({"issuer":"i","client":"c","refresh":"r1"})"));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(folder().parent_path()), 0700u) << "the program's own folder it made";
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(store().load(kAddress)->value_or(""), R"({"issuer":"i","client":"c","refresh":"r1"})");

  // A folder that was opened up is closed again on the next write.
  fs::permissions(folder(), fs::perms(0755));
  ASSERT_TRUE(store().save(kAddress, "second"));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(store().load(kAddress)->value_or(""), "second");
  EXPECT_EQ(names_in(folder()), std::set<std::string>{file().filename().string()});
}

TEST_F(LoginStoreTest, LimitsFilesTo32768Bytes) {
  struct Case {
    std::size_t bytes;
    const char* save;  // what save gives
    const char* load;  // what load gives for a file of that size written by others
  };
  // The limit is inclusive: 32768 bytes pass and one more fails, with a different message for each
  // direction. An empty login is allowed as well.
  const Case cases[] = {
      {0, "ok", "ok"},
      {32767, "ok", "ok"},
      {32768, "ok", "ok"},
      {32769, "failure: Login file too large", "failure: Invalid login file"},
      {100000, "failure: Login file too large", "failure: Invalid login file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string bytes(c.bytes, 'x');
    EXPECT_EQ(failure_text(store().save(kAddress, bytes)), c.save);
    fs::create_directories(folder());
    // The file is written directly so that load meets its own limit, even in the rows where save
    // refused the bytes.
    write_file(file(), bytes);
    auto loaded = store().load(kAddress);
    EXPECT_EQ(failure_text(loaded), c.load);
    if (loaded) {
      // For the row of 0 bytes this tells an empty file from a missing one, which would give
      // "none".
      EXPECT_EQ(loaded->value_or("none"), bytes);
    }
  }
}

TEST_F(LoginStoreTest, SetsTheModeBackBeforeReading) {
  // The modes cover access for the group, for others and for both, and 0700, where only the
  // owner's execute bit is too much. 0600 is already right and must stay.
  for (mode_t mode : {0644, 0666, 0640, 0604, 0700, 0600}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(store().save(kAddress, "content"));
    ASSERT_EQ(::chmod(file().c_str(), mode), 0);
    EXPECT_EQ(store().load(kAddress)->value_or(""), "content");
    EXPECT_EQ(mode_of(file()), 0600u);
  }
}

TEST_F(LoginStoreTest, RefusesWhatIsNotARegularFile) {
  const fs::path elsewhere = temp_.path() / "elsewhere.json";
  write_file(elsewhere, "planted");
  ::chmod(elsewhere.c_str(), 0644);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  // A dangling link must be refused and not taken for a missing file. The named pipe has no
  // writer, so a load that opened it in the ordinary way would wait and the test would hang.
  const Case cases[] = {
      {"link to a file", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }},
      {"dangling link", [&](const fs::path& at) { fs::create_symlink(temp_.path() / "nothing", at); }},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"named pipe", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the row before planted still has the file's name, and the next thing could not be
    // created there.
    fs::remove_all(folder());
    fs::create_directories(folder());
    c.plant(file());
    EXPECT_EQ(failure_text(store().load(kAddress)), "failure: Invalid login file");
  }
  // The link's target was neither read nor changed.
  EXPECT_EQ(mode_of(elsewhere), 0644u);
}

TEST_F(LoginStoreTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path elsewhere = temp_.path() / "elsewhere.json";
  write_file(elsewhere, "untouched");
  fs::create_directories(folder());
  fs::create_symlink(elsewhere, file());
  // A rename replaces the link itself, whereas opening the name for writing would have changed the
  // file it points to.
  ASSERT_TRUE(store().save(kAddress, "saved"));
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(quro_test::read_file(file()).value_or(""), "saved");
  EXPECT_EQ(quro_test::read_file(elsewhere).value_or(""), "untouched");
}

TEST_F(LoginStoreTest, RefusesALinkInPlaceOfTheFolder) {
  const fs::path real = temp_.path() / "real-folder";
  fs::create_directories(real);
  fs::create_directories(folder().parent_path());
  fs::create_symlink(real, folder());
  // Only the last folder is a link here; its parent is a real one. The target must stay empty, so
  // not even a temporary file may be made through the link.
  EXPECT_EQ(failure_text(store().save(kAddress, "x")), "failure: Invalid login directory");
  EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(LoginStoreTest, WritesThroughAHiddenTemporaryFile) {
  fs::create_directories(folder());
  // The folder has to exist before it can be watched, and the watch has to start before the save.
  // Without IN_NONBLOCK the last read would wait for more events instead of ending the loop.
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(::inotify_add_watch(watcher, folder().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  ASSERT_TRUE(store().save(kAddress, "bytes"));

  std::vector<std::pair<std::uint32_t, std::string>> events;
  // The events are read in place through a pointer, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[8192];
  for (ssize_t got; (got = ::read(watcher, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Only the three watched bits are kept, so that flags the kernel may add don't upset the
      // comparison. The name is padded with zero bytes, and the string ends at the first of them.
      events.emplace_back(event->mask & (IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO),
                          event->len > 0 ? std::string(event->name) : std::string());
      // Records differ in length: len counts the name with its padding, and the next record starts
      // right after it.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watcher);

  // Creating the temporary file gives one event and the rename two, the old name and then the new.
  // Writing straight to the final name would show up as another creation.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, static_cast<std::uint32_t>(IN_CREATE));
  EXPECT_TRUE(std::regex_match(events[0].second, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << events[0].second;
  EXPECT_EQ(events[1], std::make_pair(static_cast<std::uint32_t>(IN_MOVED_FROM), events[0].second));
  EXPECT_EQ(events[2], std::make_pair(static_cast<std::uint32_t>(IN_MOVED_TO), file().filename().string()));
  EXPECT_EQ(names_in(folder()), std::set<std::string>{file().filename().string()});
}

TEST_F(LoginStoreTest, LeavesNoTemporaryFileWhenReplacingFails) {
  // A folder where the file belongs cannot be replaced by a rename.
  fs::create_directories(file() / "occupied");
  // The save fails only at its last step, when the temporary file already exists, so the store has
  // to clean up after itself.
  EXPECT_FALSE(store().save(kAddress, "x").has_value());
  EXPECT_EQ(names_in(folder()), std::set<std::string>{file().filename().string()});
  EXPECT_TRUE(fs::is_directory(file() / "occupied"));
}

TEST_F(LoginStoreTest, RemovesOnlyTheFile) {
  // Nothing to remove counts as removed, even without the folder.
  EXPECT_TRUE(store().remove(kAddress));
  ASSERT_TRUE(store().save(kAddress, "x"));
  EXPECT_TRUE(store().remove(kAddress));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(store().remove(kAddress));

  // A link is removed, never what it points to.
  const fs::path elsewhere = temp_.path() / "elsewhere.json";
  write_file(elsewhere, "kept");
  fs::create_symlink(elsewhere, file());
  EXPECT_TRUE(store().remove(kAddress));
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_TRUE(fs::exists(elsewhere));

  // What cannot be deleted as a file is a failure.
  fs::create_directories(file() / "occupied");
  // The name now belongs to a folder with something in it, and remove must report that instead of
  // counting it as nothing to remove.
  EXPECT_FALSE(store().remove(kAddress).has_value());
}

// A save killed before its rename leaves a whole copy of the login, its
// refresh token included. The next load or save removes it, and a sign-out
// takes it away with the file.
TEST_F(LoginStoreTest, KilledSavesLeaveNoCopyOfTheLoginBehind) {
  const std::string name = file().filename().string();
  // The act is the first call after the killed save, and left is exactly what the folder may then
  // hold.
  struct Row {
    const char* name;
    std::function<bool()> act;
    std::set<std::string> left;
  };
  const Row rows[] = {
      {"sign-out", [&] { return store().remove(kAddress).has_value(); }, {}},
      {"load",
       [&] {
         // The killed save never reached its rename, so the login that counts is still the old
         // one.
         auto loaded = store().load(kAddress);
         return loaded && *loaded == "old";
       },
       {name}},
      {"save", [&] { return store().save(kAddress, "new").has_value(); }, {name}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder());
    // A finished save comes first, so that the load and save rows can show that cleaning up spares
    // the real file.
    ASSERT_TRUE(store().save(kAddress, "old"));
    const std::string login = R"({"refreshToken":"secret"})";
    quro_test::StoppedSave writer([&] { (void)store().save(kAddress, login); });
    // This has to be read while the save is stopped. It proves that a full copy exists; without it
    // the final check could pass with nothing to clean up.
    EXPECT_EQ(quro_test::read_file(folder() / writer.temporary()), login);
    writer.kill();
    ASSERT_TRUE(row.act());
    EXPECT_EQ(names_in(folder()), row.left);
  }
}

}  // namespace
