// The sign-in screen's window-free pieces: layout, text checks, countdown
// seconds, role labels, the product mark row and the mock classroom page.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>

#include "kit/text.h"
#include "toolkit/image_element.h"
#include "toolkit/svg_element.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/signin/signin.h"

namespace workspace::product::login {
namespace {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

// Ink is the colour of the product name, and the muted tone that of the small Chinese name beside
// it.
constexpr std::uint32_t kSigninInk = 0x26374B;
constexpr std::uint32_t kSigninMuted = 0x65798D;

// One video tile of the mock class: the portrait with its caption strip.
toolkit::Div signin_portrait_tile(ui::Icon picture, std::string_view caption) {
  // The tile is positioned so that the caption strip, which is absolute, anchors to its lower left
  // corner. The picture fills the whole tile, the strip is added after it so that it lies on top,
  // and overflow_hidden cuts both to the rounded corners.
  return toolkit::div()
      .relative_position()
      .width(px(98))
      .height(px(56))
      .flex_shrink_0()
      .rounded(rems(0.25f))
      .overflow_hidden()
      .child(toolkit::svg().path(toolkit::SharedString(std::string(ui::icon_file(picture)))).size_full())
      .child(toolkit::div()
                 .absolute()
                 .left(px(0))
                 .bottom(px(0))
                 .width_full()
                 .padding(rems(0.25f))
                 .background(toolkit::rgba(0x202124AA))
                 .child(ui::text(std::string(caption), 0xFFFFFF, 7).whitespace_nowrap()));
}

}  // namespace

// Worked example for 1280 × 800: brand is 714.24, side 78.08, art_width 714.24 − 156.16 = 558.08,
// art_height min(390.3, 355) = 355, and paper 232. The fields build on one another, so brand and
// side must be set before art_width, and art_height before paper.
Layout layout(float width, float height) {
  Layout sizes;
  // The two terms meet at a width of about 950. Below that the second one wins, which leaves 420
  // px for the form: at 900 the brand panel gets 480 instead of 502.
  sizes.brand = std::min(width * 0.558f, width - 420.0f);
  sizes.side = width > 1100.0f ? width * 0.061f : 36.0f;
  sizes.wide = width > 820.0f;
  // The upper bound takes hold from a width of about 1514. The lower one matters for windows too
  // narrow to be wide, where brand minus the two sides may even be negative; std::clamp still
  // yields a usable size there.
  sizes.art_width = std::clamp(sizes.brand - 2.0f * sizes.side, 280.0f, 660.0f);
  // The width limits the height through the 1.43 ratio, and the window height limits it again: 445
  // px are set aside for the rest of the panel, so the second term stays at 160 up to a height of
  // 605 and at 390 from 835.
  sizes.art_height = std::min(sizes.art_width / 1.43f, std::clamp(height - 445.0f, 160.0f, 390.0f));
  // The 123 px are what classroom_art puts around the sheet: the 26 px title bar, the 73 px
  // portrait row and, at 16 px per rem, 24 px of vertical padding. Changing one of those heights
  // means changing this number too.
  sizes.paper = sizes.art_height - 123.0f;
  sizes.short_window = height < 760.0f;
  return sizes;
}

quro_core::Result<std::string> invitation_address(std::string_view typed) {
  // Normalising comes first, so input that normalises to nothing gets the missing-address message
  // rather than the malformed one, and the caller receives the normalised form, not the typed
  // text.
  std::string address = normalised_email(typed);
  if (address.empty()) return quro_core::fail(kNoInviteAddress);
  if (!quro_core::kit::valid_invitation_address(address)) return quro_core::fail(kEmailMessage);
  return address;
}

bool long_enough_password(std::string_view password) {
  // The count is of code points, not bytes or UTF-16 units. "测试用🔒woodcut" has 20 bytes and 12
  // UTF-16 units but counts as 11, so the emoji is one character. Malformed UTF-8 does not fail
  // here; ICU puts replacement characters in its place and they are counted.
  const icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(password.data(), static_cast<int32_t>(password.size())));
  return static_cast<std::size_t>(wide.countChar32()) >= kShortestPassword;
}

bool code_well_formed(std::string_view typed) {
  // The size is in bytes, which works because ASCII digits take one byte each. Two full-width
  // digits also make six bytes, but the digit test refuses them. " 804917 " passes once trimmed.
  const std::string_view code = quro_core::kit::trim_unicode_white_space(typed);
  return code.size() == 6 && std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t seconds_left(const std::optional<quro_core::kit::MonotonicTime>& resend_at, quro_core::kit::MonotonicTime now) {
  // The moment of expiry itself counts as passed. This test also keeps the difference below
  // positive, since a negative count would become a huge unsigned number.
  if (!resend_at || now >= *resend_at) return 0;
  // Rounding up means 29.2 s shows as 30 and the last millisecond still as 1, so 0 appears no
  // earlier than the wait is over.
  return static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(*resend_at - now).count());
}

// The match is exact and case-sensitive, and everything else, including an empty role, is labelled
// as a student. The views point at string literals, so they stay valid.
std::string_view role_label(std::string_view role) {
  if (role == "owner") return "所有者";
  if (role == "admin") return "管理员";
  if (role == "teacher") return "老师";
  return "学生";
}

toolkit::Div brand() {
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(rems(0.75f))
      .child(toolkit::img(toolkit::SharedString("quroclass.png")).size(px(42)).flex_shrink_0())
      .child(ui::text("quroclass", kSigninInk, 27).font_weight(toolkit::FontWeight::bold()))
      .child(ui::text("库罗中文", kSigninMuted, 13)
                 .padding_left(rems(0.75f))
                 .border_left(px(1))
                 .border_color(rgb(0xD8DFE7)));
}

toolkit::Div classroom_art(const Layout& sizes) {
  const float paper = sizes.paper;
  auto story = toolkit::div()
                   .flex_col()
                   .gap(rems(0.5f))
                   .margin_top(rems(0.75f))
                   .child(ui::text("风轻轻地吹过山坡，", 0x354334, 10))
                   .child(ui::text("一颗小种子离开了家。", 0x354334, 10));
  // The story grows with the paper height, so that a low sheet is not overfilled: 232 shows four
  // lines, 185 three and 150 two.
  if (paper > 170.0f) story.child(ui::text("它越过小溪，飞过田野，", 0x354334, 10));
  if (paper > 200.0f) story.child(ui::text("想去看看远方的世界。", 0x354334, 10));

  // The sheet is positioned so that the sprout can sit in its lower right corner without taking
  // room from the text. The zero minimum width lets it shrink beside the tool rail.
  auto sheet = toolkit::div()
                   .id("login-art-paper")
                   .relative_position()
                   .flex_col()
                   .height(px(paper))
                   .flex_1()
                   .min_width(px(0))
                   .padding_x(rems(1.25f))
                   .padding_y(rems(1))
                   .background(rgb(0xFFFFFD))
                   .rounded(rems(0.25f))
                   .overflow_hidden()
                   .child(ui::text("阅读与表达    /    第 4 课", 0x859476, 8)
                              .padding_bottom(rems(0.5f))
                              .border_bottom(px(1))
                              .border_color(rgb(0xE5E8DC)))
                   .child(ui::text("小种子的旅行", 0x354334, sizes.art_width < 430.0f ? 19 : 24).margin_top(rems(0.75f)))
                   .child(std::move(story))
                   .child(toolkit::svg()
                              .path(toolkit::SharedString(std::string(ui::icon_file(ui::Icon::LoginSprout))))
                              .absolute()
                              .right(px(12))
                              .bottom(px(15))
                              .width(px(sizes.art_width * 0.25f))
                              .height(px(paper * 0.65f)));

  auto rail = toolkit::div()
                  .flex_col()
                  .gap(rems(0.5f))
                  .padding_x(rems(0.25f))
                  .padding_y(rems(0.5f))
                  .background(rgb(0x343538))
                  .rounded(rems(0.375f));
  // These are pictures of tools without handlers; the drawing order is the order of this list.
  for (const ui::Icon tool : {ui::Icon::Pointer, ui::Icon::Pen, ui::Icon::Eraser, ui::Icon::Text}) {
    rail.child(ui::icon(tool).size(px(15)).text_color(rgb(0xC4C4C8)));
  }

  // The title bar and the portrait row have fixed heights and do not shrink; the last row takes
  // what remains, and its zero minimum height stops its content from pushing the page taller.
  return toolkit::div()
      .id("login-art")
      .flex_col()
      .width(px(sizes.art_width))
      .height(px(sizes.art_height))
      .flex_shrink_0()
      .background(rgb(0x252628))
      .rounded(rems(0.5f))
      .overflow_hidden()
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .height(px(26))
                 .flex_shrink_0()
                 .padding_x(rems(0.75f))
                 .border_bottom(px(1))
                 .border_color(rgb(0x3D3E40))
                 .child(ui::text("‹  溪溪的中文阅读", 0xC4C4C7, 8))
                 .child(ui::text("课堂示意", 0xC4C4C7, 8)))
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .height(px(73))
                 .flex_shrink_0()
                 .gap(rems(0.5f))
                 .padding_y(rems(0.5f))
                 .border_bottom(px(1))
                 .border_color(rgb(0x3D3E40))
                 .child(signin_portrait_tile(ui::Icon::TeacherPortrait, "Kelu · 老师"))
                 .child(signin_portrait_tile(ui::Icon::StudentPortrait, "溪溪 · 学生")))
      .child(toolkit::div()
                 .flex_row()
                 .flex_1()
                 .min_height(px(0))
                 .padding_x(rems(1))
                 .padding_y(rems(0.75f))
                 .gap(rems(0.5f))
                 .child(std::move(sheet))
                 .child(std::move(rail)));
}

}  // namespace workspace::product::login
