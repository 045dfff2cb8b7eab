// Page and toolbar furniture: the heading row that opens a section, a
// named icon from the built-in assets, and the rule between toolbar groups.
// Stateless: each call builds a fresh element the caller may restyle.
#pragma once

#include <string_view>

#include "toolkit/div.h"
#include "toolkit/shared_string.h"
#include "toolkit/svg_element.h"
#include "widgets/icons.h"

namespace workspace::ui {

// A row: the title (17 px, weight 600) at the left, then a spacer that
// grows, so that children the caller appends sit at the right end.
// Margins 1.5 rem above and 1 rem below; children 0.75 rem apart.
toolkit::Div section(toolkit::SharedString title);

// The built-in icon `icon` (the application's asset source serves it),
// 18 px square in the text colour, never shrunk. A missing asset draws
// nothing.
toolkit::Svg icon(Icon icon);

// A 1 × 18 px rule with 0.25 rem on each side: 0x485052 on dark toolbars,
// the border colour elsewhere.
toolkit::Div divider(bool dark);

}  // namespace workspace::ui
