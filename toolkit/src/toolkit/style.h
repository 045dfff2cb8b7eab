// The style of an element: layout (a flexbox subset), box painting and the
// inherited text properties, with fluent setters shared by every styled
// element and by hover and focus overlays.
//
// Sizes are border-box sizes (padding and border inside the width). Text
// properties left unset are inherited from the parent element.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "toolkit/color.h"
#include "toolkit/font.h"
#include "toolkit/geometry.h"
#include "toolkit/length.h"
#include "toolkit/shared_string.h"

namespace toolkit {

// Block is where a Style starts. flex(), flex_row() and flex_col() switch it to Flex, while gap
// and alignment setters leave it alone.
enum class Display { Block, Flex, None };
enum class Position { Relative, Absolute };
// flex_row() and flex_col() set the direction together with Display::Flex, whereas flex() keeps
// whatever direction was set before.
enum class FlexDirection { Row, Column };
enum class FlexWrap { NoWrap, Wrap };
// Shared by align_items on the container and align_self on a single item, so a new value has to
// make sense for both.
enum class Align { Start, End, Center, Stretch };
enum class JustifyContent { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
// Unlike JustifyContent this has Stretch. SpaceAround and SpaceEvenly have no content_ setter and
// are reached by writing Style::align_content directly.
enum class AlignContent { Start, End, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
// Held once per axis in Style: overflow_x_scroll() leaves overflow_y as it was, while
// overflow_scroll() and overflow_hidden() set both.
enum class Overflow { Visible, Hidden, Scroll };
enum class WhiteSpace { Normal, Nowrap };
// Ellipsis is only one part of cutting a line short: truncate() also sets Nowrap and hides
// overflow on both axes, while text_ellipsis() changes this value alone.
enum class TextOverflow { Clip, Ellipsis };
enum class TextAlign { Left, Center, Right };

// None is an explicit choice of no cursor. It differs from an empty Style::cursor, which means
// that the element chose nothing.
enum class CursorStyle {
  Arrow,
  PointingHand,
  IBeam,
  Crosshair,
  OpenHand,
  ClosedHand,
  ResizeLeftRight,
  ResizeUpDown,
  NotAllowed,
  // The top-left/bottom-right and top-right/bottom-left diagonals.
  ResizeUpLeftDownRight,
  ResizeUpRightDownLeft,
  // No system cursor: the view draws its own.
  None,
};

// The shadow helpers fill this by position as colour, offset, blur, spread, so {0, 4}, 6, -1 means
// blur 6 and spread -1. Reordering the two floats would still compile and swap their meaning.
struct BoxShadow {
  Rgba color;
  Point offset;
  float blur_radius = 0;
  float spread_radius = 0;
  // Compares member by member, with exact float equality, so a field added later takes part
  // without further work.
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// The golden ratio: the default line height as a multiple of the font size.
inline constexpr float kDefaultLineHeight = 1.618034f;

// Fully resolved text properties, as inherited down the element tree.
struct TextStyle {
  // These initial values are what text uses when no refinement has replaced them, so each field
  // holds a usable value from the start.
  Rgba color = black();
  SharedString font_family = ".SystemUIFont";
  FontWeight font_weight;
  FontStyle font_style = FontStyle::Normal;
  // A plain px number, unlike the Length in TextStyleRefinement: apply_to has already resolved any
  // rem or fraction before storing it here.
  float font_size = 16;
  // px, or a fraction of the font size (relative(1.5f) is 1.5 × font size).
  Length line_height = relative(kDefaultLineHeight);
  WhiteSpace white_space = WhiteSpace::Normal;
  TextOverflow overflow = TextOverflow::Clip;
  TextAlign align = TextAlign::Left;

  // Gathers only what selects a face. Size and line height are not part of it and must be passed
  // on separately.
  Font font() const { return {font_family, font_weight, font_style}; }
  // Starts from font_size times the default ratio and lets line_height resolve over that, with the
  // font size as the basis. At 16 px the default relative height gives about 25.9 px.
  float line_height_px(float rem_size) const;
};

// Text properties set on one element; unset ones are inherited.
struct TextStyleRefinement {
  // An empty optional and a value equal to the default are different things: setting black here
  // overrides a red parent, while leaving it empty keeps the red.
  std::optional<Rgba> color;
  std::optional<SharedString> font_family;
  std::optional<FontWeight> font_weight;
  std::optional<FontStyle> font_style;
  // May be relative, so its px value is unknown until apply_to meets the inherited size.
  std::optional<Length> font_size;
  // Copied into TextStyle without being resolved. A fraction therefore follows the font size of
  // whichever element uses it: relative(1.5f) is 24 px at size 16 and 30 px at size 20.
  std::optional<Length> line_height;
  std::optional<WhiteSpace> white_space;
  std::optional<TextOverflow> overflow;
  std::optional<TextAlign> align;

  // Overwrites only the fields that are set, and must run from parent to child because font_size
  // builds on the incoming value. Starting at 16 px, two nested elements with relative(1.5f) give
  // 24 px and then 36 px. Applying the same refinement twice would compound the size in the same
  // way.
  void apply_to(TextStyle& style, float rem_size) const;
};

// A plain value without links to its element, so it can be copied and the copy edited, which is
// what StyleOverlay relies on. The setters of Styled write its fields directly and resolve
// nothing; lengths stay symbolic until a rem size and a basis are known.
struct Style {
  // Layout.
  Display display = Display::Block;
  Position position = Position::Relative;
  // Auto means that no offset is asked for, which is not the same as px(0), an explicit distance
  // of zero from that side.
  Edges<Length> inset{auto_length(), auto_length(), auto_length(), auto_length()};
  // Auto leaves the size to layout. Svg checks width and height for auto and falls back to its
  // document's own size if either one is.
  Length width = auto_length();
  Length height = auto_length();
  Length min_width = auto_length();
  Length min_height = auto_length();
  Length max_width = auto_length();
  Length max_height = auto_length();
  Edges<Length> margin{px(0), px(0), px(0), px(0)};
  // Padding and borders are taken out of the width, not added to it. A px(100) wide box with
  // px(10) padding and px(1) borders has 100 - 20 - 2 = 78 px left for its content.
  Edges<Length> padding{px(0), px(0), px(0), px(0)};
  Edges<Length> border_widths{px(0), px(0), px(0), px(0)};
  // The space between columns, so it is horizontal and set by gap_x(); row_gap is the vertical
  // one, set by gap_y().
  Length column_gap = px(0);
  Length row_gap = px(0);
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  // The alignment fields are optional so that an explicit Start can be told apart from no choice
  // at all. Giving them a default value would lose that difference.
  std::optional<Align> align_items;
  std::optional<Align> align_self;
  std::optional<AlignContent> align_content;
  std::optional<JustifyContent> justify_content;
  // Grow 0, shrink 1 and basis auto are the usual flexbox initial values: an item keeps its
  // natural size when there is room to spare and may shrink when there is too little.
  float flex_grow = 0;
  float flex_shrink = 1;
  // flex_1() sets this to relative(0), so free space is shared without regard to content: two such
  // items in 300 px get 150 px each if no minimum interferes. flex_auto() keeps auto, so each item
  // grows from its own size.
  Length flex_basis = auto_length();
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;

  // Painting.
  std::optional<Rgba> background;
  // Transparent at first, so border() alone takes up space without showing a line until
  // border_color() is called. That allows a hover overlay to colour the border without moving the
  // content.
  Rgba border_color = transparent_black();
  // Kept as lengths because a percentage needs the final box size: relative(0.5f) on a 40 by 20
  // box resolves to 10 px. resolved_corner_radii does this once the bounds are known.
  Corners<Length> corner_radii{px(0), px(0), px(0), px(0)};
  // shadow() replaces the whole list, so an overlay that sets one shadow drops those of the base
  // style.
  std::vector<BoxShadow> box_shadow;
  float opacity = 1;
  std::optional<CursorStyle> cursor;

  // Inherited text properties set here.
  TextStyleRefinement text;

  // The corner radii in px for a box of `size` (percentages count against
  // its shorter side).
  Corners<float> resolved_corner_radii(Size size, float rem_size) const;
};

// The shadows of the common small, medium and large elevations.
std::vector<BoxShadow> shadow_small();
// Medium and large each stack two black layers at alpha 0.1. The negative spread pulls each layer
// in, so that the shadow shows mostly on the side it is offset to.
std::vector<BoxShadow> shadow_medium();
std::vector<BoxShadow> shadow_large();

// Defines a setter usable on temporaries (returns Self&&) and on named
// elements (returns Self&), so both `div().flex()` chains and
// `auto d = div(); d.flex();` read naturally.
#define TOOLKIT_SETTER(name, parameters, ...)     \
  Self& name parameters& {                        \
    {__VA_ARGS__}                                 \
    return self();                                \
  }                                               \
  Self&& name parameters&& {                      \
    {__VA_ARGS__}                                 \
    return std::move(self());                     \
  }

// Fluent setters over `Self::style()`; mixed into elements and overlays.
template <class Self>
class Styled {
 public:
  // Display and flex container.
  TOOLKIT_SETTER(flex, (), s().display = Display::Flex;)
  TOOLKIT_SETTER(block, (), s().display = Display::Block;)
  TOOLKIT_SETTER(hidden, (), s().display = Display::None;)
  TOOLKIT_SETTER(flex_row, (), s().display = Display::Flex; s().flex_direction = FlexDirection::Row;)
  TOOLKIT_SETTER(flex_col, (), s().display = Display::Flex; s().flex_direction = FlexDirection::Column;)
  TOOLKIT_SETTER(flex_wrap, (), s().flex_wrap = FlexWrap::Wrap;)
  TOOLKIT_SETTER(flex_nowrap, (), s().flex_wrap = FlexWrap::NoWrap;)
  TOOLKIT_SETTER(gap, (Length both), s().column_gap = both; s().row_gap = both;)
  TOOLKIT_SETTER(gap_x, (Length column), s().column_gap = column;)
  TOOLKIT_SETTER(gap_y, (Length row), s().row_gap = row;)
  TOOLKIT_SETTER(items_start, (), s().align_items = Align::Start;)
  TOOLKIT_SETTER(items_end, (), s().align_items = Align::End;)
  TOOLKIT_SETTER(items_center, (), s().align_items = Align::Center;)
  TOOLKIT_SETTER(items_stretch, (), s().align_items = Align::Stretch;)
  TOOLKIT_SETTER(justify_start, (), s().justify_content = JustifyContent::Start;)
  TOOLKIT_SETTER(justify_end, (), s().justify_content = JustifyContent::End;)
  TOOLKIT_SETTER(justify_center, (), s().justify_content = JustifyContent::Center;)
  TOOLKIT_SETTER(justify_between, (), s().justify_content = JustifyContent::SpaceBetween;)
  TOOLKIT_SETTER(justify_around, (), s().justify_content = JustifyContent::SpaceAround;)
  TOOLKIT_SETTER(justify_evenly, (), s().justify_content = JustifyContent::SpaceEvenly;)
  TOOLKIT_SETTER(content_start, (), s().align_content = AlignContent::Start;)
  TOOLKIT_SETTER(content_end, (), s().align_content = AlignContent::End;)
  TOOLKIT_SETTER(content_center, (), s().align_content = AlignContent::Center;)
  TOOLKIT_SETTER(content_stretch, (), s().align_content = AlignContent::Stretch;)
  TOOLKIT_SETTER(content_between, (), s().align_content = AlignContent::SpaceBetween;)

  // Flex item.
  TOOLKIT_SETTER(flex_grow, (float factor = 1), s().flex_grow = factor;)
  TOOLKIT_SETTER(flex_shrink, (float factor = 1), s().flex_shrink = factor;)
  TOOLKIT_SETTER(flex_shrink_0, (), s().flex_shrink = 0;)
  TOOLKIT_SETTER(flex_basis, (Length basis), s().flex_basis = basis;)
  // grow 1, shrink 1, basis 0 %.
  TOOLKIT_SETTER(flex_1, (), s().flex_grow = 1; s().flex_shrink = 1; s().flex_basis = relative(0);)
  TOOLKIT_SETTER(flex_auto, (), s().flex_grow = 1; s().flex_shrink = 1; s().flex_basis = auto_length();)
  TOOLKIT_SETTER(flex_none, (), s().flex_grow = 0; s().flex_shrink = 0; s().flex_basis = auto_length();)
  TOOLKIT_SETTER(self_start, (), s().align_self = Align::Start;)
  TOOLKIT_SETTER(self_end, (), s().align_self = Align::End;)
  TOOLKIT_SETTER(self_center, (), s().align_self = Align::Center;)
  TOOLKIT_SETTER(self_stretch, (), s().align_self = Align::Stretch;)

  // Size.
  TOOLKIT_SETTER(width, (Length value), s().width = value;)
  TOOLKIT_SETTER(height, (Length value), s().height = value;)
  TOOLKIT_SETTER(size, (Length value), s().width = value; s().height = value;)
  TOOLKIT_SETTER(width_full, (), s().width = relative(1);)
  TOOLKIT_SETTER(height_full, (), s().height = relative(1);)
  TOOLKIT_SETTER(size_full, (), s().width = relative(1); s().height = relative(1);)
  TOOLKIT_SETTER(min_width, (Length value), s().min_width = value;)
  TOOLKIT_SETTER(min_height, (Length value), s().min_height = value;)
  TOOLKIT_SETTER(max_width, (Length value), s().max_width = value;)
  TOOLKIT_SETTER(max_height, (Length value), s().max_height = value;)

  // Spacing.
  TOOLKIT_SETTER(padding, (Length all), s().padding = Edges<Length>::all(all);)
  TOOLKIT_SETTER(padding_x, (Length value), s().padding.left = value; s().padding.right = value;)
  TOOLKIT_SETTER(padding_y, (Length value), s().padding.top = value; s().padding.bottom = value;)
  TOOLKIT_SETTER(padding_top, (Length value), s().padding.top = value;)
  TOOLKIT_SETTER(padding_right, (Length value), s().padding.right = value;)
  TOOLKIT_SETTER(padding_bottom, (Length value), s().padding.bottom = value;)
  TOOLKIT_SETTER(padding_left, (Length value), s().padding.left = value;)
  TOOLKIT_SETTER(margin, (Length all), s().margin = Edges<Length>::all(all);)
  TOOLKIT_SETTER(margin_x, (Length value), s().margin.left = value; s().margin.right = value;)
  TOOLKIT_SETTER(margin_y, (Length value), s().margin.top = value; s().margin.bottom = value;)
  TOOLKIT_SETTER(margin_top, (Length value), s().margin.top = value;)
  TOOLKIT_SETTER(margin_right, (Length value), s().margin.right = value;)
  TOOLKIT_SETTER(margin_bottom, (Length value), s().margin.bottom = value;)
  TOOLKIT_SETTER(margin_left, (Length value), s().margin.left = value;)

  // Positioning.
  TOOLKIT_SETTER(absolute, (), s().position = Position::Absolute;)
  TOOLKIT_SETTER(relative_position, (), s().position = Position::Relative;)
  TOOLKIT_SETTER(inset, (Length all), s().inset = Edges<Length>::all(all);)
  TOOLKIT_SETTER(top, (Length value), s().inset.top = value;)
  TOOLKIT_SETTER(right, (Length value), s().inset.right = value;)
  TOOLKIT_SETTER(bottom, (Length value), s().inset.bottom = value;)
  TOOLKIT_SETTER(left, (Length value), s().inset.left = value;)

  // Overflow.
  TOOLKIT_SETTER(overflow_hidden, (), s().overflow_x = Overflow::Hidden; s().overflow_y = Overflow::Hidden;)
  TOOLKIT_SETTER(overflow_x_hidden, (), s().overflow_x = Overflow::Hidden;)
  TOOLKIT_SETTER(overflow_y_hidden, (), s().overflow_y = Overflow::Hidden;)
  TOOLKIT_SETTER(overflow_scroll, (), s().overflow_x = Overflow::Scroll; s().overflow_y = Overflow::Scroll;)
  TOOLKIT_SETTER(overflow_x_scroll, (), s().overflow_x = Overflow::Scroll;)
  TOOLKIT_SETTER(overflow_y_scroll, (), s().overflow_y = Overflow::Scroll;)

  // Box painting.
  TOOLKIT_SETTER(background, (Rgba color), s().background = color;)
  TOOLKIT_SETTER(border, (Length all = px(1)), s().border_widths = Edges<Length>::all(all);)
  TOOLKIT_SETTER(border_top, (Length value = px(1)), s().border_widths.top = value;)
  TOOLKIT_SETTER(border_right, (Length value = px(1)), s().border_widths.right = value;)
  TOOLKIT_SETTER(border_bottom, (Length value = px(1)), s().border_widths.bottom = value;)
  TOOLKIT_SETTER(border_left, (Length value = px(1)), s().border_widths.left = value;)
  TOOLKIT_SETTER(border_color, (Rgba color), s().border_color = color;)
  TOOLKIT_SETTER(rounded, (Length all), s().corner_radii = Corners<Length>::all(all);)
  TOOLKIT_SETTER(rounded_top_left, (Length value), s().corner_radii.top_left = value;)
  TOOLKIT_SETTER(rounded_top_right, (Length value), s().corner_radii.top_right = value;)
  TOOLKIT_SETTER(rounded_bottom_right, (Length value), s().corner_radii.bottom_right = value;)
  TOOLKIT_SETTER(rounded_bottom_left, (Length value), s().corner_radii.bottom_left = value;)
  TOOLKIT_SETTER(shadow, (std::vector<BoxShadow> shadows), s().box_shadow = std::move(shadows);)
  TOOLKIT_SETTER(opacity, (float value), s().opacity = value;)
  TOOLKIT_SETTER(cursor, (CursorStyle value), s().cursor = value;)
  TOOLKIT_SETTER(cursor_pointer, (), s().cursor = CursorStyle::PointingHand;)
  TOOLKIT_SETTER(cursor_text, (), s().cursor = CursorStyle::IBeam;)
  TOOLKIT_SETTER(cursor_default, (), s().cursor = CursorStyle::Arrow;)

  // Text (inherited by the children).
  TOOLKIT_SETTER(text_color, (Rgba color), s().text.color = color;)
  TOOLKIT_SETTER(text_size, (Length value), s().text.font_size = value;)
  TOOLKIT_SETTER(font_weight, (FontWeight weight), s().text.font_weight = weight;)
  TOOLKIT_SETTER(font_family, (SharedString family), s().text.font_family = std::move(family);)
  TOOLKIT_SETTER(italic, (), s().text.font_style = FontStyle::Italic;)
  TOOLKIT_SETTER(line_height, (Length value), s().text.line_height = value;)
  TOOLKIT_SETTER(whitespace_nowrap, (), s().text.white_space = WhiteSpace::Nowrap;)
  TOOLKIT_SETTER(whitespace_normal, (), s().text.white_space = WhiteSpace::Normal;)
  TOOLKIT_SETTER(text_ellipsis, (), s().text.overflow = TextOverflow::Ellipsis;)
  // One line cut with an ellipsis: overflow hidden, no wrapping, ellipsis.
  TOOLKIT_SETTER(truncate, (), s().overflow_x = Overflow::Hidden; s().overflow_y = Overflow::Hidden;
                 s().text.white_space = WhiteSpace::Nowrap; s().text.overflow = TextOverflow::Ellipsis;)
  TOOLKIT_SETTER(text_left, (), s().text.align = TextAlign::Left;)
  TOOLKIT_SETTER(text_center, (), s().text.align = TextAlign::Center;)
  TOOLKIT_SETTER(text_right, (), s().text.align = TextAlign::Right;)

  // Applies `edit(self)` when `condition` holds.
  template <class F>
  Self& when(bool condition, F&& edit) & {
    // The callback runs at once, before this returns, and its own return value is ignored. It may
    // therefore capture locals by reference.
    if (condition) edit(self());
    return self();
  }
  // The overload for temporaries keeps a chain such as `div().when(...).flex()` an rvalue from end
  // to end.
  template <class F>
  Self&& when(bool condition, F&& edit) && {
    // The callback receives an lvalue here too, so one taking Self& works with both overloads.
    if (condition) edit(self());
    // This is a reference to the same object and not a new one. Move the end of the chain into a
    // variable; a reference bound to it would dangle once the temporary is gone.
    return std::move(self());
  }
  // Applies `edit(self, value)` when the optional holds a value.
  template <class T, class F>
  Self& when_some(const std::optional<T>& value, F&& edit) & {
    // The value is passed as a const reference into the caller's optional, so a callback that
    // wants to keep it must copy it.
    if (value) edit(self(), *value);
    return self();
  }
  template <class T, class F>
  Self&& when_some(const std::optional<T>& value, F&& edit) && {
    if (value) edit(self(), *value);
    return std::move(self());
  }

 private:
  // Self must be the class that derives from Styled<Self>, as Svg and StyleOverlay do; the cast is
  // not checked at run time.
  Self& self() { return static_cast<Self&>(*this); }
  // Setters reach the style only through here, so Self has to offer a style() that returns a
  // reference to the Style it wants edited.
  Style& s() { return self().style(); }
};

#undef TOOLKIT_SETTER

// An overlay edits a copy of an element's style while the element is
// hovered, focused or pressed: `.hover([](StyleOverlay& s) { s.background(c); })`.
class StyleOverlay : public Styled<StyleOverlay> {
 public:
  // Takes no copy: the caller makes the copy to be edited and must keep it alive while the overlay
  // is in use.
  explicit StyleOverlay(Style& style) : style_(&style) {}
  // Gives out the referenced Style, so the inherited setters change the caller's object directly.
  Style& style() { return *style_; }

 private:
  // Not owned, and set from a reference, so it needs no null check. Copies of an overlay all edit
  // the same Style.
  Style* style_;
};

}  // namespace toolkit
