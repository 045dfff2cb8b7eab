// The cloud scene and the board's material items: video intents become
// shared playback writes, shared material content is loaded one material at
// a time and handed to the board, and the shared PDF reading moves the
// board's reader views (the teacher leads and commits, a follower follows a
// live preview).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cloud_scene_support.h"
#include "control/pdf_view/records.h"
#include "kit/rfc3339.h"
#include "pdf/source.h"
#include "scene/board/picture_fixtures.h"
#include "toolkit/raster.h"
#include "workspace/room/pdf_live.h"
#include "workspace/room/scene_queries.h"

namespace cloud_scene_items_tests {
namespace {

using namespace cloud_scene_testing;
using namespace std::chrono_literals;
namespace pdf_view = quro_core::control::pdf_view;
namespace pdf_preview = quro_core::control::pdf_preview;
using quro_core::control::scene::SharedMaterial;

// The item id names the material on the board and the asset id its content. Textures, web pages,
// PDF pages and load failures are keyed by the asset, while reader views and reading replicas are
// keyed by the item.
const Uuid kItem = id_of(40);
const Uuid kAsset = id_of(41);
const Uuid kConnection = id_of(42);
const Uuid kSession = id_of(43);
const Uuid kPeerConnection = id_of(44);

// Makes a PNG of one opaque colour by writing it to a temporary file and reading it back. The
// process id in the name keeps test processes that run side by side from using the same file.
std::string png_bytes(int width, int height) {
  auto raster = toolkit::Raster::blank(width, height);
  // Each pixel takes four bytes, so the loop steps by four and sets all of them.
  for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
    raster.pixels[i] = 0x20;
    raster.pixels[i + 1] = 0x40;
    raster.pixels[i + 2] = 0xC0;
    raster.pixels[i + 3] = 0xFF;
  }
  const auto path = std::filesystem::temp_directory_path() /
                    ("cloud-items-" + std::to_string(::getpid()) + "-" + std::to_string(width) + ".png");
  EXPECT_TRUE(toolkit::write_png(raster, path).has_value());
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are already copied into the string, so the file can go while the stream is still
  // open.
  std::filesystem::remove(path);
  return bytes;
}

std::string jpeg_string(std::uint32_t width, std::uint32_t height) {
  const auto bytes = picture_testing::jpeg_bytes(width, height, 0x4D7396);
  return std::string(bytes.begin(), bytes.end());
}

// The size is passed along because PDF data may hold zero bytes, at which a plain C string would
// end.
std::string demo_pdf() {
  const auto bytes = pdf::demo_document();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Page indexes count from 0, so page 3 of the document is page_of(2). The sum has to fit in eight
// bits: index 155 gives 255, and 156 would wrap around to 0.
Uuid page_of(int index) { return id_of(static_cast<std::uint8_t>(100 + index), 0xB0); }

// The number of pages has to match the PDF it is sent with. The demo document loads with 4 pages
// listed and is refused with 2.
ordered_json pdf_manifest(int pages) {
  ordered_json list = ordered_json::array();
  for (int index = 0; index < pages; ++index) list.push_back({{"pageId", page_of(index).to_string()}});
  return {{"kind", "pdf"}, {"pages", list}};
}

// Sets a canvas so that the board counts its shared objects as visible.
void show_canvas(SceneHarness& h) {
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) {
    board.bounds = toolkit::Bounds{{0, 0}, {1600, 1000}};
  });
}

// std::count gives a signed result. The cast lets it be compared with unsigned literals such as 1u
// without a sign warning.
std::size_t count_of(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

TEST(CloudSceneItems, BoardVideoIntentsBecomeSharedPlaybackWritesOnlyWithTheRight) {
  struct Case {
    const char* name;
    bool teacher;
    std::optional<bool> edit;
    bool written;
  };
  // The teacher may write without an edit grant, while a student needs one. The third case differs
  // from the second by the missing grant alone.
  for (const Case& c : std::vector<Case>{{"teacher", true, std::nullopt, true},
                                         {"student with the right", false, true, true},
                                         {"student without it", false, std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    auto calls = std::make_shared<FakeCalls>();
    h.intake(calls, c.teacher, me(true, c.edit), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
    h.settle();
    // The intent is emitted from the board itself, so the test also covers the scene's
    // subscription to its board and not just the handler.
    h.on_board([](scene::Board&, toolkit::Context<scene::Board>& cx) { cx.emit(scene::VideoIntent{kItem, 4200, true}); });
    h.settle();
    const auto written = calls->arguments("playback");
    if (!c.written) {
      EXPECT_TRUE(written.empty());
      // Without the right, no intent is kept in the replica either. One left there could show a
      // playback change that the room never gets.
      EXPECT_TRUE(h.state().replica.playback_intents.empty());
      continue;
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["id"], kItem.to_string());
    EXPECT_EQ(written[0]["playing"], true);
    EXPECT_EQ(written[0]["positionMs"], 4200);
  }
}

TEST(CloudSceneItems, APictureLoadsOnceAndReachesTheBoardAsItsFrontPicture) {
  SceneHarness h;
  show_canvas(h);
  auto calls = std::make_shared<FakeCalls>();
  const std::string picture = png_bytes(300, 200);
  // The answer holds the same picture on each request, so a needless second load would not fail.
  // The call count further down is what shows it.
  calls->materials = [&](const std::string&) -> Result<SharedMaterial> {
    return SharedMaterial{{{"kind", "image"}}, picture};
  };
  const auto scene_json = scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)}));
  h.intake(calls, true, me(), scene_json);
  h.settle();
  ASSERT_TRUE(h.state().textures.contains(kAsset));
  const auto& texture = h.state().textures.at(kAsset);
  // The thumbnail fits 128 pixels on the longer side: 300 by 200 becomes 128 by 85, as 200 * 128 /
  // 300 is 85.3. The full picture keeps its 300 pixels because it is below the limit of 1024.
  EXPECT_EQ(texture.thumbnail->width, 128);
  EXPECT_EQ(texture.thumbnail->height, 85);
  ASSERT_TRUE(texture.full);
  EXPECT_EQ(texture.full->width, 300) << "a picture is never enlarged";
  ASSERT_TRUE(h.shown().images.contains(kAsset));
  // The board is given the full picture as soon as there is one. The thumbnail takes its place
  // further down, once the item is out of view.
  EXPECT_EQ(h.shown().images.at(kAsset), texture.full);
  EXPECT_FALSE(h.state().load_running);
  EXPECT_FALSE(h.state().load_progress);

  // Further passes load nothing more.
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  h.settle();
  EXPECT_EQ(count_of(calls->calls(), "material"), 1u);

  // Off the canvas it keeps its thumbnail only; gone from the scene, all goes.
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.bounds = toolkit::Bounds{{0, 0}, {10, 10}}; });
  // The canvas is now 10 by 10 and the item sits at 100, 100, so it counts as out of view. One
  // pass drops the full picture without a new load, so nothing has to settle.
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  EXPECT_FALSE(h.state().textures.at(kAsset).full);
  EXPECT_EQ(h.shown().images.at(kAsset)->width, 128);
  // The new scene lists no materials. Unlike an item that is merely out of view, one that has left
  // the scene loses its thumbnail too.
  h.intake(calls, true, me(), scene_record("2"));
  h.settle();
  EXPECT_TRUE(h.state().textures.empty());
  EXPECT_FALSE(h.shown().images.contains(kAsset));
}

TEST(CloudSceneItems, AMaterialNotYetConfirmedIsNotLoaded) {
  SceneHarness h;
  show_canvas(h);
  auto calls = std::make_shared<FakeCalls>();
  // A request would succeed, so a count of zero below means that none was made and not that one
  // failed.
  calls->materials = [](const std::string&) -> Result<SharedMaterial> { return SharedMaterial{{{"kind", "image"}}, png_bytes(8, 8)}; };
  h.intake(calls, true, me(), scene_record("1"));
  // A local insert the room has not confirmed yet.
  calls->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail(std::string("稍后")); });
  // Places the item locally after the calls were set to fail, so its insert cannot be confirmed.
  // The first room state was taken in before that and is not affected.
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    s.place(scene_replica::Proposal{scene_replica::File{kAsset, id_of(90), id_of(91), id_of(92)}, "图"},
            scene_replica::Placement{100, 100, 400, 300, 0}, cx);
  });
  // Calls the loader directly, so the test does not depend on a pass happening to reach it.
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.load_images(cx); });
  h.settle();
  EXPECT_EQ(count_of(calls->calls(), "material"), 0u);
}

TEST(CloudSceneItems, TheEightFrontPicturesLoadInFullAndOneScrolledInIsReadAgain) {
  SceneHarness h;
  show_canvas(h);
  auto calls = std::make_shared<FakeCalls>();
  calls->materials = [](const std::string&) -> Result<SharedMaterial> { return SharedMaterial{{{"kind", "image"}}, png_bytes(1500, 1000)}; };
  ordered_json materials = ordered_json::array();
  // Nine overlapping items, each 20 further to the right than the one before. The last argument
  // sets the stacking, from n = 0 at the bottom to n = 8 on top, so with room for eight full
  // pictures it is item 0 that goes without.
  for (std::uint8_t n = 0; n < 9; ++n) materials.push_back(material_record(id_of(n, 0xD0), id_of(n, 0xD1), 10 + 20.0f * n, 10, n));
  h.intake(calls, true, me(), scene_record("1", materials));
  h.settle();
  ASSERT_EQ(h.state().textures.size(), 9u);
  std::size_t full = 0;
  for (const auto& [asset, texture] : h.state().textures) {
    if (texture.full) {
      ++full;
      EXPECT_EQ(texture.full->width, 1024) << "the full picture fits 1024 pixels";
    }
  }
  // All nine are downloaded once, because the bottom one needs its content for the thumbnail too.
  // Its full picture is then not kept.
  EXPECT_EQ(full, 8u);
  EXPECT_FALSE(h.state().textures.at(id_of(0, 0xD1)).full) << "the bottom one keeps its thumbnail";
  EXPECT_EQ(count_of(calls->calls(), "material"), 9u);

  // The topmost one leaves the canvas: the bottom one comes to the front and is read again.
  h.on_board([](scene::Board& board, toolkit::Context<scene::Board>&) { board.model.doc.get_mut(id_of(8, 0xD0))->frame.position = {5000, 10}; });
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.load_images(cx); });
  h.settle();
  // The tenth request is for item 0 alone. Its content was not kept after the first load, while
  // the other seven still have their full pictures.
  EXPECT_EQ(count_of(calls->calls(), "material"), 10u);
  EXPECT_TRUE(h.state().textures.at(id_of(0, 0xD1)).full);
}

TEST(CloudSceneItems, AMaterialRemovedWhileItLoadsKeepsNothing) {
  SceneHarness h;
  show_canvas(h);
  auto calls = std::make_shared<FakeCalls>();
  // The two materials get different outcomes, a good picture for kItem and an error for any other
  // id, so both ways a load can end are tried on a material that has left.
  calls->materials = [](const std::string& id) -> Result<SharedMaterial> {
    if (id == kItem.to_string()) return SharedMaterial{{{"kind", "image"}}, png_bytes(64, 64)};
    return quro_core::fail(std::string("下载中断"));
  };
  h.intake(calls, true, me(), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
  // There is no settle after the intake, so the load is still open when the next scene removes its
  // material.
  EXPECT_TRUE(h.state().load_running);
  // The room removes it before the load's outcome is taken in.
  h.intake(calls, true, me(), scene_record("2"));
  h.settle();
  EXPECT_FALSE(h.state().load_running);
  EXPECT_TRUE(h.state().textures.empty()) << "nothing kept for a material that left";
  EXPECT_FALSE(h.shown().images.contains(kAsset));

  // A failed load of a material that left records no failure either.
  const Uuid other = id_of(45), other_asset = id_of(46);
  // The same order with a load that fails: the material is listed and removed before anything
  // settles, so the error arrives for an asset the scene no longer has.
  h.intake(calls, true, me(), scene_record("3", ordered_json::array({material_record(other, other_asset, 100, 100)})));
  h.intake(calls, true, me(), scene_record("4"));
  h.settle();
  EXPECT_TRUE(h.state().load_failures.empty());
}

TEST(CloudSceneItems, LoadFailuresAreKeptPerMaterialAfterTheSceneIsReadAgain) {
  struct Case {
    const char* name;
    Result<SharedMaterial> answer;
    std::string failure;
  };
  // Starts from a real PNG and changes only the header, so the picture has to be refused for the
  // size it claims. No 20,000 pixel image needs to be built for the test.
  std::string wide = png_bytes(4, 4);
  // A PNG keeps its width in bytes 16 to 19, highest byte first. 0x4E20 is 78 * 256 + 32, which is
  // 20,000.
  wide[16] = 0;
  wide[17] = 0;
  wide[18] = 0x4E;  // 20,000 pixels wide in the header
  wide[19] = 0x20;
  const auto shared = [](ordered_json manifest, std::string bytes) -> Result<SharedMaterial> {
    return SharedMaterial{std::move(manifest), std::move(bytes)};
  };
  ordered_json bad_pages = pdf_manifest(4);
  // The list still has the four entries the document needs, so the page count fits and the bad id
  // is the reason for the failure.
  bad_pages["pages"][1]["pageId"] = "x";
  ordered_json other_adapter = {{"kind", "web_link"}};
  other_adapter["content"] = {{"adapterId", "frame-v2"}, {"url", "https://example.com/"}};
  // The adapter is the supported one, so the missing address is the first thing left to refuse.
  ordered_json no_address = {{"kind", "web_link"}};
  no_address["content"] = {{"adapterId", "isolated-web-v1"}};
  const ordered_json picture_kind = {{"kind", "image"}};
  const std::vector<Case> cases{
      {"a PDF without pages", shared({{"kind", "pdf"}}, demo_pdf()), "PDF 清单缺少页码"},
      {"a PDF with another page count", shared(pdf_manifest(2), demo_pdf()), "PDF 页数与清单不符"},
      {"a PDF page id that is no id", shared(bad_pages, demo_pdf()), "PDF 页码无效"},
      {"another web adapter", shared(other_adapter, ""), "尚未支持此网页适配器"},
      {"a web link without address", shared(no_address, ""), "网页地址缺失"},
      {"bytes that are no picture", shared(picture_kind, "hello"), "图片格式无效"},
      {"a picture 20,000 pixels wide", shared(picture_kind, wide), "图片解码失败或超出限制"},
      {"a JPEG 20,000 pixels wide", shared(picture_kind, jpeg_string(20000, 8)), "图片解码失败或超出限制"},
      {"a JPEG cut before its frame header", shared(picture_kind, jpeg_string(16, 16).substr(0, 20)), "图片解码失败或超出限制"},
      {"the service's refusal", quro_core::fail(std::string("素材版本不一致")), "素材版本不一致"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    show_canvas(h);
    auto calls = std::make_shared<FakeCalls>();
    // The answer is the same on each request, so a retry would show up as a second material call
    // and not as a different failure.
    calls->materials = [&](const std::string&) { return c.answer; };
    h.intake(calls, true, me(), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
    h.settle();
    ASSERT_TRUE(h.state().load_failures.contains(kAsset));
    EXPECT_EQ(h.state().load_failures.at(kAsset), c.failure);
    const auto made = calls->calls();
    const auto material = std::find(made.begin(), made.end(), "material");
    // Checked before the next search starts from this position. The snapshot is looked for from
    // the material call onwards, so one made earlier, when the room was first taken in, does not
    // count.
    ASSERT_NE(material, made.end());
    EXPECT_NE(std::find(material, made.end(), "snapshot"), made.end()) << "the scene is read again after a failure";
    // A further pass finds the failure recorded for this asset and leaves the material alone.
    h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
    h.settle();
    EXPECT_EQ(count_of(calls->calls(), "material"), 1u) << "a failure is not retried by itself";
  }
}

TEST(CloudSceneItems, WebLinksAndCachedPackagesBecomeBoardPages) {
  {
    SceneHarness h;
    show_canvas(h);
    auto calls = std::make_shared<FakeCalls>();
    // A web link has no bytes of its own: the manifest carries the adapter and the address, and
    // the content string stays empty.
    calls->materials = [](const std::string&) -> Result<SharedMaterial> {
      return SharedMaterial{{{"kind", "web_link"}, {"content", {{"adapterId", "isolated-web-v1"}, {"url", "https://example.com/lesson"}}}}, ""};
    };
    h.intake(calls, true, me(), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
    h.settle();
    ASSERT_TRUE(h.state().webs.contains(kAsset)) << (h.state().load_failures.empty() ? "" : h.state().load_failures.begin()->second);
    EXPECT_EQ(h.state().webs.at(kAsset).second.type, model::WebKind::Type::Plain);
    // The loaded link also has to turn the item's object on the board into a web page. The entry
    // in `webs` alone would not show that.
    const auto* object = h.shown().model.doc.get(kItem);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(std::holds_alternative<model::Web>(object->content));
  }
  {
    SceneHarness h;
    show_canvas(h);
    auto calls = std::make_shared<FakeCalls>();
    // With a package path at hand no material answer is set up. The page is opened from the cached
    // folder at index.html.
    calls->package = std::filesystem::path("/cache/packages/deck");
    h.intake(calls, true, me(), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
    h.settle();
    ASSERT_TRUE(h.state().webs.contains(kAsset));
    EXPECT_EQ(h.state().webs.at(kAsset).first, "index.html");
    EXPECT_EQ(h.state().webs.at(kAsset).second.type, model::WebKind::Type::Package);
    EXPECT_EQ(h.state().webs.at(kAsset).second.package_path, "/cache/packages/deck");
    EXPECT_EQ(count_of(calls->calls(), "material"), 0u) << "a cached package is not downloaded";
  }
}

// --- shared PDF reading -----------------------------------------------------------------------

constexpr double kServerNow = 1'800'000'000'000.0;

// Turns milliseconds into nanoseconds for the clock type. kServerNow becomes 1.8e18, which fits in
// 64 signed bits. A double is exact to 256 ns at that size, far finer than the milliseconds used
// here.
std::string at_ms(double ms) {
  return quro_core::kit::write_rfc3339_utc(
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6))));
}

// A short form of the lease holder for these tests. `expires` is in milliseconds on the service
// clock and is turned into text when the view state is built.
struct Controller {
  Uuid participant;
  Uuid connection;
  std::uint64_t version;
  std::uint64_t term;
  double expires;
};

// Builds a view of the one test PDF. An empty controller means that nobody holds the lease, which
// is the state in which a teacher asks for it.
pdf_view::State view_state(std::uint64_t revision, std::uint64_t epoch, std::uint64_t sequence, int page,
                           std::optional<Controller> controller) {
  pdf_view::State state;
  state.instance_id = kItem;
  state.asset_version_id = kAsset;
  state.class_session_id = kSession;
  state.revision = revision;
  state.control_epoch = epoch;
  state.sequence = sequence;
  state.anchor = pdf_view::Anchor{page_of(page), {0.5, 0.5}, {0.5, 0.5}, 1};
  if (controller) {
    // The order differs from the short form above: here the participant's version comes before the
    // connection.
    state.controller = pdf_view::Controller{controller->participant, controller->version, controller->connection,
                                            controller->term, at_ms(controller->expires)};
  }
  return state;
}

// Writes a view the way the room sends it. The counters go out as decimal strings, and a view
// without a holder has an explicit null controller.
ordered_json view_json(const pdf_view::State& state) {
  ordered_json out = {{"instanceId", state.instance_id.to_string()},
                      {"assetVersionId", state.asset_version_id.to_string()},
                      {"classSessionId", state.class_session_id.to_string()},
                      {"revision", std::to_string(state.revision)},
                      {"controlEpoch", std::to_string(state.control_epoch)},
                      {"sequence", std::to_string(state.sequence)},
                      {"anchor", state.anchor.to_json()},
                      {"controller", nullptr}};
  if (state.controller) {
    out["controller"] = {{"participantId", state.controller->participant_id.to_string()},
                         {"participantVersion", std::to_string(state.controller->participant_version)},
                         {"connectionId", state.controller->connection_id.to_string()},
                         {"leaseTerm", std::to_string(state.controller->lease_term)},
                         {"expiresAt", state.controller->expires_at}};
  }
  return out;
}

// A room scene with the PDF material and its view, timed on the service clock.
ordered_json pdf_scene(SceneHarness& h, std::string revision, const pdf_view::State& view, double receipt_shift = 0) {
  auto material = material_record(kItem, kAsset, 100, 100);
  material["pdfView"] = view_json(view);
  auto scene_json = scene_record(std::move(revision), ordered_json::array({material}));
  // Pairs the harness clock's present time with kServerNow, so the scene can work out the offset
  // between the two clocks. A lease that ends at kServerNow + 30000 then has 30 seconds left,
  // whatever the harness clock reads.
  const double wall = std::chrono::duration<double, std::milli>(h.holder.clock.wall().time_since_epoch()).count();
  scene_json["_receiptTimeMs"] = wall + receipt_shift;
  scene_json["_serverAtReceiptMs"] = kServerNow;
  scene_json["_serverUncertaintyMs"] = 0;
  return scene_json;
}

// Version 3 is the participant version that the controllers in these tests carry, so a lease and
// its holder's entry agree.
ordered_json present(const Uuid& id, std::string role) {
  return {{"id", id.to_string()}, {"role", std::move(role)}, {"status", "present"}, {"version", "3"}};
}

std::shared_ptr<FakeCalls> pdf_calls() {
  auto calls = std::make_shared<FakeCalls>();
  // This client's connection with lease term 7. The teacher's controller repeats both values,
  // while the leader in the follower test has another connection and term 5.
  calls->own_lease = std::pair{kConnection, std::uint64_t{7}};
  calls->materials = [](const std::string&) -> Result<SharedMaterial> { return SharedMaterial{pdf_manifest(4), demo_pdf()}; };
  return calls;
}

TEST(CloudSceneReading, TheTeacherTakesTheLeaseThenCommitsItsReadingAfterAQuarterSecond) {
  SceneHarness h;
  show_canvas(h);
  auto calls = pdf_calls();
  const Controller mine{kMe, kConnection, 3, 7, kServerNow + 30000};
  // Counts up with each answer, so every state the service returns is newer than the one in the
  // scene, which has revision 1.
  std::atomic<std::uint64_t> revision{1};
  calls->views = [&](const std::string& call, const Uuid&) -> Result<pdf_view::State> {
    // Granting control moves the epoch from 1 to 2 and names this client as the holder. The
    // sequence starts again at 0.
    if (call == "pdf_view_control") return view_state(++revision, 2, 0, 0, mine);
    if (call == "pdf_view_commit") {
      // Reads the sequence from the request being answered and sends it back. That is how the
      // scene can tell which local step was committed and drop it.
      const auto args = calls->arguments("pdf_view_commit").back();
      return view_state(++revision, 2, args["sequence"].get<std::uint64_t>(), 2, mine);
    }
    return quro_core::fail(std::string("unexpected"));
  };
  const auto everyone = ordered_json::array({present(kMe, "teacher")});
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    s.update_room(calls, true, me(), everyone, nullptr, pdf_scene(h, "1", view_state(1, 1, 0, 0, std::nullopt)), cx);
  });
  h.settle();
  ASSERT_TRUE(h.state().pdf_pages.contains(kAsset)) << (h.state().load_failures.empty() ? "" : h.state().load_failures.begin()->second);
  const auto* object = h.shown().model.doc.get(kItem);
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(std::holds_alternative<model::Pdf>(object->content)) << "the shared PDF is on the board";

  // The first pass after loading asks for control, once, under the committed epoch.
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  h.settle();
  auto asked = calls->arguments("pdf_view_control");
  ASSERT_EQ(asked.size(), 1u);
  // The epoch of the view in the scene, where nobody held the lease yet. The answer then raises it
  // to 2.
  EXPECT_EQ(asked[0]["expected"], 1);
  EXPECT_EQ(asked[0]["owner"], kMe.to_string());
  ASSERT_TRUE(h.state().reading.replicas.contains(kItem));
  ASSERT_TRUE(h.state().reading.replicas.at(kItem).committed().controller);
  EXPECT_EQ(h.state().reading.replicas.at(kItem).committed().controller->participant_id, kMe);

  // The teacher reads page 3: proposed at once, committed 250 ms after the last change.
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    // Page index 2 is the third page. The read is kept as a local step and counts as unsaved until
    // its commit has come back.
    s.pdf_read(scene::PdfRead{2, {0.5f, 0.25f}, {0.5f, 0.5f}, 1.5f, kItem}, cx);
  });
  EXPECT_EQ(h.state().reading.local_reads.size(), 1u);
  EXPECT_FALSE(h.state().unsaved().empty());
  // The preview is ready before anything is committed, so followers need not wait for the quarter
  // second. The session and media epoch come from the given scope, the connection and lease term
  // from this client's lease.
  const auto preview = h.state().pdf_outgoing({kSession, 9}, h.holder.clock.now());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->anchor.page_id, page_of(2));
  EXPECT_EQ(preview->connection, kConnection);
  EXPECT_EQ(preview->lease_term, 7);
  EXPECT_EQ(preview->media_epoch, 9);
  h.holder.clock.advance(200ms);
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  h.settle();
  EXPECT_TRUE(calls->arguments("pdf_view_commit").empty()) << "nothing is committed within 250 ms of a change";
  // 200 ms and 60 ms make 260 ms since the change, just past the limit. The clock moves only when
  // told to, so the test does not depend on how fast it runs.
  h.holder.clock.advance(60ms);
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  h.settle();
  const auto commits = calls->arguments("pdf_view_commit");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0]["anchor"]["pageId"], page_of(2).to_string());
  // The answer has been taken in by now. This further pass finds that the committed state covers
  // the local step and clears it.
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  EXPECT_TRUE(h.state().reading.local_reads.empty()) << "the committed step leaves nothing to write";
  EXPECT_EQ(h.shown().model.doc.views.at(kItem).page(), 2u);

  // The room view's followers name this PDF's pages through the scene.
  namespace queries = workspace::room::scene_queries;
  EXPECT_EQ(queries::ink_pages(&h.state(), kItem),
            (std::optional<std::vector<Uuid>>(std::vector<Uuid>{page_of(0), page_of(1), page_of(2), page_of(3)})));
  // The result has two layers: an empty outer value refuses the page, and the inner one holds the
  // page's id. Index 3 is the last of the four pages, so 4 is refused.
  EXPECT_EQ(queries::preview_page(&h.state(), kItem, 3), std::optional<std::optional<Uuid>>(page_of(3)));
  EXPECT_FALSE(queries::preview_page(&h.state(), kItem, 4)) << "a page the PDF does not have is refused";
  EXPECT_FALSE(queries::ink_pages(nullptr, kItem));
}

TEST(CloudSceneReading, AClearedFailureLetsTheNextPassAskForControl) {
  SceneHarness h;
  show_canvas(h);
  auto calls = pdf_calls();
  const Controller mine{kMe, kConnection, 3, 7, kServerNow + 30000};
  calls->views = [&](const std::string&, const Uuid&) -> Result<pdf_view::State> { return view_state(2, 2, 0, 0, mine); };
  const auto everyone = ordered_json::array({present(kMe, "teacher")});
  // The failure is set in the same step that takes in the room state, so no pass can ask for
  // control before it is there.
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    s.update_room(calls, true, me(), everyone, nullptr, pdf_scene(h, "1", view_state(1, 1, 0, 0, std::nullopt)), cx);
    s.reading.failure = "阅读位置读取失败";
  });
  h.settle();
  // The PDF still loads. The failure holds back the reading requests and not the material's
  // content.
  ASSERT_TRUE(h.state().pdf_pages.contains(kAsset));
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  h.settle();
  EXPECT_TRUE(calls->arguments("pdf_view_control").empty()) << "a recorded failure stops every request";
  // Clearing the failure is enough for the next reading pass to ask. It needs no new room state
  // and no reload.
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    s.reading.failure.clear();
    s.pdf_pump(cx);
  });
  h.settle();
  EXPECT_EQ(calls->arguments("pdf_view_control").size(), 1u);
}

TEST(CloudSceneItems, TheFollowersEraserMayCutWhatTheSceneSays) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  h.intake(calls, false, me(), scene_record("1"));
  const Uuid mine = id_of(80);
  const Uuid theirs = id_of(81);
  h.with([&](CloudScene& s, CloudScene::Context&) {
    // The stroke heads go straight into the scene's state, one by each participant. The board
    // itself holds no ink, so the answers below rest on the authors recorded here.
    for (const auto& [id, author] : {std::pair{mine, kMe}, std::pair{theirs, kOther}}) {
      workspace::cloud_scene::ink::Head head;
      head.id = id;
      head.author_participant_id = author;
      s.ink.heads.emplace(id, head);
    }
  });
  namespace queries = workspace::room::scene_queries;
  EXPECT_EQ(queries::ink_erasable(&h.state(), h.shown(), kOther, false), (model::IdSet{theirs}));
  // With the last argument set, the author no longer matters and both strokes may be cut. Without
  // it, a participant gets just their own, and an unknown participant gets none.
  EXPECT_EQ(queries::ink_erasable(&h.state(), h.shown(), kMe, true), (model::IdSet{mine, theirs}));
  EXPECT_TRUE(queries::ink_erasable(&h.state(), h.shown(), std::nullopt, false).empty());
  EXPECT_TRUE(queries::ink_erasable(nullptr, h.shown(), kOther, false).empty()) << "without a scene only the teacher may";
}

TEST(CloudSceneReading, AFollowerShowsTheLeadersLivePreviewOnItsBoardAndFallsBackOnForget) {
  SceneHarness h;
  show_canvas(h);
  auto calls = pdf_calls();
  calls->views = [](const std::string&, const Uuid&) -> Result<pdf_view::State> { return quro_core::fail(std::string("x")); };
  // The leader's lease is on the peer connection with term 5. The preview and its sender below
  // have to name the same connection and term to be accepted.
  const Controller leader{kOther, kPeerConnection, 3, 5, kServerNow + 30000};
  const auto everyone = ordered_json::array({present(kOther, "teacher"), present(kMe, "student")});
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    s.update_room(calls, false, me(), everyone, nullptr, pdf_scene(h, "1", view_state(1, 1, 0, 1, leader)), cx);
  });
  h.settle();
  ASSERT_TRUE(h.state().pdf_pages.contains(kAsset));
  // The PDF's pages have to be loaded before this pass, because the committed anchor names a page
  // by its id and the reader view needs its index.
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  h.settle();
  ASSERT_TRUE(h.shown().model.doc.views.contains(kItem)) << "the committed anchor is shown";
  EXPECT_EQ(h.shown().model.doc.views.at(kItem).page(), 1u);

  // Each field matches the committed view and the leader's lease. This makes it a preview that is
  // accepted, from which the cases below each change one thing.
  pdf_preview::Preview preview;
  preview.class_session = kSession;
  preview.instance = kItem;
  preview.asset_version = kAsset;
  preview.connection = kPeerConnection;
  preview.media_epoch = 9;
  preview.lease_term = 5;
  preview.control_epoch = 1;
  preview.sequence = 1;
  preview.anchor = pdf_view::Anchor{page_of(3), {0.5, 0.2}, {0.5, 0.5}, 1};
  const workspace::room::pdf_live::PdfSender sender{kOther, 3, kPeerConnection, 5};
  const workspace::room::PreviewScope scope{kSession, 9};
  workspace::room::pdf_live::CloudPdfViews views(h.scene, h.app());

  struct Refused {
    const char* name;
    std::function<void(pdf_preview::Preview&, workspace::room::pdf_live::PdfSender&)> change;
  };
  // In the second case preview and sender change together, so they still agree with each other and
  // the lease holder's connection is the only thing they break. Page index 9 is outside the four
  // pages, and media epoch 8 does not match the scope's 9.
  for (const auto& c : std::vector<Refused>{
           {"a page outside the material", [](auto& p, auto&) { p.anchor.page_id = page_of(9); }},
           {"another connection than the lease holder's", [](auto& p, auto& s) { p.connection = s.connection = kConnection; }},
           {"another media epoch", [](auto& p, auto&) { p.media_epoch = 8; }},
       }) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copies, so a change made for one does not reach the next or the
    // good preview sent afterwards.
    auto changed = preview;
    auto who = sender;
    c.change(changed, who);
    EXPECT_FALSE(views.receive(changed, who, scope));
    EXPECT_EQ(h.shown().model.doc.views.at(kItem).page(), 1u);
  }
  // The refused previews carried sequence 1 as well. That this one is still accepted shows that a
  // refusal does not use up the sequence number.
  EXPECT_TRUE(views.receive(preview, sender, scope));
  EXPECT_EQ(h.shown().model.doc.views.at(kItem).page(), 3u) << "the live preview moves the board's reader view";
  EXPECT_FALSE(views.outgoing(scope)) << "a follower sends nothing";

  // The committed anchor was not touched by the preview, so the board has page 1 to go back to
  // without asking the service.
  views.forget();
  EXPECT_EQ(h.shown().model.doc.views.at(kItem).page(), 1u) << "forgetting falls back to the committed anchor";
  EXPECT_TRUE(calls->arguments("pdf_view_control").empty()) << "a student never asks for control";
}

}  // namespace
}  // namespace cloud_scene_items_tests
