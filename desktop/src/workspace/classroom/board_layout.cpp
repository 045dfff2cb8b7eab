#include "workspace/classroom/board_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace workspace::classroom::board_layout {

float tools_top(float height) { return std::max((height - kToolsCentringHeight) * 0.5f, 12.0f); }

float tools_max_height(float height) { return std::max(height - 24, 34.0f); }

float tools_height(unsigned buttons, unsigned rules) {
  constexpr float kButton = 34;
  constexpr float kRule = 1 + 2 * 4;  // a 1 px rule with 0.25 rem above and below
  constexpr float kBetween = 7;
  constexpr float kFrame = 2 * 6 + 2;  // padding and border
  return static_cast<float>(buttons) * kButton + static_cast<float>(rules) * kRule + static_cast<float>(buttons + rules - 1) * kBetween + kFrame;
}

ToolsSizes tools_sizes(unsigned tools, unsigned rest, unsigned rules) {
  // In two columns the break itself parts the tools from undo, so the rule
  // between them goes.
  const unsigned second_rules = rules > 0 ? rules - 1 : 0;
  return {tools_height(tools + rest, rules), std::max(tools_height(tools, 0), tools_height(rest, second_rules))};
}

float tools_width(unsigned columns) {
  constexpr float kButton = 34;
  constexpr float kBetween = 7;
  return kToolsWidth + static_cast<float>(columns > 1 ? columns - 1 : 0) * (kButton + kBetween);
}

float panel_right(const ToolsPlace& place) { return kPanelRight + tools_width(place.columns) - tools_width(1); }

namespace {

// The windows standing in the bar's column, `columns` wide.
std::vector<quro_core::scene::model::Frame> beside_bar(float width, unsigned columns,
                                                       const std::vector<quro_core::scene::model::Frame>& windows) {
  const float left = width - kToolsRight - tools_width(columns);
  const float right = width - kToolsRight;
  std::vector<quro_core::scene::model::Frame> beside;
  for (const auto& window : windows) {
    if (window.position.x < right && window.position.x + window.size.x > left) beside.push_back(window);
  }
  return beside;
}

bool clear_of(const std::vector<quro_core::scene::model::Frame>& beside, float top, float tall) {
  return std::none_of(beside.begin(), beside.end(), [&](const quro_core::scene::model::Frame& window) {
    return window.position.y < top + tall && window.position.y + window.size.y > top;
  });
}

// The place nearest the centred one where the bar, `tall`, stands whole and
// clear of `beside`: there, or just below or above one of them.
std::optional<ToolsPlace> clear_place(float height, float tall, unsigned columns,
                                      const std::vector<quro_core::scene::model::Frame>& beside) {
  const ToolsPlace centred{tools_top(height), tools_max_height(height), columns};
  if (clear_of(beside, centred.top, tall)) return centred;
  const float lowest = height - 12;
  std::optional<ToolsPlace> whole;
  for (const auto& window : beside) {
    // On whole pixels, so that its rules and border stay sharp.
    const float below = std::ceil(window.position.y + window.size.y + kToolsGap);
    const float above = std::floor(window.position.y - kToolsGap - tall);
    for (const float top : {below, above}) {
      const bool nearer = !whole || std::abs(top - centred.top) < std::abs(whole->top - centred.top);
      if (top >= 12 && top + tall <= lowest && clear_of(beside, top, tall) && nearer) whole = ToolsPlace{top, lowest - top, columns};
    }
  }
  return whole;
}

}  // namespace

ToolsPlace tools_place(float width, float height, ToolsSizes content, const std::vector<quro_core::scene::model::Frame>& windows) {
  const ToolsPlace centred{tools_top(height), tools_max_height(height)};
  const auto beside = beside_bar(width, 1, windows);
  // Taller than the area, the bar scrolls in one column, as it does
  // without windows.
  const float tall = std::min(content.one_column, centred.max_height);
  if (auto one = clear_place(height, tall, 1, beside)) return *one;
  // Else whole at the foot or the top of the area, where that covers less
  // of the windows than the centred place does: at once where it covers
  // none, after two columns where it would.
  const float lowest = height - 12;
  const auto covered = [&](float top) {
    float rows = 0;
    for (const auto& window : beside) {
      rows += std::max(0.0f, std::min(window.position.y + window.size.y, top + tall) - std::max(window.position.y, top));
    }
    return rows;
  };
  ToolsPlace edge = centred;
  for (const float top : {std::floor(lowest - tall), 12.0f}) {
    if (top >= 12 && top + tall <= lowest && covered(top) < covered(edge.top)) edge = ToolsPlace{top, lowest - top};
  }
  if (covered(edge.top) == 0) return edge;
  if (content.two_columns <= centred.max_height) {
    if (auto two = clear_place(height, content.two_columns, 2, beside_bar(width, 2, windows))) return *two;
  }
  return edge;
}

float pen_options_top(float height, float tools) { return std::min(std::max(height - 144, 12.0f), tools + 40); }

float eraser_options_top(float height, float tools) { return std::min(std::max(height - 90, 12.0f), tools + 150); }

float file_panel_top(float height, float tools) { return std::min(std::max(height - 220, 8.0f), tools + 281); }

float web_entry_top(float height, float tools) { return std::min(std::max(height - 190, 8.0f), tools + 281); }

std::pair<float, float> selection_bar_place(const std::optional<quro_core::scene::model::Frame>& frame, float width,
                                            float height) {
  if (!frame) return {12, 12};
  const float left = std::clamp(frame->position.x, 8.0f, std::max(width - 280, 8.0f));
  float top = 0;
  if (frame->position.y - 42 >= 8) {
    top = frame->position.y - 42;
  } else if (frame->position.y + frame->size.y + 50 <= height) {
    top = frame->position.y + frame->size.y + 8;
  } else {
    top = std::clamp(frame->position.y - 42, 8.0f, std::max(height - 70, 8.0f));
  }
  // A frame far off the view (or not a number) still leaves the bar on it.
  if (!std::isfinite(top)) top = 8;
  return {std::isfinite(left) ? left : 8.0f, top};
}

HintText empty_hint_text(bool chrome, bool teacher, bool shared) {
  constexpr HintText kWrite{"开始书写", "从「＋」发送 PPT、PDF、图片或视频，或直接在白板上书写。"};
  if (!chrome) return kWrite;
  if (!teacher) return {"等老师放入课件", "老师放入的课件和板书会显示在这里。"};
  if (shared) return {"开始这堂课", "从本课备课拖入素材，或直接在白板上书写。"};
  return kWrite;
}

std::string width_text(float width) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f px", static_cast<double>(width));
  return text;
}

std::string page_counter(unsigned first, unsigned last) {
  if (first == last) return std::to_string(first + 1) + " / 20 页";
  return std::to_string(first + 1) + "–" + std::to_string(last + 1) + " / 20 页";
}

std::string zoom_text(float zoom) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(zoom) * 100);
  return text;
}

}  // namespace workspace::classroom::board_layout
