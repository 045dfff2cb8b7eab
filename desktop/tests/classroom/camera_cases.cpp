// The camera column: when it shows and which sources, what each tile says
// of its participant (name, sound, badges, network, status text), its hover
// actions and who may drag it onto the board; and the one reader of the
// media state with the values derived from it.
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "classroom_support.h"
#include "scene/media/media_status.h"
#include "toolkit/raster.h"

namespace classroom_camera_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
using quro_core::scene::camera::CameraState;
using workspace::ui::Icon;

// A class whose call is ours: the own camera "u-1", the remote "u-2".
struct CallHarness : ClassroomHarness {
  // Without a chrome the view stays as the base harness leaves it, which is how the no-chrome
  // cases run. The view's room_tag and the owner that state() writes into the media session are
  // the same text, "classroom-a"; the two must stay equal, since that is how the call counts as
  // this class's own.
  explicit CallHarness(std::optional<SessionChrome> chrome = teacher_chrome(), nlohmann::json extra = nlohmann::json::object()) {
    if (chrome) apply(*chrome);
    with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "classroom-a"; });
    state(std::move(extra));
  }
  // Starts from the same joined status on each call and lays `extra` over it, so a case names only
  // the keys that differ and nothing lingers from an earlier call. A case written as {} arrives
  // here as JSON null, not as an empty object; update() throws on anything but an object, hence
  // the check.
  void state(nlohmann::json extra) {
    on_media([&](MediaSession& m, MediaSession::Context&) {
      m.state = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "u-2"}, {"mic", true}, {"camera", true}};
      if (extra.is_object()) m.state.update(extra);
      m.user = "u-1";
      m.owner = "classroom-a";
    });
    redraw();
  }
  // Writes the stage window straight into the board's document, past the placing a user would do.
  // The id is the number of windows plus one, so a second window gets another id than the first,
  // and the room is read from the session, so the window names the same source as the call does.
  void place(const char* user) {
    on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
      b.model.doc.windows.push_back(
          {cloud_scene_testing::id_of(static_cast<std::uint8_t>(b.model.doc.windows.size() + 1)), {media.read(*app).room, user},
           {0, 0, 400, 300}});
    });
    redraw();
  }
  // The tests write fields of the session, the view and the board directly, which tells the view
  // nothing. The notify marks it as changed, so that the draw after it builds the tiles anew from
  // those fields.
  void redraw() {
    with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    draw();
  }
  // Counts up from index 0 and stops at the first index without a tile, so the result is right
  // only while the column numbers its tiles without gaps.
  std::size_t tiles() {
    std::size_t n = 0;
    while (driver().exists(toolkit::ElementId("camera", n))) ++n;
    return n;
  }
  // The draw after the hover is needed because the actions of a tile are built only once the
  // pointer is known to be over it. A failed ASSERT here leaves this helper, not the test that
  // called it.
  void hover_tile(std::size_t n) {
    ASSERT_TRUE(driver().hover(toolkit::ElementId("camera", n)));
    draw();
  }
};

// The column shows for one of several reasons, and the rows take them away one at a time. With
// both sources placed nothing is left to list, so it hides, unless the strip is open or a screen
// is being shared; then both tiles return although their windows are still on the board.
TEST(CameraColumn, ShowsBySharedClassPhasePlacementStripAndScreenShare) {
  struct Case {
    const char* name;
    bool chrome;  // a shared teacher's chrome
    nlohmann::json state;
    int placed;  // of the two sources, from the remote one on
    bool strip;
    bool column;
    std::size_t tiles;
  };
  // The status is merged over the joined one, so the "joining" row still has remotePresent true
  // and counts two tiles. A remoteScreen of 5 is no text and reads as no remote screen, so that
  // row hides the column like plain "all placed". Sharing counts in phase 2 but not in phase 1.
  const Case cases[] = {
      {"idle, no chrome", false, {{"phase", 0}}, 0, false, false, 0},
      {"idle, shared class", true, {{"phase", 0}}, 0, false, true, 0},
      {"joining, no chrome", false, {{"phase", 1}}, 0, false, true, 2},
      {"in the room", true, {}, 0, false, true, 2},
      {"the remote placed", true, {}, 1, false, true, 1},
      {"all placed", true, {}, 2, false, false, 0},
      {"all placed, strip open", true, {}, 2, true, true, 2},
      {"all placed, sharing", true, {{"sharing", true}}, 2, false, true, 2},
      {"all placed, a remote screen", true, {{"remoteScreen", "u-2"}}, 2, false, true, 2},
      {"all placed, a remote screen of no text", true, {{"remoteScreen", 5}}, 2, false, false, 0},
      {"all placed, sharing while joining", true, {{"phase", 1}, {"sharing", true}}, 2, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallHarness h(c.chrome ? std::optional<SessionChrome>(teacher_chrome()) : std::nullopt, c.state);
    // The remote user comes first, so placed = 1 puts "u-2" on the board and leaves the own tile,
    // and placed = 2 leaves none.
    const char* users[] = {"u-2", "u-1"};
    for (int i = 0; i < c.placed; ++i) h.place(users[i]);
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
      v.strip_expanded = c.strip;
      cx.notify();
    });
    h.draw();
    EXPECT_EQ(h.driver().exists("camera-column"), c.column);
    EXPECT_EQ(h.tiles(), c.tiles);
    // The empty card stands in for tiles inside a visible column, so it must be absent both when
    // there are tiles and when the column itself is hidden. Of these rows only the idle shared
    // class shows it.
    EXPECT_EQ(h.driver().exists("camera-empty"), c.column && c.tiles == 0);
  }
}

// One the class knows has left loses their tile at once, though the call
// lists them until the media server lets them go; the own tile never goes.
TEST(CameraColumn, OneTheClassKnowsLeftHasNoTileWhileTheCallStillListsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> departed;
    bool strip;
    std::size_t tiles;
  };
  // The status lists "u-2" as present in all rows, so a count of 1 can come only from the departed
  // list. Opening the strip does not bring the tile back, and "u-1" in the list changes nothing
  // because it is the own user.
  const Case cases[] = {
      {"nobody left", {}, false, 2},
      {"the remote left", {"u-2"}, false, 1},
      {"the remote left, strip open", {"u-2"}, true, 1},
      {"someone else left", {"u-3"}, false, 2},
      {"the own media user is never dropped", {"u-1"}, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionChrome chrome = teacher_chrome();
    chrome.departed = c.departed;
    CallHarness h(chrome);
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
      v.strip_expanded = c.strip;
      cx.notify();
    });
    h.draw();
    EXPECT_EQ(h.tiles(), c.tiles);
    EXPECT_TRUE(h.driver().exists(toolkit::ElementId("camera", 0)));
    // The departed user is already gone from the call frame, not merely left undrawn, so whatever
    // else reads the frame's live sources agrees with the column. The counts can be compared
    // directly because no window is placed here.
    EXPECT_EQ(h.with([](ClassroomView& v, ClassroomView::Context& cx) { return v.call_frame(cx.app()).live.size(); }),
              c.tiles);
  }
}

// Someone present whose media the call does not list (their call or ours
// down, the media server out of reach) keeps a tile: their name, and the
// call's state in words where the picture would be. Their window on the
// board says the same; the strip shows the tile too. Without a call to wait
// for (a class over, a free board) nothing stands in; one the class knows
// left has no tile, and their window says they left, still by their name.
TEST(CameraColumn, APresentPeerWithoutMediaKeepsATileOfTheirNameThatSaysTheCallsState) {
  struct Case {
    const char* name;
    nlohmann::json state;
    std::string call_waiting;
    bool present;  // the student, "u-2", is present (else the class knows they left)
    bool placed;   // the student's window is on the board
    bool strip;
    std::size_t tiles;
    std::optional<std::size_t> waiting;  // the index of the tile that says the call's state
    bool empty_card;
  };
  const std::string stalled = "音视频中断，正在恢复…";
  const nlohmann::json down = {{"remotePresent", false}};
  // The waiting tile comes after the live ones. With our call down there is no own tile, so the
  // student's is index 0; once we are joining or joined the own tile takes 0 and the student's
  // becomes 1. A window on the board replaces the waiting tile, giving one tile, until the strip
  // is open and it comes back as the second.
  const Case cases[] = {
      {"our call is down", {{"phase", 0}}, "正在连接音视频…", true, false, false, 1, 0, false},
      {"our call joins again", {{"phase", 1}, {"remotePresent", false}}, stalled, true, false, false, 2, 1, false},
      {"the student's call is down", down, "等待对方连接音视频…", true, false, false, 2, 1, false},
      {"the student's media flows", nlohmann::json::object(), "等待对方连接音视频…", true, false, false, 2, std::nullopt, false},
      {"the student's window stands in", down, stalled, true, true, false, 1, std::nullopt, false},
      {"the strip shows the tile too", down, stalled, true, true, true, 2, 1, false},
      {"no call to wait for", {{"phase", 0}}, "", true, false, false, 0, std::nullopt, true},
      {"the student left", down, stalled, false, false, false, 1, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionChrome chrome = teacher_chrome();
    chrome.call_waiting = c.call_waiting;
    // Someone present is in chrome.tiles. Someone who left is moved to chrome.absent, which still
    // gives their name, and their media id goes into departed, which takes their tile away.
    if (c.present) {
      chrome.tiles = {student_tile("s-1", "u-2")};
    } else {
      chrome.absent = {student_tile("s-1", "u-2")};
      chrome.departed = {"u-2"};
    }
    CallHarness h(chrome, c.state);
    if (c.placed) h.place("u-2");
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
      v.strip_expanded = c.strip;
      cx.notify();
    });
    h.draw();
    EXPECT_EQ(h.tiles(), c.tiles);
    EXPECT_EQ(h.driver().exists("camera-empty"), c.empty_card);
    // Three indices reach one past the largest tile count in the table. An optional without a
    // value equals no number, so for rows without a waiting tile this demands that none of the
    // three says the call's state.
    for (std::size_t n = 0; n < 3; ++n) {
      EXPECT_EQ(h.driver().exists(toolkit::ElementId("camera-call-state", n)), c.waiting == n) << n;
    }
    const auto call = h.with([](ClassroomView& v, ClassroomView::Context& cx) { return v.call_frame(cx.app()); });
    // Asks the function directly as well as the drawn view. The strip is passed in because it
    // decides whether a peer whose window is on the board still gets a waiting tile.
    const auto waiting = classroom::waiting_tiles(call, &chrome, c.strip);
    ASSERT_EQ(waiting.size(), c.waiting ? 1u : 0u);
    if (c.waiting) {
      // Their tile names them as the class knows them, never "对方".
      EXPECT_EQ(classroom::source_info(waiting[0]->media_user, call, &chrome).name, "学生");
    }
    // The student is present in the rows that place a window, so the window must carry the call's
    // state and not the text for someone who left, whether the strip is open or not.
    if (c.placed) {
      EXPECT_TRUE(h.driver().exists(toolkit::ElementId("stage-video-call-state", 0)));
      EXPECT_FALSE(h.driver().exists(toolkit::ElementId("stage-video-left", 0)));
    }
  }
  // A window of one the class knows left says so under their name; one of
  // someone present whose call is down says the call's state.
  SessionChrome chrome = teacher_chrome();
  chrome.absent = {student_tile("s-1", "u-2")};
  EXPECT_EQ(classroom::source_info("u-2", {}, &chrome).name, "学生");
  EXPECT_EQ(classroom::source_info("u-3", {}, &chrome).name, "对方") << "one the class never knew";
  // The arguments are own, left, camera state and the call's waiting text. Having left wins over
  // the call's text, and the call's text wins over the plain wait for video, which remains when no
  // text is given.
  EXPECT_EQ(classroom::window_waiting_text(false, true, CameraState::Live, "正在连接音视频…"), "已离开课堂");
  EXPECT_EQ(classroom::window_waiting_text(false, false, CameraState::Live, "正在连接音视频…"), "正在连接音视频…");
  EXPECT_EQ(classroom::window_waiting_text(false, false, CameraState::Live), "等待视频…");
}

// Once the class has ended its call comes back no more: no placeholder
// stands in the column, and no tile says the call is being recovered.
TEST(CameraColumn, AnEndedClassKeepsNoPlaceholderAndNoStall) {
  // These are the two states that give a present student a waiting tile in a live class. Here the
  // student is present too, so it is the ended chrome that must keep the column, the empty card
  // and the stalled mark away.
  for (const nlohmann::json& state : {nlohmann::json{{"phase", 0}}, nlohmann::json{{"phase", 1}, {"remotePresent", false}}}) {
    SCOPED_TRACE(state.dump());
    SessionChrome chrome = teacher_chrome();
    chrome.live = false;
    chrome.ended = true;
    chrome.tiles = {student_tile("s-1", "u-2")};
    CallHarness h(chrome, state);
    // The session's user is emptied after the harness has set it, so the call names no own user
    // either. It has to come before the redraw, as the view takes the user from the session when
    // it is built.
    h.on_media([](MediaSession& m, MediaSession::Context&) { m.user.clear(); });
    h.redraw();
    EXPECT_FALSE(h.driver().exists("camera-empty"));
    EXPECT_FALSE(h.driver().exists("camera-column"));
    EXPECT_FALSE(h.driver().exists(toolkit::ElementId("media-stalled", 0)));
  }
}

// Positions are measured from the board's drop target, so what surrounds the board in the window
// does not matter. A tile ends at 12 + 220 = 232 from its left edge, and the board's left inset of
// 236 keeps clear of that. The second tile starts 124 + 8 = 132 below the first.
TEST(CameraColumn, TilesAre220By124UnderTheBoardAreasCornerInSourceOrder) {
  CallHarness h;
  auto area = h.driver().find("object-drop-target");
  auto own = h.driver().find(toolkit::ElementId("camera", 0));
  auto remote = h.driver().find(toolkit::ElementId("camera", 1));
  ASSERT_TRUE(area && own && remote);
  EXPECT_EQ(own->bounds.origin.x - area->bounds.origin.x, 12);
  EXPECT_EQ(own->bounds.origin.y - area->bounds.origin.y, 12);
  EXPECT_EQ(own->bounds.size.width, 220);
  EXPECT_EQ(own->bounds.size.height, 124);
  EXPECT_EQ(remote->bounds.origin.y - own->bounds.origin.y, 124 + 8);
  EXPECT_EQ(h.board().left_inset, 236);
}

TEST(CameraColumn, ASpeakerHasAGreenBorderAndAPictureFillsTheTile) {
  CallHarness h;
  // Reads one pixel at an offset from a tile's corner: (40, 1) lies in the top border and (110,
  // 62) in the middle of a 220 by 124 tile. ASSERT cannot be used in a lambda that returns a
  // value, so a failed lookup is recorded by EXPECT and answered with 0.
  auto sample = [&](std::size_t n, float dx, float dy) {
    auto tile = h.driver().find(toolkit::ElementId("camera", n));
    auto picture = h.driver().screenshot();
    EXPECT_TRUE(tile && picture);
    if (!tile || !picture) return std::uint32_t{0};
    return picture->pixel(static_cast<int>(tile->bounds.origin.x + dx), static_cast<int>(tile->bounds.origin.y + dy)).to_rgba32();
  };
  const auto speaking = toolkit::rgb(0x8FD0A8).to_rgba32();
  EXPECT_NE(sample(1, 40, 1), speaking);
  h.on_media([](MediaSession& m, MediaSession::Context&) { m.remote_voice = true; });
  h.redraw();
  EXPECT_EQ(sample(1, 40, 1), speaking);
  EXPECT_NE(sample(0, 40, 1), speaking) << "the own tile follows the own voice";
  // A red picture of the remote source, shown across the tile.
  auto raster = toolkit::Raster::blank(64, 36);
  // The bytes of a pixel are blue, green, red, alpha, so setting the third and fourth gives opaque
  // red.
  for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
    raster.pixels[i + 2] = 0xFF;
    raster.pixels[i + 3] = 0xFF;
  }
  h.on_media([&](MediaSession& m, MediaSession::Context&) {
    scene::media::SourceImage shown;
    shown.source = {m.room, "u-2"};
    shown.sequence = 1;
    shown.image = std::make_shared<const toolkit::Raster>(std::move(raster));
    m.images.push_back(std::move(shown));
  });
  h.redraw();
  EXPECT_EQ(sample(1, 110, 62), toolkit::rgb(0xFF0000).to_rgba32());
}

// A new picture of a source whose tile shows one paints that tile alone,
// read anew when painted, without building the view, as a whole frame
// paints it; the first picture of a source that had none, and the last one
// going, build the view, so that the tile shows the picture or its text.
TEST(CameraColumn, ANewPictureRepaintsItsTileAloneAndAFirstOrLastPictureBuildsTheView) {
  CallHarness h;
  toolkit::Window& window = *h.app->window(h.window.id());
  std::uint64_t version = 0;
  // The remote source's picture of one colour (0xRRGGBB), or none.
  const auto show = [&](std::optional<std::uint32_t> colour) {
    // The earlier picture of "u-2" is removed first, so the session holds at most one for that
    // source, and none when no colour is given.
    h.on_media([&](MediaSession& m, MediaSession::Context& cx) {
      std::erase_if(m.images, [](const scene::media::SourceImage& held) { return held.source.participant == "u-2"; });
      if (colour) {
        auto raster = toolkit::Raster::blank(64, 36);
        for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
          raster.pixels[i] = *colour & 0xFF;
          raster.pixels[i + 1] = (*colour >> 8) & 0xFF;
          raster.pixels[i + 2] = (*colour >> 16) & 0xFF;
          raster.pixels[i + 3] = 0xFF;
        }
        scene::media::SourceImage shown;
        shown.source = {m.room, "u-2"};
        // Sequence and version both rise with each picture, so the second picture differs from the
        // first by its numbers as well as by its pixels.
        shown.sequence = ++version;
        shown.version = version;
        shown.image = std::make_shared<const toolkit::Raster>(std::move(raster));
        m.images.push_back(std::move(shown));
      }
      // The event is emitted in place of the harness's redraw(), whose notify would build the view
      // each time and make the counts below meaningless.
      cx.emit(scene::media::FramesChanged{});
    });
    h.draw();
  };
  const auto tile_pixel = [&] {
    auto tile = h.driver().find(toolkit::ElementId("camera", 1));
    auto picture = h.driver().screenshot();
    EXPECT_TRUE(tile && picture);
    if (!tile || !picture) return std::uint32_t{0};
    return picture->pixel(static_cast<int>(tile->bounds.origin.x + 110), static_cast<int>(tile->bounds.origin.y + 62)).to_rgba32();
  };
  // Settles the view before anything is counted, so that a build left over from the harness is not
  // taken for one caused by a picture. The pixel read next is what the tile looks like without a
  // picture, compared again at the end.
  h.draw();
  const std::uint32_t without = tile_pixel();

  auto built = window.built_frame_count();
  show(0xFF0000);
  EXPECT_GT(window.built_frame_count(), built) << "the first picture builds the view";
  EXPECT_EQ(tile_pixel(), toolkit::rgb(0xFF0000).to_rgba32());

  built = window.built_frame_count();
  // Frames painted and frames built are counted apart: the new picture must add exactly one
  // painted frame and no built one.
  const auto frames = window.frame_count();
  show(0x00C000);
  EXPECT_EQ(window.built_frame_count(), built) << "a new picture builds nothing";
  EXPECT_EQ(window.frame_count(), frames + 1);
  const auto tile = h.driver().find(toolkit::ElementId("camera", 1));
  ASSERT_TRUE(tile);
  ASSERT_TRUE(window.last_damage().has_value());
  for (const toolkit::Bounds& area : *window.last_damage()) {
    // An area whose intersection with the tile is the area itself lies wholly inside the tile.
    EXPECT_TRUE(tile->bounds.intersect(area) == area) << "only within the tile";
  }
  auto partial = h.driver().screenshot();
  ASSERT_TRUE(partial);
  EXPECT_EQ(tile_pixel(), toolkit::rgb(0x00C000).to_rgba32());
  // Forces a full frame with the same picture still held, so that the two screenshots may differ
  // only if painting the tile alone left something stale or drew it differently.
  window.refresh();
  h.draw();
  auto whole = h.driver().screenshot();
  ASSERT_TRUE(whole);
  EXPECT_TRUE(partial->pixels == whole->pixels) << "the tile painted alone is as a whole frame paints it";

  built = window.built_frame_count();
  show(std::nullopt);
  EXPECT_GT(window.built_frame_count(), built) << "the last picture going builds the view";
  EXPECT_EQ(tile_pixel(), without);
}

TEST(CameraColumn, NamesAndSoundFollowTheChromeTileElseTheMediaState) {
  struct Case {
    const char* name;
    std::string user;
    bool with_tile;
    bool tile_audio;
    nlohmann::json state;
    const char* shown;
    bool muted;
  };
  // The two sides treat an unreadable flag differently. The own mic counts as on only when the
  // status says true, so "on" as text shows muted, while the other side is muted only by a clear
  // false, so a remoteAudio of 0 or none at all shows sound. With a tile, either the withheld
  // right or the silent media is enough to mute.
  const Case cases[] = {
      {"own, no tile, mic on", "u-1", false, true, {{"mic", true}}, "我", false},
      {"own, no tile, mic off", "u-1", false, true, {{"mic", false}}, "我", true},
      {"own, mic not a flag", "u-1", false, true, {{"mic", "on"}}, "我", true},
      {"own, mic on, none connected", "u-1", false, true, {{"mic", true}, {"micSelectionMissing", true}}, "我", true},
      {"own, mic on, one connected", "u-1", false, true, {{"mic", true}, {"micSelectionMissing", false}}, "我", false},
      {"other, no tile, sound off", "u-2", false, true, {{"remoteAudio", false}}, "对方", true},
      {"other, no tile, sound on", "u-2", false, true, {{"remoteAudio", true}}, "对方", false},
      {"other, sound unknown", "u-2", false, true, {}, "对方", false},
      {"other, sound not a flag", "u-2", false, true, {{"remoteAudio", 0}}, "对方", false},
      {"tile withholds sound", "u-2", true, false, {{"remoteAudio", true}}, "学生", true},
      {"tile allows, sound off", "u-2", true, true, {{"remoteAudio", false}}, "学生", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    classroom::CallFrame call;
    call.own_user = "u-1";
    // The status goes through the real reader rather than being set field by field, so the
    // mistyped rows test the reader and the naming together.
    const auto status = scene::media::read_media_status(c.state);
    call.mic = status.mic;
    call.mic_missing = status.mic_selection_missing;
    call.remote_audio = status.remote_audio;
    // Only the own voice is on, and remote_voice is left alone, so exactly the "u-1" rows must
    // report speaking.
    call.local_voice = true;
    SessionChrome chrome = teacher_chrome();
    if (c.with_tile) {
      auto tile = student_tile("s-1", c.user);
      tile.can_audio = c.tile_audio;
      chrome.tiles = {tile};
    }
    const auto info = classroom::source_info(c.user, call, &chrome);
    EXPECT_EQ(info.name, c.shown);
    EXPECT_EQ(info.muted, c.muted);
    EXPECT_EQ(info.own, c.user == "u-1");
    EXPECT_EQ(info.speaking, c.user == "u-1");
  }
  // Duplicated media users: the first tile speaks for both.
  SessionChrome chrome;
  // The second tile keeps the default label "学生", so the name would show it if a later tile
  // replaced the first.
  auto first = student_tile("s-1", "u-2");
  auto second = student_tile("s-2", "u-2");
  first.label = "甲";
  chrome.tiles = {first, second};
  EXPECT_EQ(classroom::source_info("u-2", {}, &chrome).name, "甲");
}

// The stage windows of an ended class come from the room document, which
// writes media ids as hyphenated UUIDs, while the call and the bindings name
// them plainly: the windows keep their names ("我", "学生") instead of
// turning into "对方".
TEST(CameraColumn, AWindowNamesItsTileWhicheverFormOfTheIdItCarries) {
  struct Case {
    const char* name;
    std::string window;
    const char* shown;
    bool own;
  };
  const std::string own = "0e750472e87f4617ab3e8e722f14ac5c";
  const std::string student = "d0bbbf734f5d4947bd3252349c4741ce";
  // Hyphens, braces and letter case are ignored when both texts are UUIDs: "{D0BBBF73-…}" finds
  // the tile stored as "d0bbbf73…". The own flag has to follow the same comparison as the name, or
  // the own window would be treated as the other side's.
  const Case cases[] = {
      {"the student, hyphenated", "d0bbbf73-4f5d-4947-bd32-52349c4741ce", "学生", false},
      {"the student, upper case in braces", "{D0BBBF73-4F5D-4947-BD32-52349C4741CE}", "学生", false},
      {"the own id, hyphenated", "0e750472-e87f-4617-ab3e-8e722f14ac5c", "我", true},
      {"the own id as the call names it", own, "我", true},
      {"another id", "11111111-2222-4333-8444-555555555555", "对方", false},
  };
  SessionChrome chrome = teacher_chrome();
  auto mine = student_tile("t-1", own);
  mine.label = "我";
  chrome.tiles = {mine, student_tile("s-1", student)};
  classroom::CallFrame call;
  call.own_user = own;
  for (const auto& c : cases) {
    const auto info = classroom::source_info(c.window, call, &chrome);
    EXPECT_EQ(info.name, c.shown) << c.name;
    EXPECT_EQ(info.own, c.own) << c.name;
  }
  // Texts that are no UUIDs count only when equal.
  EXPECT_FALSE(classroom::same_media_user("u-2", "U-2"));
  // An empty id matches no named user, so a source without a user does not take somebody's tile.
  EXPECT_FALSE(classroom::same_media_user("", "u-2"));
  EXPECT_TRUE(classroom::same_media_user("u-2", "u-2"));
}

TEST(CameraColumn, BadgesAndStatusTexts) {
  using Badges = std::vector<classroom::Badge>;
  Tile withheld = student_tile();
  withheld.can_video = false;
  withheld.hand_raised = true;
  withheld.can_operate = true;
  Tile teacher = student_tile();
  teacher.is_teacher = true;
  teacher.can_operate = true;
  classroom::SourceInfo own;
  own.own = true;
  classroom::SourceInfo other;
  struct Case {
    const char* name;
    classroom::SourceInfo info;
    const Tile* tile;
    bool camera_on;
    Badges badges;
  };
  // The badges come in a fixed order: camera, hand, pen. A withheld camera and a switched-off one
  // share one icon, so when both hold only the withheld colour is shown. The camera flag speaks of
  // the own camera alone and gives no badge on another's tile.
  const Case cases[] = {
      {"own, camera on", own, nullptr, true, {}},
      {"own, camera off", own, nullptr, false, {{Icon::CameraOff, 0xC5D4E3}}},
      {"other, camera flag off", other, nullptr, false, {}},
      {"video withheld, hand, operating", other, &withheld, true,
       {{Icon::CameraOff, 0xE5958D}, {Icon::Hand, 0xF0D27A}, {Icon::Pen, 0x9EC694}}},
      {"own, withheld beats camera off", own, &withheld, false,
       {{Icon::CameraOff, 0xE5958D}, {Icon::Hand, 0xF0D27A}, {Icon::Pen, 0x9EC694}}},
      {"a teacher's right is no badge", other, &teacher, true, {}},
  };
  for (const auto& c : cases) {
    auto info = c.info;
    info.tile = c.tile;
    EXPECT_EQ(classroom::tile_badges(info, c.camera_on), c.badges) << c.name;
  }
  // The index is the numeric value of CameraState, so reordering that enum shifts these texts.
  // Entry 5, the live camera, is empty because the tile then has its picture; a window without a
  // picture says "等待视频…" instead, as the loop further down expects.
  const char* texts[] = {"摄像头已关闭",   "正在连接音视频…",  "等待摄像头授权…",   "摄像头未获系统授权", "正在启动摄像头…", "",
                         "未检测到摄像头", "所选摄像头未连接", "无法启用所选摄像头", "摄像头没有画面",     "摄像头画面已中断"};
  for (std::uint8_t state = 0; state <= 10; ++state) {
    EXPECT_EQ(classroom::camera_status_text(static_cast<CameraState>(state)), texts[state]) << int(state);
  }
  // A value past the last state falls through to no text.
  EXPECT_EQ(classroom::camera_status_text(static_cast<CameraState>(11)), "");
  // A window on the board says the same of the own camera as its tile; a
  // live camera and the other side's video are waited for, unless the class
  // knows the other side left.
  for (std::uint8_t state = 0; state <= 10; ++state) {
    const auto own = classroom::window_waiting_text(true, false, static_cast<CameraState>(state));
    EXPECT_EQ(own, state == 5 ? std::string("等待视频…") : std::string(texts[state])) << int(state);
    EXPECT_EQ(classroom::window_waiting_text(false, false, static_cast<CameraState>(state)), "等待视频…") << int(state);
    EXPECT_EQ(classroom::window_waiting_text(false, true, static_cast<CameraState>(state)), "已离开课堂") << int(state);
  }
}

TEST(CameraColumn, NetworkQualityAndTheTeachersLossWarning) {
  struct Quality {
    std::uint64_t phase, rtt, loss;
    std::uint8_t quality;
  };
  // The rows sit on the edges, and the worse of the two measures decides: 149 ms with 4 % rates 3,
  // 150 ms alone drops it to 2, and 20 ms with 15 % is still 1. An rtt of 0 counts as not measured
  // and gives 0 even at 50 % loss, as does a phase other than 2.
  const Quality qualities[] = {{2, 149, 4, 3}, {2, 150, 0, 2}, {2, 399, 14, 2}, {2, 400, 0, 1},
                               {2, 20, 15, 1}, {2, 0, 50, 0},  {1, 100, 0, 0},  {3, 100, 0, 0}};
  for (const auto& q : qualities) {
    EXPECT_EQ(classroom::network_quality(q.phase, q.rtt, q.loss), q.quality) << q.rtt << " ms " << q.loss << " %";
  }
  struct Warning {
    const char* name;
    std::optional<SessionChrome> chrome;
    std::uint64_t phase, loss;
    bool present;
    bool warned;
  };
  auto not_live = teacher_chrome();
  not_live.live = false;
  // The limit of 15 % is inclusive. Each of the later rows has a loss of 40 %, well over it, and
  // takes away one other condition: the teacher's role, the live class, someone present, the
  // joined phase, or the chrome itself, which is passed on as a null pointer.
  const Warning warnings[] = {
      {"15 %", teacher_chrome(), 2, 15, true, true},   {"14 %", teacher_chrome(), 2, 14, true, false},
      {"a student", student_chrome(), 2, 40, true, false}, {"not live", not_live, 2, 40, true, false},
      {"nobody there", teacher_chrome(), 2, 40, false, false}, {"joining", teacher_chrome(), 1, 40, true, false},
      {"no chrome", std::nullopt, 2, 40, true, false},
  };
  for (const auto& w : warnings) {
    classroom::CallFrame call;
    call.phase = w.phase;
    call.down_loss = w.loss;
    call.remote_present = w.present;
    const auto warning = classroom::loss_warning(w.chrome ? &*w.chrome : nullptr, call);
    EXPECT_EQ(warning.has_value(), w.warned) << w.name;
  }
  classroom::CallFrame call;
  call.phase = 2;
  call.down_loss = 15;
  call.remote_present = true;
  const auto teacher = teacher_chrome();
  EXPECT_EQ(classroom::loss_warning(&teacher, call), "对方画面到达不稳（丢包 15%），建议先让学生关闭摄像头");
}

TEST(CameraColumn, APoorNetworkIsNamedOnTheOthersTileOnly) {
  CallHarness h(teacher_chrome(), {{"rtt", 500}, {"downLoss", 3}});
  EXPECT_FALSE(h.driver().exists(toolkit::ElementId("network-poor", 0)));
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("network-poor", 1)));
  // state() starts over from the joined status, so the earlier downLoss is gone too. At 100 ms
  // without loss the quality is back at 3 and the mark must go, where 500 ms had rated it 1.
  h.state({{"rtt", 100}});
  EXPECT_FALSE(h.driver().exists(toolkit::ElementId("network-poor", 1)));
}

TEST(CameraColumn, ThePlaceActionIsForUnplacedSourcesOfATeacherOutsideAScreenShare) {
  struct Case {
    const char* name;
    SessionChrome chrome;
    nlohmann::json state;
    bool place_remote;
    std::size_t hovered;  // the tile under the pointer
    std::vector<const char*> shown;
    std::vector<const char*> absent;
  };
  auto not_live = teacher_chrome();
  not_live.live = false;
  auto teacher_tile = student_tile("t-2", "u-2");
  teacher_tile.is_teacher = true;
  auto teacher_beside = teacher_chrome();
  teacher_beside.tiles = {teacher_tile};
  auto with_student = teacher_chrome();
  with_student.tiles = {student_tile()};
  auto student_with_tile = student_chrome();
  student_with_tile.tiles = {student_tile()};
  auto own_tile = teacher_chrome();
  own_tile.tiles = {student_tile("s-1", "u-1")};
  // Placing and the student's rights are decided apart. Sharing or an existing window removes
  // "action-place" and leaves "action-operation"; the own tile, another teacher's tile and a class
  // that is not live do the reverse. A student gets neither.
  const Case cases[] = {
      {"teacher, the student's tile", with_student, {}, false, 1, {"action-place", "action-operation"}, {}},
      {"teacher, the own tile", own_tile, {}, false, 0, {"action-place"}, {"action-operation"}},
      {"teacher, a placed tile", with_student, {}, true, 1, {"action-operation"}, {"action-place"}},
      {"teacher, sharing", with_student, {{"sharing", true}}, false, 1, {"action-operation"}, {"action-place"}},
      {"teacher, not live", not_live, {}, false, 1, {"action-place"}, {"action-operation"}},
      {"another teacher's tile", teacher_beside, {}, false, 1, {"action-place"}, {"action-operation"}},
      {"a student", student_with_tile, {}, false, 1, {}, {"action-place", "action-operation", "tile:u-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallHarness h(c.chrome, c.state);
    // A placed source has no tile in the closed column, so the strip is opened to have one to
    // hover. Both sources are then listed again and the remote one is back at index 1.
    if (c.place_remote) {
      h.place("u-2");
      h.with([](ClassroomView& v, ClassroomView::Context& cx) {
        v.strip_expanded = true;
        cx.notify();
      });
      h.draw();
    }
    h.hover_tile(c.hovered);
    for (const char* id : c.shown) EXPECT_TRUE(h.driver().exists(std::string(id))) << id;
    for (const char* id : c.absent) EXPECT_FALSE(h.driver().exists(std::string(id))) << id;
  }
}

TEST(CameraColumn, TheTeacherDragsATileOntoTheBoardAStudentCannot) {
  for (bool teacher : {true, false}) {
    SCOPED_TRACE(teacher ? "teacher" : "student");
    CallHarness h(teacher ? teacher_chrome() : student_chrome());
    auto board = h.shown().board;
    // The cloud scene is made for the board the view is showing and attached to that view, so a
    // tile dropped on the board reaches it.
    auto scene = h.app->new_entity<workspace::cloud_scene::CloudScene>(
        [&](workspace::cloud_scene::CloudScene::Context& cx) { return workspace::cloud_scene::CloudScene::create(board, "course", cx); });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(scene, cx); });
    h.draw();
    // The drag itself must succeed for both roles, since the pointer can make the gesture
    // anywhere; only what the drop does may differ.
    ASSERT_TRUE(h.driver().drag(toolkit::ElementId("camera", 1), "object-drop-target"));
    h.app->run_until_idle();
    // The call has no live session here: the cloud scene says the picture
    // is offline, which it says only to a placing.
    EXPECT_EQ(scene.read(*h.app).notice.empty(), !teacher);
  }
}

TEST(CameraColumn, MediaStatesOfAnyShapeReadAsAbsent) {
  const nlohmann::json states[] = {
      {{"phase", -1}},
      {{"phase", 2.5}},
      {{"phase", "2"}},
      {{"phase", 2}, {"rtt", 1e20}, {"downLoss", -1}, {"micVolume", "loud"}, {"remoteUser", 7}, {"remotePresent", "yes"}},
      nlohmann::json::array({1, 2}),
      nullptr,
      {{"phase", 18446744073709551615ull}, {"rtt", 18446744073709551615ull}, {"downLoss", 18446744073709551615ull}},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.dump());
    CallHarness h(teacher_chrome());
    // Replaces the whole status instead of merging into it: state() would pass over the array and
    // the null, and would keep the valid keys of the joined status beside the broken ones.
    h.on_media([&](MediaSession& m, MediaSession::Context&) { m.state = state; });
    h.redraw();
    const auto call = h.shown().call_frame(*h.app);
    // An rtt that fits no unsigned 64-bit number, such as 1e20, reads as 0, while the largest one
    // that fits may come through unchanged. The tile limit of 1 leaves room for the own tile,
    // which the session's user still gives.
    EXPECT_EQ(call.rtt == 0 || call.rtt == 18446744073709551615ull, true);
    EXPECT_LE(h.tiles(), 1u) << "no remote source from a mistyped state";
  }
  EXPECT_EQ(scene::media::read_media_status({{"rtt", 1e20}}).rtt, 0u);
  EXPECT_EQ(scene::media::read_media_status({{"downLoss", -1}}).down_loss, 0u);
  // A number written as a fraction is refused even when it is whole, so 2.0 is not phase 2;
  // likewise the mic flag must be a boolean, and 1 does not count as true.
  EXPECT_EQ(scene::media::read_media_status({{"phase", 2.0}}).phase, 0u);
  EXPECT_FALSE(scene::media::read_media_status({{"mic", 1}}).mic);
  EXPECT_FALSE(scene::media::read_media_status(nlohmann::json::array()).remote_screen);
}

TEST(CameraColumn, TwoHundredTilesWithOneMediaUserAndHugeNamesStayInTheirTile) {
  auto chrome = teacher_chrome();
  for (int i = 0; i < 200; ++i) {
    auto tile = student_tile("s-" + std::to_string(i), "u-2");
    tile.label = std::string(10000, 'n');
    tile.stars = 1'000'000'000'000ull;
    chrome.tiles.push_back(std::move(tile));
  }
  CallHarness h(chrome, {{"rtt", 900}, {"downLoss", 99}});
  // The tiles come from the call's two sources, not from the chrome's list, so 200 entries for
  // "u-2" still make one remote tile. Its long name, huge star count and poor network must not
  // stretch it beyond its fixed size.
  EXPECT_EQ(h.tiles(), 2u);
  auto remote = h.driver().find(toolkit::ElementId("camera", 1));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->bounds.size.width, 220);
  EXPECT_EQ(remote->bounds.size.height, 124);
}

}  // namespace
}  // namespace classroom_camera_tests
