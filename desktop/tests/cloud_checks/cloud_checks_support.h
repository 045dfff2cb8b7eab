// The cloud scene over the real board with its check stops recorded instead
// of ending the process, and small builders of shared board objects.
#pragma once

#include <string>
#include <vector>

#include "cloud_scene_support.h"

namespace cloud_checks_testing {

using namespace cloud_scene_testing;

struct CheckHarness : SceneHarness {
  CheckHarness() {
    with([this](CloudScene& s, CloudScene::Context&) {
      s.check_stop = [this](std::string message) { stops.push_back(std::move(message)); };
    });
  }
  bool ready() { return state().smoke_ready(app()); }
  void step(std::uint64_t n) {
    with([n](CloudScene& s, CloudScene::Context& cx) { s.smoke_step(n, cx); });
  }
  // The last stop, or empty.
  std::string stopped() const { return stops.empty() ? std::string() : stops.back(); }
  // A visible 800 × 600 canvas at (0, 0), as the last paint would leave it.
  void paint_bounds() {
    on_board([](scene::Board& board, toolkit::Context<scene::Board>&) {
      board.bounds = toolkit::Bounds{{0, 0}, {800, 600}};
    });
  }
  // Puts an object on the board as a shared material or stroke.
  void put(model::BoardObject object, bool shared_stroke = false) {
    on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
      if (shared_stroke) {
        board.shared_inks.insert(object.id);
      } else {
        board.shared_layout.insert(object.id);
      }
      board.model.doc.objects.push_back(std::move(object));
    });
  }

  std::vector<std::string> stops;
};

inline model::BoardObject shared_object(const Uuid& id, model::Content content, model::Frame frame = {{100, 100}, {400, 300}}) {
  return model::BoardObject{id, "课堂素材", std::move(content), frame, std::nullopt};
}

inline model::BoardObject stroke_object(const Uuid& id, model::Frame frame = {{100, 100}, {50, 20}}) {
  model::Ink ink{frame.size, model::SharedPoints(std::vector<model::XY>{{0, 0}, {50, 20}}), 0xDF8A72, 3};
  return model::BoardObject{id, "笔迹", std::move(ink), frame, std::nullopt};
}

}  // namespace cloud_checks_testing
