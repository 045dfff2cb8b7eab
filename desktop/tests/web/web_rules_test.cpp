// The pure rules of web objects: the courseware scheme's answers over a
// temporary folder, the navigation table, the origin and token rules, the
// page inbox, placement, mask records and the UI's input shape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "native/web/geometry.h"
#include "native/web/inbox.h"
#include "native/web/package_scheme.h"
#include "native/web/policy.h"
#include "native/web/site_token.h"

namespace web_rules {
namespace {

namespace fs = std::filesystem;
using namespace kelu::web;

// Checks rule functions by calling them directly and comparing the results with literal values,
// mostly as tables of inputs and expected answers. The package tests share this fixture: SetUp
// builds a fresh folder tree for each test, get() asks for an address within it, and TearDown
// deletes the tree. The other tests build their values in place. In the geometry tests the result
// of place_page feeds page_input_area, whose result feeds ui_input_shape. The inbox and keep-awake
// tests depend on the order of their calls, because state carries over from one call to the next.
class PackageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/web-package-XXXXXX";
    // A fatal failure here leaves SetUp at once, and GoogleTest then skips the test body, so no
    // test runs on a half-built folder.
    ASSERT_NE(::mkdtemp(name), nullptr);
    base_ = name;
    // The package sits one level below the temporary folder, which leaves room for a real file
    // beside it that a request must not reach.
    root_ = base_ / "pkg";
    // Creates pkg as well as media. It has to come before the writes, since an ofstream does not
    // create missing folders.
    fs::create_directories(root_ / "media");
    write(root_ / "index.html", "<html>entry</html>");
    std::string hundred;
    // Byte i holds the digit i % 10, so a slice shows where it starts: the one from byte 95 reads
    // 56789.
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
    // The upper-case extension makes the content type lookup prove that it ignores case.
    write(root_ / "media" / "clip.MP4", hundred);
    write(root_ / "empty.css", "");
    write(root_ / "data.bin", "x");
    write(root_ / ".env", "SECRET=1");
    write(base_ / "outside.txt", "outside");
    // The link's own name is ordinary and its target exists, so a 404 for it can only come from
    // looking at where the link leads.
    fs::create_symlink(base_ / "outside.txt", root_ / "escape.txt");
    fs::create_symlink(root_ / "index.html", root_ / "inside.html");
  }
  // remove_all deletes symbolic links themselves and does not follow them, and starting at base_
  // takes outside.txt along with the package.
  void TearDown() override { fs::remove_all(base_); }
  // The temporary stream closes at the end of the statement, so the bytes are flushed before a
  // test reads the file. Binary mode keeps the sizes exact.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  PackageAnswer get(const std::string& address, const std::string& range = "") {
    return answer_package_request(root_, address, range);
  }
  fs::path base_;
  fs::path root_;
};

TEST_F(PackageFolder, RefusesEveryPathOutsideThePackage) {
  // Several of these name something that exists, so the refusal comes from the rule and not from a
  // failed lookup: .env starts with a dot, media//clip.MP4 has an empty segment, media is a
  // folder. The escaped forms check the path after decoding, where %2e%2e becomes two dots, %5C a
  // backslash and %00 a zero byte.
  for (const char* address : {"quro-courseware://pkg/a/../b", "quro-courseware://pkg/.env",
                              "quro-courseware://other/index.html", "quro-courseware://pkg/escape.txt",
                              "quro-courseware://pkg/..%2F..%2Fetc%2Fpasswd", "quro-courseware://pkg/%2e%2e/outside.txt",
                              "quro-courseware://pkg/media//clip.MP4", "quro-courseware://pkg/a%5Cb",
                              "quro-courseware://pkg/index.html%00.js",
                              "quro-courseware://pkg//etc/passwd", "quro-courseware://pkg/missing.html",
                              "quro-courseware://pkg/media", "quro-courseware:index.html"}) {
    SCOPED_TRACE(address);
    const auto answer = get(address);
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(answer.body.empty());
    // One header in total, and it is Content-Length, so a refusal carries no content type or
    // policy and looks the same whatever its cause.
    EXPECT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(answer.header("Content-Length"), "0");
  }
}

TEST_F(PackageFolder, ServesTheEntryLinksInsideAndContentTypes) {
  // An empty path means index.html, the query and fragment play no part in finding the file, and
  // %69 decodes to the letter i.
  for (const char* address : {"quro-courseware://pkg/", "quro-courseware://pkg", "quro-courseware://pkg/index.html?x=1#y",
                              "quro-courseware://pkg/inside.html", "quro-courseware://pkg/%69ndex.html",
                              // A path whose escapes do not decode counts as empty: the entry.
                              "quro-courseware://pkg/%zz"}) {
    SCOPED_TRACE(address);
    const auto answer = get(address);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<html>entry</html>");
    EXPECT_EQ(answer.header("Content-Type"), "text/html");
    EXPECT_EQ(answer.header("Content-Length"), "18");
    EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.header("Content-Security-Policy"), kCoursewarePolicy);
    EXPECT_EQ(answer.header("Content-Range"), "");
  }
  EXPECT_EQ(get("quro-courseware://pkg/media/clip.MP4").header("Content-Type"), "video/mp4");
  EXPECT_EQ(get("quro-courseware://pkg/data.bin").header("Content-Type"), "application/octet-stream");
  // An empty file has no byte 0 to select, so the range is dropped and the answer is a plain 200
  // with no bytes.
  const auto empty = get("quro-courseware://pkg/empty.css", "bytes=0-9");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");
  EXPECT_EQ(empty.header("Content-Type"), "text/css");
  // These names have no files behind them; the type comes from the name alone. In the last pair
  // the dot belongs to the folder, so the file counts as having no extension.
  const std::pair<const char*, const char*> types[] = {
      {"a.htm", "text/html"}, {"a.mjs", "text/javascript"}, {"a.JSON", "application/json"}, {"a.svg", "image/svg+xml"},
      {"a.jpeg", "image/jpeg"}, {"a.webp", "image/webp"}, {"a.m4a", "audio/mp4"}, {"a.wav", "audio/wav"},
      {"a.ogg", "audio/ogg"}, {"a.woff2", "font/woff2"}, {"a.otf", "font/otf"}, {"a.txt", "text/plain"},
      {"noextension", "application/octet-stream"}, {"dir.js/file", "application/octet-stream"}};
  for (const auto& [name, type] : types) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST_F(PackageFolder, RangesSelectBytesOrFallBackToTheWholeFile) {
  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* content_range;
  };
  const std::string all = get("quro-courseware://pkg/media/clip.MP4").body;
  // Has to be fatal: the table below calls substr(90) and substr(95), which throw when the body is
  // shorter than that.
  ASSERT_EQ(all.size(), 100u);
  // Ends are inclusive, so 0-9 is ten bytes. A suffix counts back from the end: -10 starts at 100
  // - 10 = 90, and -500 is cut to the whole file yet still answers 206. An end past the file is
  // cut to 99. A reversed range, a start beyond the end, an empty suffix or a number too large for
  // 64 bits gives the whole file with 200. In x-5 the unreadable start counts as 0, which selects
  // six bytes.
  const Case cases[] = {
      {"bytes=0-9", 206, all.substr(0, 10), "bytes 0-9/100"},
      {"bytes=-10", 206, all.substr(90), "bytes 90-99/100"},
      {"bytes=-500", 206, all, "bytes 0-99/100"},
      {"bytes=95-", 206, all.substr(95), "bytes 95-99/100"},
      {"bytes=90-1000", 206, all.substr(90), "bytes 90-99/100"},
      {"bytes=50-20", 200, all, ""},
      {"bytes=200-", 200, all, ""},
      {"bytes=200-300", 200, all, ""},
      {"bytes=-", 200, all, ""},
      {"bytes=-0", 200, all, ""},
      {"bytes=1-2-3", 200, all, ""},
      {"bytes=x-5", 206, all.substr(0, 6), "bytes 0-5/100"},
      {"bytes=99999999999999999999999-", 200, all, ""},
      {"items=0-9", 200, all, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto answer = get("quro-courseware://pkg/media/clip.MP4", c.range);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // The length is that of the part sent, while the total of 100 appears after the slash in
    // Content-Range.
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(answer.header("Content-Range"), c.content_range);
  }
}

TEST(WebPolicy, OriginsAllowedAddressesAndScopes) {
  // An origin is written in lower case and without the scheme's default port, so :443 goes from an
  // https address while :8443 stays. Plain http yields an origin just for the loopback hosts here.
  const std::pair<const char*, const char*> origins[] = {
      {"HTTPS://Example.COM:443/path?q", "https://example.com"},
      {"http://localhost:8080/x", "http://localhost:8080"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"http://127.0.0.1/", "http://127.0.0.1"},
      {"https://example.com:8443", "https://example.com:8443"},
  };
  for (const auto& [address, origin] : origins) EXPECT_EQ(origin_of(address), origin) << address;
  // User details rule an address out even when the user name is empty and there is just a
  // password.
  for (const char* address : {"http://example.com/", "https://user@example.com/", "https://:pw@example.com/",
                              "ftp://example.com/", "file:///etc/passwd", "quro-courseware://pkg/", "not a url"}) {
    EXPECT_EQ(origin_of(address), std::nullopt) << address;
  }
  EXPECT_TRUE(allowed("https://example.com/a"));
  EXPECT_TRUE(allowed("HTTPS://example.com"));
  EXPECT_FALSE(allowed("http://example.com/"));
  EXPECT_FALSE(allowed("https://user:pw@example.com/"));
  EXPECT_FALSE(allowed("data:text/html,x"));
  // The scope is the address up to its last slash, after the query and fragment are cut. An
  // address that already ends in a slash is its own scope.
  EXPECT_EQ(scope_of("https://cdn.example.com/course/1/index.html?x#y"), "https://cdn.example.com/course/1/");
  EXPECT_EQ(scope_of("https://cdn.example.com/course/1/"), "https://cdn.example.com/course/1/");
}

TEST(WebPolicy, NavigationTable) {
  // The second field is the scope that courseware must stay in, the third the origin that a site
  // must stay on. The last flag is what lets the fixture page open about:blank in a subframe.
  const Policy page{PageKind::Page, "", "", false};
  const Policy fixture{PageKind::Page, "", "", true};
  const Policy courseware{PageKind::Courseware, scope_of("https://cdn.example.com/c/1/index.html"), "", false};
  const Policy package{PageKind::Package, "", "", false};
  const Policy site{PageKind::Site, "", "https://site.example.com", false};
  struct Case {
    const Policy* policy;
    const char* address;
    Target target;
    Decision decision;
  };
  // A new window is never granted in these rows: an address that would be allowed loads in place,
  // and others are refused. Dot segments are resolved before the scope is compared, so
  // /c/1/../2/page.html counts as /c/2/page.html and falls outside /c/1/. For a site, data: is
  // refused in the main frame, and about: addresses are matched with their case, so ABOUT:blank is
  // refused.
  const Case cases[] = {
      {&page, "https://a.example.com/", Target::MainFrame, Decision::Allow},
      {&page, "https://a.example.com/", Target::NewWindow, Decision::LoadInPlace},
      {&page, "http://a.example.com/", Target::MainFrame, Decision::Refuse},
      {&page, "about:blank", Target::Subframe, Decision::Refuse},
      {&fixture, "about:blank", Target::Subframe, Decision::Allow},
      {&courseware, "https://cdn.example.com/c/1/page2.html", Target::MainFrame, Decision::Allow},
      {&courseware, "https://cdn.example.com/c/1/page2.html", Target::NewWindow, Decision::LoadInPlace},
      {&courseware, "https://cdn.example.com/c/2/page.html", Target::NewWindow, Decision::Refuse},
      {&courseware, "https://cdn.example.com/c/1/../2/page.html", Target::MainFrame, Decision::Refuse},
      {&courseware, "https://evil.example.com/c/1/", Target::MainFrame, Decision::Refuse},
      {&courseware, "data:text/html,x", Target::Subframe, Decision::Allow},
      {&courseware, "blob:https://cdn.example.com/1", Target::MainFrame, Decision::Allow},
      {&courseware, "javascript:alert(1)", Target::MainFrame, Decision::Refuse},
      {&package, "quro-courseware://pkg/b.html", Target::MainFrame, Decision::Allow},
      {&package, "quro-courseware://other/b.html", Target::MainFrame, Decision::Refuse},
      {&package, "https://example.com/", Target::Subframe, Decision::Refuse},
      {&package, "about:blank", Target::Subframe, Decision::Allow},
      {&site, "https://site.example.com/account", Target::MainFrame, Decision::Allow},
      {&site, "https://site.example.com:443/a", Target::NewWindow, Decision::LoadInPlace},
      {&site, "https://other.example.com/", Target::MainFrame, Decision::Refuse},
      {&site, "https://other.example.com/", Target::Subframe, Decision::Refuse},
      {&site, "about:srcdoc", Target::Subframe, Decision::Allow},
      {&site, "data:text/html,x", Target::MainFrame, Decision::Refuse},
      {&site, "ABOUT:blank", Target::Subframe, Decision::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide(*c.policy, c.address, c.target), c.decision)
        << c.address << " target " << static_cast<int>(c.target) << " kind " << static_cast<int>(c.policy->kind);
  }
}

TEST(WebSiteToken, OriginOfTheConfigurationAndTheTokenRule) {
  EXPECT_EQ(site_origin("https://site.example.com/a", R"({"origin":"https://site.example.com","apiBase":"x"})"),
            "https://site.example.com");
  EXPECT_EQ(site_origin("http://localhost:8080/a", R"({"origin":"http://localhost:8080"})"), "http://localhost:8080");
  // The configured origin must be a string equal to the page's normalised origin, character for
  // character, so a trailing slash or upper-case scheme fails. A repeated key fails too, even
  // though its first value would match.
  for (const char* configuration : {R"({"origin":"https://site.example.com/"})", R"({"origin":"HTTPS://site.example.com"})",
                                    R"({"origin":"https://other.example.com"})", R"({"origin":""})", R"({"origin":1})",
                                    R"(["https://site.example.com"])", "not json", R"({"origin":"https://site.example.com","origin":"x"})"}) {
    EXPECT_EQ(site_origin("https://site.example.com/a", configuration), std::nullopt) << configuration;
  }
  const std::string origin = "https://site.example.com";
  EXPECT_TRUE(token_message_heard("https://site.example.com/p", origin, "s3cret", "s3cret"));
  EXPECT_FALSE(token_message_heard("https://site.example.com/p", origin, "s3cret", "other"));
  // Two empty tokens are equal but still not heard, so a token that was never set cannot match a
  // message that carries none.
  EXPECT_FALSE(token_message_heard("https://site.example.com/p", origin, "", ""));
  EXPECT_FALSE(token_message_heard("https://evil.example.com/p", origin, "s3cret", "s3cret"));
  EXPECT_FALSE(token_message_heard("about:blank", origin, "s3cret", "s3cret"));

  const std::string script = site_bridge_script(R"({"origin":"https://site.example.com","tenantId":"SECRET CONFIG"})",
                                                origin, "abc123");
  EXPECT_NE(script.find(R"("abc123"])"), std::string::npos);
  // The quotes appear without backslashes, which shows that the configuration goes into the script
  // as an object and not as an encoded string.
  EXPECT_NE(script.find(R"("tenantId":"SECRET CONFIG")"), std::string::npos);
  // The message travels as a string inside a one-element array literal; [0] takes it out and
  // JSON.parse turns it into an object. The && guard makes the call do nothing while the page has
  // not defined its handler.
  EXPECT_EQ(courseware_call(R"({"type":"read","id":"</script>"})"),
            R"(window.__quroHost&&window.__quroHost(JSON.parse(["{\"type\":\"read\",\"id\":\"</script>\"}"][0])))");
  EXPECT_EQ(site_call(R"({"id":1})"), R"(window.__quroApp&&window.__quroApp(JSON.parse(["{\"id\":1}"][0])))");
}

TEST(WebInbox, KeepsSixtyFourWellFormedMessagesInOrderAndCountsTheRest) {
  Inbox inbox;
  // A full inbox turns the newcomer away and keeps what it holds: messages 0 to 63 stay, 64 to 69
  // are counted as full, and the first poll returns number 0.
  for (int i = 0; i < 70; ++i) inbox.offer(R"({"type":"pointer","n":)" + std::to_string(i) + "}");
  EXPECT_EQ(inbox.size(), 64u);
  EXPECT_EQ(inbox.drops().full, 6u);
  EXPECT_STREQ(inbox.poll(), R"({"type":"pointer","n":0})");
  // The poll above freed one place, so these eight are rejected for their form and not for lack of
  // room. A message must be a complete JSON object in valid UTF-8 with a string type and no
  // repeated key.
  for (const char* bad : {"", "null", "[1]", R"({"type":1})", R"({"kind":"x"})", "{\"type\":\"a\"", "\xff",
                          R"({"type":"a","type":"b"})"}) {
    EXPECT_EQ(inbox.offer(bad), Offer::Malformed) << bad;
  }
  EXPECT_EQ(inbox.drops().malformed, 8u);

  Inbox sizes;
  const std::string head = R"({"type":"commit","data":")";
  // The 2 stands for the closing quote and brace, so the message lands exactly on the limit. All
  // of it is ASCII, which makes bytes and UTF-16 units the same number.
  std::string fits = head + std::string(kMaxMessageUnits - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(utf16_length(fits), 98'304u);
  EXPECT_EQ(sizes.offer(fits), Offer::Kept);
  // Inserted inside the data string, so the message stays well formed and is just one unit too
  // long.
  fits.insert(head.size(), "a");
  EXPECT_EQ(sizes.offer(fits), Offer::Oversized);
  // Counted as a page counts: "中" is one unit, an emoji two.
  EXPECT_EQ(utf16_length("中a\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(sizes.size(), 1u);
  EXPECT_NE(sizes.poll(), nullptr);
  EXPECT_EQ(sizes.poll(), nullptr);
}

TEST(WebGeometry, PlacementScalesCentresAndCuts) {
  // The height sets the scale: 300 / 768 = 0.390625. The page is 1024 wide, which gives 1024 *
  // 0.390625 = 400, and the 112 left over is split into 56 on each side.
  const auto half = place_page({0, 0, 512, 300}, {0, 0, 512, 300}, 768);
  ASSERT_TRUE(half.visible);
  EXPECT_DOUBLE_EQ(half.scale, 0.390625);
  EXPECT_DOUBLE_EQ(half.frame.x, (512 - 400) / 2.0);
  EXPECT_DOUBLE_EQ(half.frame.width, 400);
  EXPECT_DOUBLE_EQ(half.frame.height, 300);
  EXPECT_DOUBLE_EQ(half.page_x, 0);

  // At full scale the page covers x 100 to 1124 and y 100 to 868. Cut by the second rectangle, x
  // 150 to 350 and y 80 to 1080, it leaves 200 by 768 at (150, 100). page_x is the page's own left
  // edge measured from that frame: 100 - 150 = -50.
  const auto cut = place_page({100, 100, 1024, 768}, {150, 80, 200, 1000}, 768);
  ASSERT_TRUE(cut.visible);
  // The extra parentheses keep the commas inside the braces from being read as macro arguments.
  EXPECT_EQ(cut.frame, (Rect{150, 100, 200, 768}));
  EXPECT_DOUBLE_EQ(cut.page_x, -50);
  EXPECT_DOUBLE_EQ(cut.page_y, 0);

  // Not visible in three ways: a cut narrower than one pixel, a slot without width, and a cut that
  // starts at 600 when the slot ends at 512.
  EXPECT_FALSE(place_page({0, 0, 512, 300}, {0, 0, 0.5, 300}, 768).visible);
  EXPECT_FALSE(place_page({0, 0, 0, 300}, {0, 0, 512, 300}, 768).visible);
  EXPECT_FALSE(place_page({0, 0, 512, 300}, {600, 0, 100, 300}, 768).visible);
}

TEST(WebGeometry, MaskRecordsAndTheInputShape) {
  // Records are five floats: a leading number, then x, y, width and height. Just the record that
  // leads with 0 yields a rectangle here, so two records give one.
  const float two[] = {0, 1, 2, 3, 4, 1, 5, 6, 7, 8};
  EXPECT_EQ(read_mask(two, 10).size(), 1u);
  const float nine[] = {0, 1, 2, 3, 4, 0, 5, 6, 7};
  // The four floats after the first record do not fill a second one and are dropped.
  EXPECT_EQ(read_mask(nine, 9), (std::vector<Rect>{{1, 2, 3, 4}}));
  EXPECT_TRUE(read_mask(nine, 4).empty());
  EXPECT_TRUE(read_mask(nullptr, 10).empty());

  // A page at full scale at (100, 50); a hole at page (10, 10) 100x40.
  const auto placement = place_page({100, 50, 1024, 768}, {0, 0, 2000, 2000}, 768);
  // Holes are given in page coordinates. With the page at (100, 50) and scale 1 this one covers x
  // 110 to 210 and y 60 to 100 of the window, so (150, 80) is inside and (109, 80) is one pixel
  // too far left.
  const Rect hole{10, 10, 100, 40};
  const InputArea with_hole = page_input_area(placement, std::span(&hole, 1));
  const InputArea plain = page_input_area(placement, {});
  // The shape is where the UI takes the mouse: the window, less the pages, plus the holes in them.
  const auto shape = ui_input_shape(1300, 900, std::span(&with_hole, 1));
  EXPECT_TRUE(contains(shape, 50, 50));     // left of the page
  EXPECT_FALSE(contains(shape, 300, 300));  // on the page
  EXPECT_TRUE(contains(shape, 150, 80));    // in the hole
  EXPECT_FALSE(contains(shape, 109, 80));   // beside the hole
  EXPECT_FALSE(contains(ui_input_shape(1300, 900, std::span(&plain, 1)), 150, 80));
  // A hole of the front page over a page behind gives the mouse to that page.
  const auto behind = page_input_area(place_page({0, 0, 1024, 768}, {0, 0, 2000, 2000}, 768), {});
  // Pages are listed from back to front. The order matters, because a hole in the front page
  // uncovers what comes before it in the list, here a page that also covers (150, 80).
  const InputArea both[] = {behind, with_hole};
  EXPECT_FALSE(contains(ui_input_shape(1300, 900, both), 150, 80));
  // The whole window when nothing takes the mouse.
  EXPECT_EQ(ui_input_shape(1300, 900, {}), (std::vector<Rect>{{0, 0, 1300, 900}}));
}

}  // namespace
}  // namespace web_rules

#include "native_services.h"

namespace web_rules {
namespace {

TEST(NativeServices, ClipboardCodesBecomeValues) {
  using native::ClipboardFiles;
  using native::ClipboardImage;
  // Code 1 is a list of paths, one to a line. CRLF and LF both end a line, and the final line
  // break adds no empty entry.
  EXPECT_EQ(native::clipboard_content(1, "/a b\r\n/c\n"), native::ClipboardContent(ClipboardFiles{{"/a b", "/c"}}));
  // An empty line between two paths is kept as an empty entry, unlike the end of the list.
  EXPECT_EQ(native::clipboard_content(1, "/x\n\n/y"), native::ClipboardContent(ClipboardFiles{{"/x", "", "/y"}}));
  EXPECT_EQ(native::clipboard_content(2, "\x89PNG"), native::ClipboardContent(ClipboardImage{{0x89, 'P', 'N', 'G'}}));
  // Code 3 is text. A byte that is not valid UTF-8 is replaced by U+FFFD, the three bytes EF BF
  // BD.
  EXPECT_EQ(native::clipboard_content(3, "a\xff"), native::ClipboardContent(std::string("a\xEF\xBF\xBD")));
  EXPECT_EQ(native::clipboard_content(0, "x"), std::nullopt);
  // Empty text counts as no content, not as an empty string.
  EXPECT_EQ(native::clipboard_content(3, ""), std::nullopt);
  EXPECT_EQ(native::copy(nullptr), "");
  EXPECT_TRUE(native::quiet_for({"/usr/bin/quroclass", "--tray-smoke"}));
  // The program path is looked at as well as the flags, so a name that ends in -smoke is enough.
  EXPECT_TRUE(native::quiet_for({"/opt/x-smoke"}));
  EXPECT_FALSE(native::quiet_for({"/usr/bin/quroclass", "--studio"}));
}

}  // namespace
}  // namespace web_rules

#include <cstdlib>

#include "native/services.h"

namespace web_rules {
namespace {

TEST(NativeServices, KeepAwakeWithoutASessionBusIsRecordedOnly) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Starts at a value that is neither 0 nor 1, so the later check for 0 proves that the call wrote
  // to it.
  std::int32_t inhibited = -1;
  kelu_keep_awake(0);  // off without keep-awake does nothing
  EXPECT_EQ(kelu_keep_awake_state(&inhibited), 0);
  kelu_keep_awake(1);
  // Asking twice and releasing once ends in the off state, so the request is a flag and not a
  // count.
  kelu_keep_awake(1);
  EXPECT_EQ(kelu_keep_awake_state(&inhibited), 1);
  // The request is remembered, as the returned 1 shows, but without a bus nothing is actually
  // inhibited.
  EXPECT_EQ(inhibited, 0);
  kelu_keep_awake(0);
  EXPECT_EQ(kelu_keep_awake_state(&inhibited), 0);
}

}  // namespace
}  // namespace web_rules
