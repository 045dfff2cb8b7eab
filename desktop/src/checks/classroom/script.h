// The classroom UI check's script: 41 numbered steps, each run inside one
// update of the classroom window, that walk the class screen's tiles,
// tools, notices, pictures, menus and material windows and judge them by
// the views' state, by pixel counts and by pictures of the window. The
// driver runs them 180 ms apart, which is what lets the native pointer
// events one step posts be handled before the next looks at their effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/uuid.h"
#include "scene/media/media_session.h"
#include "scene/model/frame.h"
#include "toolkit/app.h"
#include "toolkit/geometry.h"

namespace toolkit {
class Window;
}

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace::classroom::checks {

inline constexpr std::uint32_t kLastStep = 40;

inline constexpr std::string_view kScriptMarker =
    "CLASSROOM_UI_OK pen_width=16 floating_tiles=true restore=true tool_render=true resize=true "
    "microphone_menu=true tiles=true reward_flash=true highlighter=true student_tools=false permit_notice=true "
    "menus=true picture_windows=true material_bars=true material_frame=true pen_menu=true stacked_windows=true "
    "minimize=true follower_camera=locked capture=false";

// What one step leaves for a later one; every slot is written before it is read.
struct ScriptState {
  float board_height = 0;
  std::vector<quro_core::kit::Uuid> live_ids;
  std::optional<toolkit::Bounds> board_bounds;
  std::size_t object_count = 0;
  quro_core::scene::model::Frame frame;
  quro_core::scene::model::Frame picture;
  toolkit::Point drop_point;
  toolkit::Point board_centre;
  std::optional<quro_core::kit::Uuid> material;
};

// Makes a room-less media session look like a live class of two: "teacher"
// here and "student" remote, both in the class `room_tag` names (the empty
// text when none), then tells its observers.
void stage_live_class(scene::media::MediaSession& media, const std::optional<std::string>& room_tag,
                      toolkit::Context<scene::media::MediaSession>& cx);

// The picture name of a step, or none for a step that takes none.
std::optional<std::string_view> shot_name(std::uint32_t step);

// Runs step `step` on `view` inside `window`; a failed expectation stops
// the process with its sentence.
void script(ScriptState& state, const toolkit::Entity<ClassroomView>& view, std::uint32_t step, toolkit::Window& window,
            toolkit::App& app);

}  // namespace workspace::classroom::checks
