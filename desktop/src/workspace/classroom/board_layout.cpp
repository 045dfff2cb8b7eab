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

ToolsPlace tools_place(float width, float height, float content, const std::vector<quro_core::scene::model::Frame>& windows) {
  const ToolsPlace centred{tools_top(height), tools_max_height(height)};
  const float left = width - kToolsRight - kToolsWidth;
  const float right = width - kToolsRight;
  std::vector<quro_core::scene::model::Frame> beside;
  for (const auto& window : windows) {
    if (window.position.x < right && window.position.x + window.size.x > left) beside.push_back(window);
  }
  const auto clear = [&](float top, float tall) {
    return std::none_of(beside.begin(), beside.end(), [&](const quro_core::scene::model::Frame& window) {
      return window.position.y < top + tall && window.position.y + window.size.y > top;
    });
  };
  const float tall = std::min(content, centred.max_height);
  if (clear(centred.top, tall)) return centred;
  const float lowest = height - 12;
  std::optional<ToolsPlace> whole;
  const auto nearer = [&](const std::optional<ToolsPlace>& best, float top) {
    return !best || std::abs(top - centred.top) < std::abs(best->top - centred.top);
  };
  for (const auto& window : beside) {
    // On whole pixels, so that its rules and border stay sharp.
    const float below = std::ceil(window.position.y + window.size.y + kToolsGap);
    const float above = std::floor(window.position.y - kToolsGap - tall);
    for (const float top : {below, above}) {
      if (top >= 12 && top + tall <= lowest && clear(top, tall) && nearer(whole, top)) whole = ToolsPlace{top, lowest - top};
    }
  }
  if (whole) return *whole;
  // Nowhere whole and clear: whole at the top or the foot of the area where
  // that covers less of the windows than the centred place does.
  const auto covered = [&](float top) {
    float rows = 0;
    for (const auto& window : beside) {
      rows += std::max(0.0f, std::min(window.position.y + window.size.y, top + tall) - std::max(window.position.y, top));
    }
    return rows;
  };
  ToolsPlace best = centred;
  for (const float top : {std::floor(lowest - tall), 12.0f}) {
    if (top >= 12 && top + tall <= lowest && covered(top) < covered(best.top)) best = ToolsPlace{top, lowest - top};
  }
  return best;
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
