// Loading the content of shared materials: what one background load reads
// (a cached courseware package, a local copy of a file sent from here, or
// the service's original) and how the manifest's kind turns its bytes into a
// web address, a picture, a PDF or a video for the board.
//
// `load` blocks and runs on the background executor only, with its own
// copy of the room calls; everything else here is plain data.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/materials/transfer.h"
#include "kit/result.h"
#include "kit/uuid.h"
#include "pdf/source.h"
#include "scene/model/board_object.h"
#include "scene/video/source.h"
#include "toolkit/raster.h"
#include "workspace/cloud_scene/room_calls.h"

namespace workspace::cloud_scene {

// The failure texts of content loads.
inline constexpr std::string_view kBadAdapter = "尚未支持此网页适配器";
inline constexpr std::string_view kNoAddress = "网页地址缺失";
inline constexpr std::string_view kNoPages = "PDF 清单缺少页码";
inline constexpr std::string_view kBadPage = "PDF 页码无效";
inline constexpr std::string_view kPageCount = "PDF 页数与清单不符";
inline constexpr std::string_view kBadPictureFormat = "图片格式无效";
inline constexpr std::string_view kPictureFailed = "图片解码失败或超出限制";
// The name of a material whose projection item is gone.
inline constexpr std::string_view kClassPdf = "课堂 PDF";

// A loaded picture: its 128-pixel thumbnail and, while it is among the front
// objects, a 1024-pixel picture.
struct Texture {
  std::shared_ptr<const toolkit::Raster> thumbnail;
  std::shared_ptr<const toolkit::Raster> full;
};

namespace loaded {
struct Web {
  std::string address;
  quro_core::scene::model::WebKind kind;
};
struct Image {
  Texture texture;
};
struct Pdf {
  pdf::Source source;
  std::vector<quro_core::kit::Uuid> pages;
};
struct Video {
  scene::video::Source source;
};
}  // namespace loaded
using Loaded = std::variant<loaded::Web, loaded::Image, loaded::Pdf, loaded::Video>;

// What one load is asked: the material (the board object) and its name, the
// local file it was sent from (if it was sent from here) and whether its
// asset is among the front objects.
struct LoadRequest {
  quro_core::kit::Uuid material;
  std::string name;
  std::optional<std::filesystem::path> local;
  bool front = false;
};

// A load's outcome, and after a failure the room's scene when it could be read.
struct LoadOutcome {
  quro_core::Result<Loaded> loaded;
  std::optional<nlohmann::ordered_json> scene;
};

// A picture scaled to fit `size` × `size` pixels (aspect kept, never below
// one pixel a side; never enlarged).
[[nodiscard]] std::shared_ptr<const toolkit::Raster> decode(const toolkit::Raster& picture, int size);

// The content a manifest and its bytes describe.
[[nodiscard]] quro_core::Result<Loaded> read_content(const nlohmann::ordered_json& manifest, std::string bytes,
                                                     const std::string& name, bool front);

// One background load.
[[nodiscard]] LoadOutcome load(const RoomCalls& calls, const LoadRequest& request,
                               quro_core::control::materials::Transfer& progress);

}  // namespace workspace::cloud_scene
