// The product window's plain parts: pages, the installation identifier,
// the time text, the sign-in code answer, the upload banner's percentage and
// the recording addresses that may be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "control/email_auth.h"
#include "headless_support.h"
#include "kit/files.h"
#include "testkit/environment.h"
#include "workspace/product/device_id.h"
#include "workspace/product/page.h"
#include "workspace/product/product_root.h"

namespace {

using workspace::product::Page;

TEST(ProductPage, EqualityAndCopies) {
  EXPECT_EQ(Page::course("c1"), Page::course("c1"));
  // The same id under another kind of page is a different page, and ids differ by case.
  EXPECT_NE(Page::course("c1"), Page::student("c1"));
  EXPECT_NE(Page::course("Ab"), Page::course("ab"));
  EXPECT_EQ(Page(Page::Schedule), Page::Schedule);

  // The entities below are made through this app, so it has to exist before them.
  desktop_testing::HeadlessApp app;
  auto one = app->make_entity<workspace::product::site::SitePage>();
  auto two = app->make_entity<workspace::product::site::SitePage>();
  const Page first = Page::site(Page::course("c1"), one);
  // The pages to go back to are equal here; only the entity differs, and that is enough to make
  // two site pages unequal.
  EXPECT_NE(first, Page::site(Page::course("c1"), two));
  const Page copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy, first);
  // A site page opened from a site page returns where the first one did.
  const Page nested = Page::site(first, two);
  // back() returns a pointer that is dereferenced next, so a null has to end the test here.
  ASSERT_NE(nested.back(), nullptr);
  EXPECT_EQ(*nested.back(), Page::course("c1"));
}

// Googletest builds a new fixture for each test, so every test starts with its own folder and no
// identifier file.
class DeviceId : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder_.path() / "device-id"; }
  // Binary mode keeps bytes such as 0xFF exactly as given. The temporary stream closes at the end
  // of the statement, so the file is complete on return.
  void write(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  quro_test::TempDir folder_;
};

TEST_F(DeviceId, StandardFormsAreKeptAndTheFileIsLeftAlone) {
  const std::string id = "6f1c2a9e-3b4d-4e5f-8a7b-0c1d2e3f4a5b";
  // Upper case, braces, the urn prefix, missing hyphens and surrounding blanks all have to give
  // the one lower-case hyphenated form. The file keeps its own spelling: only the returned value
  // is normalised.
  for (const std::string text : {"6F1C2A9E-3B4D-4E5F-8A7B-0C1D2E3F4A5B", "{6f1c2a9e-3b4d-4e5f-8a7b-0c1d2e3f4a5b}",
                                 "urn:uuid:6f1c2a9e-3b4d-4e5f-8a7b-0c1d2e3f4a5b", "6f1c2a9e3b4d4e5f8a7b0c1d2e3f4a5b",
                                 " 6f1c2a9e-3b4d-4e5f-8a7b-0c1d2e3f4a5b\n"}) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_EQ(workspace::product::device_id_in(folder_.path()), id);
    EXPECT_EQ(read(), text);
  }
}

TEST_F(DeviceId, AnythingElseGetsAFreshIdWrittenPrivately) {
  const auto fresh_and_kept = [&] {
    const std::string made = workspace::product::device_id_in(folder_.path());
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(made.size(), 36u);
    EXPECT_EQ(read(), made);
    struct stat info {};
    // lstat looks at the entry itself. With stat, a symbolic link left in place would pass as the
    // regular file it points to.
    EXPECT_EQ(::lstat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second start reads the same identifier back.
    EXPECT_EQ(workspace::product::device_id_in(folder_.path()), made);
    return made;
  };
  {
    SCOPED_TRACE("missing");
    fresh_and_kept();
  }
  const std::string valid = "6f1c2a9e-3b4d-4e5f-8a7b-0c1d2e3f4a5b";
  // Blanks around an identifier are accepted elsewhere, so the 5000 spaces have to be refused for
  // their length. The second text has a valid identifier after two stray bytes, which must not be
  // rescued.
  for (const std::string& text : {std::string("not an id"), std::string("\xff\xfe") + valid, valid + std::string(5000, ' ')}) {
    SCOPED_TRACE(text.substr(0, 12));
    write(text);
    EXPECT_NE(fresh_and_kept(), valid);
  }
  {
    SCOPED_TRACE("link");
    // The loop above left a regular file here, and create_symlink fails on a name already taken.
    std::filesystem::remove(file());
    const auto target = folder_.path() / "target";
    std::ofstream(target) << valid;
    std::filesystem::create_symlink(target, file());
    // The target holds a valid identifier, so getting a different one shows that the link was not
    // followed.
    EXPECT_NE(fresh_and_kept(), valid);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), valid);  // the link's target is untouched
  }
  {
    SCOPED_TRACE("fifo");
    std::filesystem::remove(file());
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang here. A
    // regular file has to take its place.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    fresh_and_kept();  // no blocking on the FIFO
  }
}

TEST_F(DeviceId, AFolderInTheWayOrNoDataFolder) {
  // The identifier cannot be stored while a folder holds its name, yet one is still returned.
  std::filesystem::create_directory(file());
  EXPECT_EQ(workspace::product::device_id_in(folder_.path()).size(), 36u);
  // With no folder nothing is remembered, so each call makes a new identifier.
  EXPECT_NE(workspace::product::device_id_in(std::nullopt), workspace::product::device_id_in(std::nullopt));

  quro_test::ScopedEnvironment environment;
  for (const char* name : {"XDG_DATA_HOME", "HOME"}) environment.unset(name);
  EXPECT_EQ(workspace::product::device_id().size(), 36u);
  // A HOME that is set but empty must also still lead to an identifier.
  environment.set("HOME", "");
  EXPECT_EQ(workspace::product::device_id().size(), 36u);
}

TEST(DisplayTime, LocalTextInTwoZones) {
  const auto shanghai = quro_core::kit::LocalZone::fixed(std::chrono::hours(8));
  // The minus covers the whole sum, giving 4 hours 30 minutes behind UTC. 01:30 UTC then becomes
  // 21:00 on the day before, which tests both the date change and the minutes of the offset.
  const auto new_york = quro_core::kit::LocalZone::fixed(-std::chrono::minutes(4 * 60 + 30));
  EXPECT_EQ(workspace::product::display_time_in("2025-03-14T01:30:00Z", shanghai), "03 月 14 日\u300009:30 +08:00");
  EXPECT_EQ(workspace::product::display_time_in("2025-03-14T01:30:00Z", new_york), "03 月 13 日\u300021:00 -04:30");
  // Text that names no exact moment, including a time without an offset, comes back unchanged.
  for (const char* text : {"", "2025-03-14", "2025-03-14T01:30:00", "明天"}) {
    EXPECT_EQ(workspace::product::display_time_in(text, shanghai), text);
  }
}

TEST(SignInCode, AnswerBoundsAndMinutes) {
  struct Case {
    std::size_t challenge;
    std::uint64_t expires_in;
    std::uint64_t retry_after;
    bool usable;
  };
  // The challenge must be exactly 43 characters long, the code must have some time left, and the
  // wait may be up to 3600 seconds inclusive.
  const Case cases[] = {{43, 600, 60, true},  {42, 600, 60, false}, {44, 600, 60, false},
                        {43, 600, 3601, false}, {43, 600, 3600, true}, {43, 0, 60, false}};
  for (const auto& c : cases) {
    quro_core::control::email_auth::Challenge answer{std::string(c.challenge, 'a'), c.expires_in, c.retry_after};
    EXPECT_EQ(workspace::product::challenge_usable(answer), c.usable) << c.challenge << " " << c.expires_in << " " << c.retry_after;
  }
  // Part minutes round up: 301 seconds show as 6 minutes and 1 second as 1, never 0.
  const std::pair<std::uint64_t, std::uint64_t> minutes[] = {{600, 10}, {300, 5}, {301, 6}, {1, 1}, {3600, 60}};
  for (const auto& [seconds, shown] : minutes) EXPECT_EQ(workspace::product::code_minutes(seconds), shown) << seconds;
}

TEST(UploadBanner, PercentIsClamped) {
  EXPECT_EQ(workspace::product::upload_percent(0, 0), 0u);
  // A total of zero must not be divided by: bytes sent against it count as 100, and none sent as
  // 0.
  EXPECT_EQ(workspace::product::upload_percent(5, 0), 100u);
  EXPECT_EQ(workspace::product::upload_percent(1, 3), 33u);
  // 900 of 300 would be 300 percent and is held at 100; 1 of 3 above is cut to 33.
  EXPECT_EQ(workspace::product::upload_percent(900, 300), 100u);
}

TEST(RecordingAddress, OnlyTheServicesKinds) {
  // Plain http is accepted here only for the local machine; the outside host needs https.
  for (const char* address : {"https://cdn.example/r.mp4", "http://127.0.0.1:8080/r.mp4", "http://localhost/r"}) {
    EXPECT_TRUE(workspace::product::openable_address(address)) << address;
  }
  // The first http address differs from an accepted one only in its scheme. An address without a
  // scheme is refused as well.
  for (const char* address : {"", "http://cdn.example/r.mp4", "javascript:alert(1)", "file:///etc/passwd", "smb://x/y",
                              "r.mp4"}) {
    EXPECT_FALSE(workspace::product::openable_address(address)) << address;
  }
}

}  // namespace
