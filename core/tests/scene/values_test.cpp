#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scene/camera.h"
#include "scene/model/describe.h"

namespace quro_core::scene {
namespace {

using model::LiveSource;

TEST(BoardValues, DiagnosticTextNamesEveryField) {
  const kit::Uuid asset = kit::Uuid::parse("123e4567-e89b-42d3-a456-426614174000").value();
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {model::describe(model::XY{1.5f, -2}), "XY { x: 1.5, y: -2 }"},
      {model::describe(model::Frame{{0, 0}, {10, 0.25f}}),
       "Frame { position: XY { x: 0, y: 0 }, size: XY { x: 10, y: 0.25 } }"},
      {model::describe(LiveSource{"s1", "p\"2"}), R"(LiveSource { session: "s1", participant: "p\"2" })"},
      {model::describe(model::TextFont::Kai), "Kai"},
      {model::describe(model::WebKind{model::WebKind::Type::Package, "/tmp/pack"}), "Package"},
      {model::describe(model::Content{model::Text{"你好", 20, 0xFF, true, model::TextFont::Round}}),
       R"(Text { text: "你好", font_size: 20, color: 255, bold: true, font: Round })"},
      {model::describe(model::Content{model::Pdf{asset, model::SharedPoints({{600, 800}}), 0}}),
       "Pdf { asset: 123e4567-e89b-42d3-a456-426614174000, sizes: [XY { x: 600, y: 800 }], page: 0 }"},
      {model::describe(model::Content{model::Image{asset}}), "Image { asset: 123e4567-e89b-42d3-a456-426614174000 }"},
      {model::describe(model::Content{model::Ink{{2, 3}, model::SharedPoints({{1, 1}, {2, 2}}), 7, 1.5f}}),
       "Ink { size: XY { x: 2, y: 3 }, points: [XY { x: 1, y: 1 }, XY { x: 2, y: 2 }], color: 7, width: 1.5 }"},
      {model::describe(model::Content{model::Video{asset, 12.5}}),
       "Video { asset: 123e4567-e89b-42d3-a456-426614174000, position: 12.5 }"},
      {model::describe(model::Content{model::Web{asset, "https://x", {}}}),
       R"(Web { asset: 123e4567-e89b-42d3-a456-426614174000, url: "https://x", kind: Plain })"},
      {std::string(camera::name(camera::CameraState::PermissionPending)), "PermissionPending"},
      {std::string(camera::name(camera::CameraState::Interrupted)), "Interrupted"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(LiveSources, ShowOnlyThoseWithAPicture) {
  const std::vector<LiveSource> sources{{"s", "me"}, {"s", "other"}, {"s", "third"}};
  struct Case {
    const char* state;
    camera::CameraState camera;
    std::vector<LiveSource> shown;
  };
  const Case cases[] = {
      {R"({"phase":2,"remoteVideo":true,"camera":true})", camera::CameraState::Starting, sources},
      {R"({"phase":2,"remoteVideo":true,"camera":true})", camera::CameraState::NoFrames,
       {{"s", "other"}, {"s", "third"}}},
      {R"({"phase":2,"remoteVideo":false,"camera":true})", camera::CameraState::Live, {{"s", "me"}}},
      {R"({"phase":2,"remoteVideo":"yes","camera":1})", camera::CameraState::Live, {}},
      {R"({"phase":1,"remoteVideo":true,"camera":true})", camera::CameraState::Live, {}},
      {R"({"phase":2.0,"remoteVideo":true})", camera::CameraState::Live, {}},
      {R"({"phase":"2","remoteVideo":true})", camera::CameraState::Live, {}},
      {R"({"remoteVideo":true})", camera::CameraState::Live, {}},
      {R"([2])", camera::CameraState::Live, {}},
  };
  for (const auto& c : cases) {
    const auto state = nlohmann::json::parse(c.state);
    EXPECT_EQ(camera::with_picture(sources, state, "me", c.camera), c.shown) << c.state;
  }
  // A state built in code holds the phase as a signed integer.
  const nlohmann::json built{{"phase", 2}, {"remoteVideo", true}};
  EXPECT_EQ(camera::with_picture(sources, built, "me", camera::CameraState::Off).size(), 2u);
  EXPECT_TRUE(camera::failed(camera::CameraState::Missing));
  EXPECT_FALSE(camera::failed(camera::CameraState::Live));
}

}  // namespace
}  // namespace quro_core::scene
