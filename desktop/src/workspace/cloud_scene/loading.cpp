/*
 * Turns a shared material into something the board can show. `load` looks for a cached package
 * first, then a local copy, then the service's original, and hands the manifest and bytes to
 * `read_content`, which picks a reader by the manifest's kind. Each reader checks its input and
 * gives back either a `Loaded` value or a failure text, so a bad material ends as an outcome to
 * display. Pictures are also shrunk here by `decode`. No state is kept between calls.
 */
#include "workspace/cloud_scene/loading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "control/courseware/package.h"
#include "control/materials/originals.h"
#include "kit/json_access.h"
#include "pdf/raster.h"
#include "scene/board/pictures.h"
#include "scene/web_address.h"

namespace workspace::cloud_scene {

namespace {

using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::fail;
using quro_core::kit::Uuid;
using quro_core::kit::json_access::member_or_null;
namespace model = quro_core::scene::model;

// The limit on each side of a picture, in pixels, as its header states it; 16384 itself still
// passes.
constexpr std::uint32_t kLargestSide = 16384;
constexpr int kThumbnail = 128;
constexpr int kFull = 1024;
constexpr std::string_view kAddress = "index.html";
constexpr std::string_view kAdapter = "isolated-web-v1";

std::vector<std::uint8_t> loading_bytes(std::string bytes) { return std::vector<std::uint8_t>(bytes.begin(), bytes.end()); }

// The manifest supplies the digest pair that `unpack` needs along with the bytes. The result has
// the same shape as the one `load` builds for a cached package: the fixed entry page as address,
// the folder inside the kind.
Result<Loaded> loading_package(const ordered_json& manifest, const std::string& bytes) {
  QURO_TRY(const auto digest, quro_core::control::materials::original_digest(manifest));
  QURO_TRY(auto folder, quro_core::control::package::unpack(digest.first, digest.second, bytes));
  return Loaded{loaded::Web{std::string(kAddress), model::WebKind{model::WebKind::Type::Package, folder.string()}}};
}

// A link uses only the manifest, never the bytes. The adapter is checked before the address, so a
// manifest wrong in both reports the adapter.
Result<Loaded> loading_link(const ordered_json& manifest) {
  const auto& content = member_or_null(manifest, "content");
  const auto& adapter = member_or_null(content, "adapterId");
  if (!adapter.is_string() || adapter.get_ref<const std::string&>() != kAdapter) return fail(std::string(kBadAdapter));
  const auto& url = member_or_null(content, "url");
  if (!url.is_string()) return fail(std::string(kNoAddress));
  QURO_TRY(auto address, quro_core::scene::web_address::validate_url(url.get_ref<const std::string&>()));
  const auto type = quro_core::scene::web_address::courseware_url(address) ? model::WebKind::Type::Courseware
                                                                           : model::WebKind::Type::Plain;
  return Loaded{loaded::Web{std::move(address), model::WebKind{type, {}}}};
}

// The ids are kept in manifest order, so `pages[i]` names page i of the document. That holds only
// if both have the same number of pages: 11 ids for a 12-page PDF fail the load, as does one
// unreadable id, because skipping it would shift all later pages.
Result<Loaded> loading_pdf(const ordered_json& manifest, std::string bytes, const std::string& name) {
  QURO_TRY(auto source, pdf::Source::from_shared_bytes(name, loading_bytes(std::move(bytes))));
  const auto& pages = member_or_null(manifest, "pages");
  if (!pages.is_array()) return fail(std::string(kNoPages));
  std::vector<Uuid> ids;
  ids.reserve(pages.size());
  for (const auto& page : pages) {
    const auto& id = member_or_null(page, "pageId");
    if (!id.is_string()) return fail(std::string(kBadPage));
    auto parsed = Uuid::parse(id.get_ref<const std::string&>());
    if (!parsed) return fail(std::string(kBadPage));
    ids.push_back(*parsed);
  }
  if (ids.size() != source.page_sizes.size()) return fail(std::string(kPageCount));
  return Loaded{loaded::Pdf{std::move(source), std::move(ids)}};
}

// The picture's size from a PNG header; none for other formats.
std::optional<std::pair<std::uint32_t, std::uint32_t>> loading_png_size(std::span<const std::uint8_t> bytes) {
  // Width and height are big-endian words at offsets 16 and 20, after the 8-byte signature and the
  // header chunk's length and type. 24 bytes are therefore the least that can be read; 00 00 04 00
  // gives 1024.
  if (bytes.size() < 24) return std::nullopt;
  const auto read = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           std::uint32_t{bytes[at + 3]};
  };
  return std::pair{read(16), read(20)};
}

// The picture's sides from the frame header of a JPEG (the first start-of-
// frame segment, walking the segments before it); none when the bytes end
// or break before one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> loading_jpeg_size(std::span<const std::uint8_t> bytes) {
  const auto word = [&](std::size_t at) { return static_cast<std::uint32_t>((bytes[at] << 8) | bytes[at + 1]); };
  // Starts past the two-byte start-of-image marker, which the caller has already matched.
  std::size_t at = 2;
  while (at + 2 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    // A second image start, the image's end or the start of scan data means that no frame header
    // came before the pixels.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::uint32_t length = word(at);
    // The length counts its own two bytes, so less than 2 is broken and would stall the walk. With
    // `at` at 4 and a length of 16, the next marker is at 20.
    if (length < 2 || at + length > bytes.size()) return std::nullopt;
    // C4, C8 and CC lie inside the frame range but do not start a frame, so they are stepped over
    // like other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Length (2), precision (1), height (2) and width (2) make 7 bytes; with the bounds check
      // above, this keeps both reads inside the data. Height is stored first, so the pair swaps
      // them into width, height.
      if (length < 7) return std::nullopt;
      return std::pair{word(at + 5), word(at + 3)};
    }
    at += length;
  }
  return std::nullopt;
}

// The format is told from the leading bytes, not from the manifest. Both sizes come from one
// decoded raster, and `full` stays null unless the asset is in front.
Result<Loaded> loading_picture(const std::string& bytes, bool front) {
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const bool png = view.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), view.begin());
  const bool jpeg = view.size() >= 3 && view[0] == 0xFF && view[1] == 0xD8 && view[2] == 0xFF;
  if (!png && !jpeg) return fail(std::string(kBadPictureFormat));
  // The sides are checked before anything is decoded, for either format.
  const auto size = png ? loading_png_size(view) : loading_jpeg_size(view);
  if (!size || size->first > kLargestSide || size->second > kLargestSide) return fail(std::string(kPictureFailed));
  auto picture = scene::pictures::decode(view);
  if (!picture) return fail(std::string(kPictureFailed));
  Texture texture;
  texture.thumbnail = decode(picture->raster, kThumbnail);
  if (front) texture.full = decode(picture->raster, kFull);
  return Loaded{loaded::Image{std::move(texture)}};
}

}  // namespace

std::shared_ptr<const toolkit::Raster> decode(const toolkit::Raster& picture, int size) {
  const int width = std::max(picture.width, 1);
  const int height = std::max(picture.height, 1);
  // The tighter side sets the scale, and 1.0 caps it. 1920 × 1080 at size 1024 gives 0.533 and so
  // 1024 × 576; 100 × 50 stays as it is. A 4000 × 10 strip at 128 would round to a height of 0,
  // hence the floor of 1 below.
  const double scale = std::min(1.0, std::min(static_cast<double>(size) / width, static_cast<double>(size) / height));
  const int out_width = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int out_height = std::max(1, static_cast<int>(std::lround(height * scale)));
  toolkit::Raster out = toolkit::Raster::blank(out_width, out_height);
  // An empty or invalid raster skips the copy, and the blank output is returned instead.
  if (picture.width > 0 && picture.height > 0 && picture.valid()) {
    // Nearest sample at each target pixel's centre: fast, and a thumbnail
    // needs nothing finer.
    for (int y = 0; y < out_height; ++y) {
      // Adding 0.5 takes the middle of the target pixel: 4 source rows shrunk to 2 sample rows 1
      // and 3. The minimum keeps the index on the last row at most.
      const int from_y = std::min(picture.height - 1, static_cast<int>((y + 0.5) * picture.height / out_height));
      for (int x = 0; x < out_width; ++x) {
        const int from_x = std::min(picture.width - 1, static_cast<int>((x + 0.5) * picture.width / out_width));
        const auto* source = &picture.pixels[static_cast<std::size_t>(from_y) * picture.stride + static_cast<std::size_t>(from_x) * 4];
        auto* target = &out.pixels[static_cast<std::size_t>(y) * out.stride + static_cast<std::size_t>(x) * 4];
        std::copy(source, source + 4, target);
      }
    }
  }
  return pdf::into_image(std::move(out));
}

// Any other kind, or a kind that is not text, is read as a picture, where the signature check
// rejects what is neither PNG nor JPEG.
Result<Loaded> read_content(const ordered_json& manifest, std::string bytes, const std::string& name, bool front) {
  const auto& kind = member_or_null(manifest, "kind");
  const std::string kind_text = kind.is_string() ? kind.get<std::string>() : std::string();
  if (kind_text == "web_package") return loading_package(manifest, bytes);
  if (kind_text == "web_link") return loading_link(manifest);
  if (kind_text == "pdf") return loading_pdf(manifest, std::move(bytes), name);
  if (kind_text == "video") {
    QURO_TRY(auto source, scene::video::Source::from_bytes(loading_bytes(std::move(bytes))));
    return Loaded{loaded::Video{std::move(source)}};
  }
  return loading_picture(bytes, front);
}

LoadOutcome load(const RoomCalls& calls, const LoadRequest& request, quro_core::control::materials::Transfer& progress) {
  const std::string id = request.material.to_string();
  // A cached package ends the load here, without asking the service for the material or filling
  // `progress`.
  if (auto folder = calls.cached_package(id)) {
    return LoadOutcome{Loaded{loaded::Web{std::string(kAddress), model::WebKind{model::WebKind::Type::Package, folder->string()}}},
                       std::nullopt};
  }
  std::optional<std::pair<ordered_json, std::string>> content;
  if (request.local) {
    // A local copy that cannot be used only means the service's is read.
    if (auto local = calls.material_from_file(id, *request.local)) content = std::move(*local);
  }
  // A placeholder only: either the service's error or the result of `read_content` replaces it
  // below.
  Result<Loaded> outcome = fail(std::string());
  if (!content) {
    auto shared = calls.material(id, progress);
    if (shared) {
      // A material may come without bytes; an empty string then stands in, which a web link never
      // looks at.
      content = std::pair{std::move(shared->manifest), shared->bytes.value_or(std::string())};
    } else {
      outcome = fail(shared.error());
    }
  }
  if (content) outcome = read_content(content->first, std::move(content->second), request.name, request.front);
  LoadOutcome result{std::move(outcome), std::nullopt};
  // The scene is an extra for the caller. If the snapshot fails too, it stays empty and the load's
  // own error is still the one reported.
  if (!result.loaded) {
    if (auto scene = calls.snapshot()) result.scene = std::move(*scene);
  }
  return result;
}

}  // namespace workspace::cloud_scene
