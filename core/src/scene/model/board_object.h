// The values of the board: objects, their six kinds of content, attachments
// to a parent object, text fonts, web kinds and live sources.
//
// All types are values. Copying one copies its texts, but the two point lists
// inside `Content` (ink points and PDF page sizes) are shared by reference:
// copying an ink stroke or a PDF never copies them. Positions and sizes are
// board units (a board page is 1000 units tall).
//
// Colours of ink and text are u32 0xRRGGBB, or 0xAARRGGBB with the opacity in
// the top byte when that byte is not zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/uuid.h"
#include "scene/model/frame.h"

namespace quro_core::scene::model {

using Uuid = kit::Uuid;

// Hash of a UUID for unordered containers (its bytes are already uniform for
// random ids; all sixteen are folded in so that other ids spread too).
struct UuidHash {
  [[nodiscard]] std::size_t operator()(const Uuid& id) const;
};

// An immutable list of points shared by every copy that holds it. Never null:
// a default list is empty.
class SharedPoints {
 public:
  SharedPoints() = default;
  explicit SharedPoints(std::vector<XY> points);

  [[nodiscard]] std::span<const XY> items() const;
  [[nodiscard]] std::size_t size() const { return items().size(); }
  [[nodiscard]] bool empty() const { return items().empty(); }
  [[nodiscard]] const XY& operator[](std::size_t index) const { return items()[index]; }
  // True when both hold the very same list (not merely equal points).
  [[nodiscard]] bool shares_with(const SharedPoints& other) const { return list_ == other.list_; }

 private:
  std::shared_ptr<const std::vector<XY>> list_;
};

// The font of a text object; the order is its index 0 to 3.
enum class TextFont : std::uint8_t { Sans = 0, Kai = 1, Song = 2, Round = 3 };

// The font that exactly this wire name names ("sans", "kai", "song",
// "round", case-sensitive), or none. The room document refuses text whose
// font gives none.
[[nodiscard]] std::optional<TextFont> text_font_from_wire(std::string_view text);
// As `text_font_from_wire`, but anything else gives `Sans`: for projecting
// shared text onto the board, where an unknown font must still draw.
[[nodiscard]] TextFont text_font_from_wire_lenient(std::string_view text);
[[nodiscard]] std::string_view wire_name(TextFont font);
[[nodiscard]] unsigned font_index(TextFont font);

// The kind of a web object. A package carries the folder of the unpacked
// courseware package.
struct WebKind {
  enum class Type : std::uint8_t { Plain, Courseware, Package };
  Type type = Type::Plain;
  std::string package_path;  // only for Package

  friend bool operator==(const WebKind&, const WebKind&) = default;
};

// The six kinds of content, in kind order 0 to 5 (the variant index).
struct Text {
  std::string text;
  float font_size = 0;  // board units
  std::uint32_t color = 0;
  bool bold = false;
  TextFont font = TextFont::Sans;
};
struct Pdf {
  Uuid asset;
  SharedPoints sizes;    // the size of every page, non-empty in use
  std::size_t page = 0;  // the page shown while no reader view is open
};
struct Image {
  Uuid asset;
};
// Ink points live in the stroke's own space: point p lies on the board at
// frame.position + p * (frame.size / size); the width on the board is
// `width` times the larger of the two scale factors.
struct Ink {
  XY size;
  SharedPoints points;
  std::uint32_t color = 0;
  float width = 0;
};
struct Video {
  Uuid asset;
  double position = 0;  // playback position
};
struct Web {
  Uuid asset;
  std::string url;
  WebKind kind;
};
using Content = std::variant<Text, Pdf, Image, Ink, Video, Web>;

// Object: tied to the parent as a whole. Page: tied to one page of the parent
// (a PDF page or a courseware page).
enum class AttachmentKind : std::uint8_t { Object = 0, Page = 1 };

// Ties an object (in practice ink and text) to a parent. The object's stored
// frame is then in the parent-local space whose extent is `base_size`, or the
// page size from the parent's `sizes` for a PDF page.
struct Attachment {
  AttachmentKind kind = AttachmentKind::Object;
  std::uint64_t page = 0;  // only meaningful for Page
  Uuid parent;
  XY base_size;
};

struct BoardObject {
  Uuid id;
  std::string name;  // display name: "笔迹" for a pen stroke
  Content content;
  Frame frame;
  std::optional<Attachment> attachment;
};

// Text and ink are marks written on the board; the other four are materials.
[[nodiscard]] bool is_mark(const BoardObject& object);
[[nodiscard]] bool is_material(const BoardObject& object);
// The asset of a PDF, image, video or web object; none for text and ink.
[[nodiscard]] std::optional<Uuid> asset_of(const Content& content);

// The source of a live video tile: class session id and participant id.
struct LiveSource {
  std::string session;
  std::string participant;

  friend bool operator==(const LiveSource&, const LiveSource&) = default;
};

}  // namespace quro_core::scene::model
