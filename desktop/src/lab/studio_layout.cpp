// The lab window's six bands: header, call panel, scene toolbar, board
// toolbar, the main row (media area and sidebar) and the bottom bar. The
// tree is rebuilt from the studio's fields on every render and changes
// nothing; its two canvases paint nothing and only hand their bounds to the
// host, which lays its native views over them.
#include <cstdio>
#include <string>
#include <utility>

#include "lab/commands.h"
#include "lab/snapshot.h"
#include "lab/studio.h"

namespace lab {

namespace {

using toolkit::Div;
using toolkit::div;
using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

// Colours are 0xRRGGBB values passed to rgb(). kText is set on the root element, so it is the base
// colour for text that sets none of its own.
constexpr std::uint32_t kText = 0x29493E;
constexpr std::uint32_t kGreen = 0x28785E;
constexpr std::uint32_t kMuted = 0x80958A;
constexpr std::uint32_t kClosing = 0x99A691;
constexpr std::uint32_t kPlain = 0x738677;
constexpr std::uint32_t kRule = 0xDCE5DD;
constexpr std::uint32_t kButton = 0xF6F8F3;
constexpr std::uint32_t kLit = 0xE2EEE5;
constexpr std::uint32_t kPlainHover = 0xE7EEE5;
constexpr std::uint32_t kSidebar = 0xFAFCF8;

// One ink choice: id names the clickable element, and color is both the dot's fill and the value
// handed to commands::swatch.
struct Swatch {
  const char* id;
  std::uint32_t color;
};
// The order here is the order of the dots in the sidebar row. A board colour outside this list
// leaves no dot marked.
constexpr Swatch kSwatches[] = {
    {"red", 0xD36555}, {"blue", 0x5A83AE}, {"green", 0x52846A}, {"gold", 0xCAA64D}, {"ink", 0x364D43}};

// The box every button shares: padding, corners, 12 px text, hand cursor.
Div button_box(std::string id) {
  // Colours, label and click handler are left to the caller, which is how media_button, button and
  // the bottom bar's PDF control share one shape.
  return div()
      .id(std::move(id))
      .cursor_pointer()
      .padding_x(rems(0.75f))
      .padding_y(rems(0.5f))
      .rounded(rems(0.375f))
      .text_size(px(12));
}

// One text element at the given pixel size. With no colour the setter is skipped and the
// surrounding element's colour applies, as for the room name and the page number.
Div line(float size, std::optional<std::uint32_t> color, std::string text) {
  auto element = div().text_size(px(size));
  if (color) element.text_color(rgb(*color));
  return std::move(element).child(std::move(text));
}

// A one-pixel upright rule. Its side margins add to the row's own gap, so it stands further from
// its neighbours than the buttons do from each other.
Div separator(float height) {
  return div().width(px(1)).height(px(height)).background(rgb(kRule)).margin_x(rems(0.5f));
}

// A full-width row of the given height with the rule beneath it.
Div band(float height) {
  // Shrinking is off, so a short window takes height from the main row and not from the bands.
  return div().height(px(height)).flex_shrink_0().flex_row().border_bottom().border_color(rgb(kRule));
}

// A canvas that paints nothing and hands its bounds to the host.
toolkit::AnyElement placement(Host host, std::int32_t kind) {
  // The first callback receives the laid-out bounds; the 0 it returns is only the state value that
  // the empty paint callback takes as int&. The host is captured by value, so the closure does not
  // depend on this function's parameter. The canvas has no size of its own and fills its parent,
  // so the parent's layout decides where the native view goes.
  return toolkit::canvas(
             [host = std::move(host), kind](toolkit::Bounds bounds, toolkit::Window&, toolkit::App&) {
               // Kind 0 is the call panel's picture area and kind 1 the main media area, so a
               // resize that moves either one reaches the host with the next layout.
               host.bounds(kind, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
               return 0;
             },
             [](toolkit::Bounds, int&, toolkit::Window&, toolkit::App&) {})
      .size_full();
}

Div header() {
  // The two children sit at opposite ends of the band: name and subtitle on one side, the build
  // text on the other.
  return band(67)
      .padding_x(rems(1.25f))
      .items_center()
      .justify_between()
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(rems(1))
                 .child(div().text_size(px(25)).font_weight(toolkit::FontWeight::bold()).text_color(rgb(kGreen)).child("kelu"))
                 .child(line(13, std::nullopt, "课堂 · 原生画布体验")))
      .child(line(11, kMuted, "原生媒体测试 0.3.0  /  C++23 · QuroClass toolkit"));
}

// The picture column is fixed at 340 px and the controls take the remaining width. Button states,
// status and statistics all come from the stored studio.status and not from a new host call, so
// one render never mixes two snapshots.
Div call_panel(Studio& studio, Studio::Context& cx) {
  const nlohmann::json& snapshot = studio.status;
  // Only an integer 2 counts: a missing phase, 2.0 or the string "2" leaves the join button unlit.
  const bool joined = integer_is(snapshot, "phase", 2);
  return band(130)
      .gap(rems(1))
      .padding(rems(0.75f))
      .child(div()
                 .width(px(340))
                 .flex_shrink_0()
                 .flex_col()
                 .gap(rems(0.25f))
                 .child(line(11, kMuted, "我的画面" + std::string(35, ' ') + "对方画面"))
                 .child(placement(studio.host, 0)))
      .child(div()
                 .flex_1()
                 .flex_col()
                 .gap(rems(0.5f))
                 .child(div()
                            .flex_row()
                            .gap(rems(0.5f))
                            .items_center()
                            .child(line(12, std::nullopt, "腾讯 TRTC · 房间 " + studio.room))
                            .child(Studio::media_button("room", "修改", false, commands::room, cx)))
                 .child(div()
                            .flex_row()
                            .gap(rems(0.5f))
                            .child(Studio::media_button("rtc-join", "加入通话", joined, commands::join_camera, cx))
                            .child(Studio::media_button("rtc-synthetic", "测试画面", false, commands::join_synthetic, cx))
                            .child(Studio::media_button("rtc-mic", mic_label(snapshot), false,
                                                        commands::mic, cx))
                            .child(Studio::media_button("rtc-camera", camera_label(snapshot),
                                                        false, commands::camera, cx))
                            .child(Studio::media_button("rtc-leave", "离开", false, commands::leave, cx)))
                 .child(line(11, kGreen, status_line(studio.notice, snapshot)))
                 .child(line(10, kMuted, statistics_line(snapshot))));
}

// Highlighting follows studio.scene, so at most one of the three scene buttons is lit: scene 1
// lights only the video button. The four controls after the separator are passed false and never
// light up.
Div scene_toolbar(Studio& studio, Studio::Context& cx) {
  return band(46)
      .padding_x(rems(1))
      .gap(rems(0.5f))
      .items_center()
      .child(Studio::media_button("scene-pdf", "PDF 画布", studio.scene == 0, commands::scene_board, cx))
      .child(Studio::media_button("scene-video", "内嵌视频", studio.scene == 1, commands::scene_video, cx))
      .child(Studio::media_button("scene-web", "内嵌网页", studio.scene == 2, commands::scene_web, cx))
      .child(separator(20))
      .child(Studio::media_button("open-video", "打开视频文件", false, commands::open_video, cx))
      .child(Studio::media_button("open-web", "输入网址", false, commands::open_web, cx))
      .child(Studio::media_button("web-demo", "测试网页", false, commands::web_demo, cx))
      .child(Studio::media_button("web-back", "网页后退", false, commands::web_back, cx));
}

// Reads the tool and zoom from the board while building, but holds no reference to it afterwards:
// clicks reach the board through the studio's entity in Studio::button. Comparing with
// board.model.tool means a tool changed by other means also shows correctly at the next render.
Div board_toolbar(const Board& board, Studio::Context& cx) {
  using quro_core::model::Tool;
  // Two groups at opposite ends. The zoom figure has a fixed 45 px box, so going from 99% to 100%
  // does not shift the buttons on either side of it.
  return band(55)
      .padding_x(rems(1))
      .items_center()
      .justify_between()
      .child(div()
                 .flex_row()
                 .gap(rems(0.5f))
                 .items_center()
                 .child(Studio::button("pen", "画笔  P", board.model.tool == Tool::Pen, commands::pen, cx))
                 .child(Studio::button("select", "选择  V", board.model.tool == Tool::Select, commands::select, cx))
                 .child(Studio::button("pan", "漫游  H", board.model.tool == Tool::Pan, commands::pan, cx))
                 .child(separator(21))
                 .child(Studio::button("undo", "撤销", false, commands::undo, cx))
                 .child(Studio::button("redo", "重做", false, commands::redo, cx))
                 .child(Studio::button("clear", "清空笔迹", false, commands::clear, cx)))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(rems(0.5f))
                 .child(Studio::button("zoom-out", "\u2212", false, commands::zoom_out, cx))
                 .child(div().width(px(45)).text_center().text_size(px(11)).child(zoom_label(board.model.zoom())))
                 .child(Studio::button("zoom-in", "\uFF0B", false, commands::zoom_in, cx))
                 .child(Studio::button("fit", "复位视角", false, commands::fit, cx)));
}

// The 2 px border is present on every dot, so choosing one changes no sizes. With ink 0x5A83AE the
// blue dot gets a white border, while the others have a border in their own fill colour and look
// plain.
Div swatch(const Swatch& swatch, std::uint32_t ink, Studio::Context& cx) {
  // Copied out so the click listener captures a plain number and no reference to the parameter.
  const std::uint32_t color = swatch.color;
  return div()
      .id(std::string(swatch.id))
      .width(px(22))
      .height(px(22))
      .rounded(px(9999))
      .cursor_pointer()
      .background(rgb(color))
      .border(px(2))
      .border_color(rgb(color == ink ? 0xFFFFFF : color))
      .on_click(cx.listener<toolkit::ClickEvent>(
          [color](Studio& studio, const toolkit::ClickEvent&, toolkit::Window&, Studio::Context& inner) {
            // This listener passes the studio itself to the command and does not run the focus,
            // summary and redraw steps that Studio::button wraps around a board action.
            commands::swatch(studio, color, inner);
          }));
}

// Draws on three sources: the media line from the studio's scene and snapshot plus the board's
// status, the ink and pen width from the board's model, and the figures from studio.summary, which
// the subscription in Studio::create keeps up to date.
Div sidebar(Studio& studio, const Board& board, Studio::Context& cx) {
  // A named variable because the loop adds the dots in place; it is moved into the tree below and
  // must not be used after that.
  auto swatches = div().flex_row().gap(rems(0.5f)).items_center();
  for (const Swatch& each : kSwatches) swatches.child(swatch(each, board.model.color, cx));
  // The content scrolls when the window is too short for it. When there is height to spare, the
  // empty flex_1 child near the end takes it up and pushes the closing note to the bottom.
  return div()
      .id("sidebar")
      .overflow_y_scroll()
      .width(px(224))
      .flex_shrink_0()
      .padding(rems(1.25f))
      .background(rgb(kSidebar))
      .border_left()
      .border_color(rgb(kRule))
      .flex_col()
      .gap(rems(1))
      .child(div().text_size(px(13)).font_weight(toolkit::FontWeight::semibold()).child("体验一下操作手感"))
      .child(line(11, kGreen, media_line(studio.scene, studio.status, board.status)))
      .child(line(11, kGreen, "高密度笔迹 · 保留全部移动点"))
      .child(line(12, kMuted, "画笔：在课件上写字、画圈。\n选择：拖动 PDF 页面。\n漫游：拖动整个画布。").line_height(px(24)))
      .child(div().border_top().border_color(rgb(kRule)).padding_top(rems(1)).child(std::move(swatches)))
      .child(div()
                 .flex_row()
                 .gap(rems(0.5f))
                 .child(Studio::button("thin", "细", board.model.width == commands::kThin, commands::thin, cx))
                 .child(Studio::button("thick", "粗", board.model.width == commands::kThick, commands::thick, cx)))
      .child(line(11, kMuted, "滚轮 / 双指：平移画布\nCtrl + 滚轮：以指针为中心缩放\nCtrl+Z / Shift+Ctrl+Z：撤销 / 重做")
                 .line_height(px(22)))
      .child(div()
                 .margin_top(rems(0.75f))
                 .border_top()
                 .border_color(rgb(kRule))
                 .padding_top(rems(1))
                 .text_size(px(11))
                 .text_color(rgb(kMuted))
                 .child("当前页状态"))
      .child(line(21, std::nullopt, counts_line(studio.summary)))
      .child(line(11, kMuted, build_line(studio.summary)).line_height(px(21)))
      .child(Studio::button("stress", "添加 100 笔测试", false, commands::stress, cx))
      .child(div().flex_1())
      .child(line(10, kClosing, "视频 / 网页先体验播放与交互，\n批注仅在 PDF 画布中生效。\n重新打开或关闭会清空批注。")
                 .line_height(px(20)));
}

// Laid out by hand because band() draws its rule beneath, while this bar needs it on top. The PDF
// control also bypasses Studio::button: its command takes the window, which a BoardAction does not
// receive. The empty flex_1 child pushes the last line to the far end.
Div bottom_bar(const Board& board, Studio::Context& cx) {
  return div()
      .height(px(65))
      .flex_shrink_0()
      .border_top()
      .border_color(rgb(kRule))
      .padding_x(rems(1.25f))
      .flex_row()
      .items_center()
      .gap(rems(0.75f))
      .child(button_box("open-pdf")
                 .background(rgb(kLit))
                 .child("打开 PDF")
                 .on_click(cx.listener<toolkit::ClickEvent>(
                     [](Studio& studio, const toolkit::ClickEvent&, toolkit::Window& window, Studio::Context& inner) {
                       // Unlike the two shared button builders, this listener does not call notify
                       // itself after the command.
                       commands::open_pdf(studio, window, inner);
                     })))
      .child(Studio::button("demo-pdf", "测试 PDF", false, commands::demo_pdf, cx))
      .child(Studio::button("previous", "上一页", false, commands::previous, cx))
      .child(line(12, std::nullopt, page_label(board.model.page(), board.model.pages().size())))
      .child(Studio::button("next", "下一页", false, commands::next, cx))
      .child(div().flex_1())
      .child(line(10, kMuted, "每页独立批注 · 本次打开期间保留"));
}

}  // namespace

// The zoom is a factor, so 1.25 reads "125%". Digits after the point are rounded away, making
// 0.333 read "33%", and the doubled percent sign in the format prints a single one.
std::string zoom_label(float zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(zoom * 100.0f));
  return text;
}

// The index counts from zero: index 0 of 3 pages reads "1 / 3".
std::string page_label(std::size_t index, std::size_t pages) {
  return std::to_string(index + 1) + " / " + std::to_string(pages);
}

std::string counts_line(const Summary& summary) {
  return std::to_string(summary.strokes) + " 笔  /  " + std::to_string(summary.points) + " 点";
}

std::string build_line(const Summary& summary) {
  char milliseconds[64];
  // Two decimals, so 3.14159 reads "3.14". Passing the buffer size makes snprintf cut off a longer
  // number instead of writing past the end.
  std::snprintf(milliseconds, sizeof milliseconds, "%.2f", summary.paint_ms);
  return "最近一次画布构建：" + std::string(milliseconds) + " ms\n已绘制 " + std::to_string(summary.draws) +
         " 帧\n仅 CPU 绘制指令耗时，\n不是输入到屏幕的延迟。";
}

std::string statistics_line(const nlohmann::json& snapshot) {
  // count gives nothing for a missing, negative or fractional value, and each of those is shown as
  // 0. A snapshot with rtt 38 and no downLoss therefore reads 38 ms and 0%, so a zero on screen
  // can also mean that no reading exists.
  const auto shown = [&](std::string_view key) { return std::to_string(count(snapshot, key).value_or(0)); };
  return "到腾讯云 RTT " + shown("rtt") + " ms · 视频发送 / 接收 " + shown("txVideo") + " / " + shown("rxVideo") +
         " kbps · 接收丢包 " + shown("downLoss") + "%";
}

// The label names what a click would do, not the present state. flag accepts only JSON true, so
// before the first snapshot arrives this offers to turn the microphone on.
std::string mic_label(const nlohmann::json& snapshot) { return flag(snapshot, "mic") ? "静音" : "开麦"; }

std::string camera_label(const nlohmann::json& snapshot) {
  return flag(snapshot, "camera") ? "关摄像头" : "开摄像头";
}

// Highlighting changes only the background here; the text stays kText, whereas Studio::button
// changes both. The action is moved into the listener, which owns it for as long as the control
// exists.
toolkit::Div Studio::media_button(std::string id, std::string label, bool highlighted, MediaAction action,
                                  Context& cx) {
  return button_box(std::move(id))
      .text_color(rgb(kText))
      .background(rgb(highlighted ? kLit : kButton))
      .hover([](toolkit::StyleOverlay& style) { style.background(rgb(kLit)); })
      .child(std::move(label))
      .on_click(cx.listener<toolkit::ClickEvent>(
          [action = std::move(action)](Studio& studio, const toolkit::ClickEvent&, toolkit::Window& window,
                                       Context& inner) {
            // The action runs before notify, and it gets the window because some media actions
            // open a prompt on it.
            action(studio, window, inner);
            inner.notify();
          }));
}

toolkit::Div Studio::button(std::string id, std::string label, bool highlighted, BoardAction action, Context& cx) {
  return button_box(std::move(id))
      .text_color(rgb(highlighted ? kGreen : kPlain))
      .background(rgb(highlighted ? kLit : kButton))
      .hover([](toolkit::StyleOverlay& style) { style.background(rgb(kPlainHover)); })
      .child(std::move(label))
      .on_click(cx.listener<toolkit::ClickEvent>(
          [action = std::move(action)](Studio& studio, const toolkit::ClickEvent&, toolkit::Window& window,
                                       Context& inner) {
            // All four steps run inside one board update, and their order counts: the summary is
            // taken after the action so that it covers the change, for example the strokes just
            // undone. Focus goes back to the board because the click was on a toolbar control, and
            // keys such as P, V and H are meant for the board.
            studio.board.update(inner, [&](Board& board, toolkit::Context<Board>& board_cx) {
              action(board, board_cx);
              window.focus(board.focus);
              board.summary(board_cx);
              board_cx.notify();
            });
            // The board's own redraw does not cover the toolbar highlights, the zoom figure or the
            // page number, which are built by the studio's render.
            inner.notify();
          }));
}

// The header, call panel, two toolbars and bottom bar have set heights of 67 + 130 + 46 + 55 + 65
// = 363 px; the main row gets whatever the window has beyond that.
toolkit::AnyElement Studio::render(toolkit::Window&, Context& cx) {
  const Board& shown = board.read(cx);
  // A flex item does not normally shrink below its content's width. The zero minimum lifts that
  // limit, so the sidebar keeps its 224 px; min_height on the main row does the same for height.
  auto media = div().flex_1().min_width(px(0));
  // Scene 0 puts the board entity itself in the tree. Every other scene reserves the same area
  // with a kind 1 canvas, so the video and the web page share one placement, and which of them
  // appears depends on the scene that show() sent to the host.
  if (scene == 0) {
    media.child(board);
  } else {
    media.child(placement(host, 1));
  }
  // Read before any control is built: the tree holds no reference to it.
  auto toolbar = board_toolbar(shown, cx);
  auto side = sidebar(*this, shown, cx);
  auto bottom = bottom_bar(shown, cx);
  return div()
      .size_full()
      .flex_col()
      .font_family(".AppleSystemUIFont")
      .text_color(rgb(kText))
      .background(rgb(0xFFFFFF))
      .child(header())
      .child(call_panel(*this, cx))
      .child(scene_toolbar(*this, cx))
      .child(std::move(toolbar))
      .child(div().flex_row().flex_1().min_height(px(0)).child(std::move(media)).child(std::move(side)))
      .child(std::move(bottom));
}

}  // namespace lab
