// The kit's text and box helpers: one type scale, one set of colours and
// boxes for every view. Text makers build a new element; box stylers take
// an element the caller built and return it with a fixed look added. Each
// sets only the properties it names, so a caller's later setting wins over
// the helper's and a helper applied later wins over the caller's.
#pragma once

#include <cstdint>

#include "toolkit/div.h"
#include "toolkit/shared_string.h"

namespace workspace::ui {

// A plain element with `content` as its one child, drawn in `color`
// (0xRRGGBB) at `size` px. Weight, line height and wrapping are inherited.
toolkit::Div text(toolkit::SharedString content, std::uint32_t color, float size);
// A page's heading: 24 px, weight 600, the text colour.
toolkit::Div title(toolkit::SharedString content);
// A column with the heading and, below it, the subtitle in the secondary
// colour at 13 px; both children exist even when the subtitle is empty.
toolkit::Div page_title(toolkit::SharedString title, toolkit::SharedString subtitle);
// A small accent label on the soft background, 11 px whatever surrounds it.
toolkit::Div badge(toolkit::SharedString label);

// A white box with the border colour and 0.5 rem corners; padding is the
// caller's. Keeps the element's id, listeners and other styles.
toolkit::Div card(toolkit::Div element);
// The soft highlighted box: padding 1.25 rem, gap 1 rem (effective once
// the caller makes it flex), 0.5 rem corners, a 1 px green-grey border.
toolkit::Div lead(toolkit::Div element);
// A fixed side column: 220 px, never shrunk, a 1 px left border and 1.25 rem
// of left padding. The element has one border colour, so any other border
// it keeps is drawn in the border colour too.
toolkit::Div beside(toolkit::Div element);
// A dialog's backdrop: covers its positioned parent, dims it, and centres
// its children in a column. It is a modal layer: while it is drawn the
// keyboard stays in the dialog (Tab cycles its controls, Enter acts on its
// default control, keys never reach the page) and the focus goes back to
// where it was when it closes.
toolkit::Div backdrop(toolkit::Div element);
// A dialog's box: a white column with 1.5 rem of padding, 0.75 rem between
// children, 0.5 rem corners and the large shadow; width is the caller's.
toolkit::Div dialog_box(toolkit::Div element);

}  // namespace workspace::ui
