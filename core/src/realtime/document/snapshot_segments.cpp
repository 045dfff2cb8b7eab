#include "realtime/document/snapshot_segments.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "kit/zlib.h"
#include "realtime/wire.h"

namespace quro_core::realtime::document {

using nlohmann::ordered_json;
namespace zlib = kit::zlib;

namespace {

// More notices than this between two checks: writing everything again is
// cheaper than placing each.
constexpr std::size_t kMaxTouches = 65'536;

constexpr std::string_view kSnapshotHead = R"({"type":"snapshot","document":)";
constexpr std::string_view kDocumentPlaceholder = R"("document":null)";

const void* storage_of(const ordered_json& value) {
  if (value.is_object()) return &value.get_ref<const ordered_json::object_t&>();
  if (value.is_array()) return &value.get_ref<const ordered_json::array_t&>();
  return nullptr;
}

// Element `index` of a collection (an array, or an object's member value).
const ordered_json& segment_element(const ordered_json& collection, std::size_t index) {
  if (collection.is_object()) {
    const auto& members = collection.get_ref<const ordered_json::object_t&>();
    return (members.begin() + static_cast<std::ptrdiff_t>(index))->second;
  }
  return collection.get_ref<const ordered_json::array_t&>()[index];
}

// Adds the containers of `value`, itself included, to `out`.
void collect_containers(const ordered_json& value, std::vector<const void*>& out) {
  if (!value.is_structured()) return;
  out.push_back(storage_of(value));
  for (const auto& inner : value) collect_containers(inner, out);
}

std::size_t group_count(std::size_t elements) { return (elements + kSegmentRecords - 1) / kSegmentRecords; }

}  // namespace

struct SnapshotSegments::Segment {
  std::string text;
  std::string deflated;
  std::uint32_t adler = zlib::kAdler32Empty;
  bool written = false;     // `text` is the document's
  bool compressed = false;  // `deflated` and `adler` are `text`'s

  // Takes the text just written; the compressed bytes stay when it is the same.
  void take(const std::string& fresh) {
    written = true;
    if (fresh == text) return;
    text = fresh;
    compressed = false;
    deflated.clear();
  }
};

struct SnapshotSegments::Collection {
  const void* storage = nullptr;
  const ordered_json* value = nullptr;
  std::vector<Segment> groups;
};

struct SnapshotSegments::State {
  struct Touch {
    const void* container;
    Change change;
    std::size_t index;
  };

  const void* root = nullptr;
  const void* scene = nullptr;
  // The containers written into the glue ("session", "viewport", ...).
  std::vector<const void*> glue_containers;
  bool walk = true;        // the glue and the collections must be found again
  bool everything = true;  // every group must be written again
  // glue[i] comes before collections[i]; the last glue ends the text.
  mutable std::vector<Segment> glue;
  mutable std::vector<Collection> collections;
  std::vector<Touch> touches;
  zlib::SegmentDeflater deflater;
  std::string scratch;

  template <class Visit>
  void each_segment(Visit&& visit) const {
    for (std::size_t i = 0; i < glue.size(); ++i) {
      visit(glue[i]);
      if (i < collections.size()) {
        for (Segment& group : collections[i].groups) visit(group);
      }
    }
  }

  Result<void> compress(Segment& segment) {
    if (segment.compressed) return {};
    auto bytes = deflater.piece(segment.text);
    if (!bytes) return fail(std::string(wire::kCompressFailed));
    segment.deflated = std::move(*bytes);
    segment.adler = zlib::adler32(segment.text);
    segment.compressed = true;
    return {};
  }

  // Finds the glue and the collections of `document` again, keeping the
  // groups of collections that are still there.
  Result<void> find_collections(const ordered_json& document) {
    std::vector<std::string> texts;
    std::vector<Collection> found;
    std::vector<const void*> containers;
    std::string current;
    const void* scene_storage = nullptr;
    const auto close_glue = [&](const ordered_json& collection) {
      current.push_back(collection.is_object() ? '{' : '[');
      texts.push_back(std::move(current));
      current.clear();
      Collection entry;
      entry.storage = storage_of(collection);
      entry.value = &collection;
      found.push_back(std::move(entry));
      current.push_back(collection.is_object() ? '}' : ']');
    };
    if (!document.is_object()) {
      if (!wire::append_json(current, document)) return fail(std::string(wire::kEncodeFailed));
    } else {
      current.push_back('{');
      bool first = true;
      for (const auto& [key, value] : document.get_ref<const ordered_json::object_t&>()) {
        if (!first) current.push_back(',');
        first = false;
        if (!wire::append_json_string(current, key)) return fail(std::string(wire::kEncodeFailed));
        current.push_back(':');
        if (key == "scene" && value.is_object()) {
          scene_storage = storage_of(value);
          current.push_back('{');
          bool first_in_scene = true;
          for (const auto& [scene_key, scene_value] : value.get_ref<const ordered_json::object_t&>()) {
            if (!first_in_scene) current.push_back(',');
            first_in_scene = false;
            if (!wire::append_json_string(current, scene_key)) return fail(std::string(wire::kEncodeFailed));
            current.push_back(':');
            if (scene_value.is_array()) {
              close_glue(scene_value);
              continue;
            }
            if (!wire::append_json(current, scene_value)) return fail(std::string(wire::kEncodeFailed));
            collect_containers(scene_value, containers);
          }
          current.push_back('}');
        } else if (value.is_array() || (value.is_object() && key != "session" && key != "scene")) {
          close_glue(value);
        } else {
          if (!wire::append_json(current, value)) return fail(std::string(wire::kEncodeFailed));
          collect_containers(value, containers);
        }
      }
      current.push_back('}');
    }
    texts.push_back(std::move(current));

    for (Collection& entry : found) {
      const auto kept = std::find_if(collections.begin(), collections.end(),
                                     [&](const Collection& old) { return old.storage == entry.storage; });
      if (kept != collections.end()) entry.groups = std::move(kept->groups);
    }
    collections = std::move(found);
    glue.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) glue[i].take(texts[i]);
    root = storage_of(document);
    scene = scene_storage;
    std::sort(containers.begin(), containers.end());
    glue_containers = std::move(containers);
    return {};
  }

  // Marks the groups a notice concerns; false when it names no known container.
  bool in_glue(const void* container) const {
    return container == root || container == scene ||
           std::binary_search(glue_containers.begin(), glue_containers.end(), container);
  }

  bool place(const Touch& touch) {
    for (Collection& collection : collections) {
      if (collection.storage != touch.container) continue;
      const std::size_t first = touch.index / kSegmentRecords;
      const std::size_t last = touch.change == Change::Shift ? collection.groups.size() : first + 1;
      for (std::size_t g = first; g < std::min(last, collection.groups.size()); ++g) {
        collection.groups[g].written = false;
      }
      return true;
    }
    // A write inside one record of a collection.
    for (Collection& collection : collections) {
      const std::size_t count = collection.value->size();
      for (std::size_t i = 0; i < count; ++i) {
        if (storage_of(segment_element(*collection.value, i)) != touch.container) continue;
        const std::size_t g = i / kSegmentRecords;
        if (g < collection.groups.size()) collection.groups[g].written = false;
        return true;
      }
    }
    return false;
  }

  Result<void> write_group(const Collection& collection, std::size_t g, Segment& segment) {
    const ordered_json& value = *collection.value;
    const std::size_t begin = g * kSegmentRecords;
    const std::size_t end = std::min(value.size(), begin + kSegmentRecords);
    scratch.clear();
    if (value.is_object()) {
      const auto& members = value.get_ref<const ordered_json::object_t&>();
      for (std::size_t i = begin; i < end; ++i) {
        const auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(i));
        if (i > 0) scratch.push_back(',');
        if (!wire::append_json_string(scratch, member.first)) return fail(std::string(wire::kEncodeFailed));
        scratch.push_back(':');
        if (!wire::append_json(scratch, member.second)) return fail(std::string(wire::kEncodeFailed));
      }
    } else {
      const auto& elements = value.get_ref<const ordered_json::array_t&>();
      for (std::size_t i = begin; i < end; ++i) {
        if (i > 0) scratch.push_back(',');
        if (!wire::append_json(scratch, elements[i])) return fail(std::string(wire::kEncodeFailed));
      }
    }
    segment.take(scratch);
    return {};
  }
};

SnapshotSegments::SnapshotSegments() : state_(std::make_unique<State>()) {}
SnapshotSegments::~SnapshotSegments() = default;

void SnapshotSegments::touched(const void* container, Change change, std::size_t index) {
  State& s = *state_;
  if (s.everything) return;
  if (s.touches.size() >= kMaxTouches) {
    s.everything = true;
    s.touches.clear();
    return;
  }
  s.touches.push_back(State::Touch{container, change, index});
}

void SnapshotSegments::reset() {
  State& s = *state_;
  s.everything = true;
  s.walk = true;
  s.touches.clear();
}

Result<void> SnapshotSegments::refresh(const ordered_json& document) {
  State& s = *state_;
  if (storage_of(document) != s.root || !document.is_object()) s.everything = true;
  if (s.everything) {
    s.walk = true;
    s.touches.clear();
  }
  for (const State::Touch& touch : s.touches) {
    if (s.in_glue(touch.container)) s.walk = true;
  }
  if (s.walk) {
    QURO_TRY_VOID(s.find_collections(document));
    s.walk = false;
  }
  bool placed = true;
  for (const State::Touch& touch : s.touches) {
    if (s.in_glue(touch.container)) continue;
    if (!s.place(touch)) {
      placed = false;
      break;
    }
  }
  s.touches.clear();
  const bool everything = s.everything || !placed;
  s.everything = false;
  for (Collection& collection : s.collections) {
    collection.groups.resize(group_count(collection.value->size()));
    if (everything) {
      for (Segment& group : collection.groups) group.written = false;
    }
  }
  for (Collection& collection : s.collections) {
    for (std::size_t g = 0; g < collection.groups.size(); ++g) {
      Segment& group = collection.groups[g];
      if (group.written) continue;
      if (Result<void> written = s.write_group(collection, g, group); !written) {
        // Written again next time, whatever the notices say.
        group.written = false;
        return written;
      }
    }
  }
  return {};
}

Result<void> SnapshotSegments::check(const ordered_json& document, const ordered_json& connections) {
  QURO_TRY_VOID(refresh(document));
  std::string suffix = R"(,"connections":)";
  if (!wire::append_json(suffix, connections)) return fail(std::string(wire::kEncodeFailed));
  suffix.push_back('}');

  State& s = *state_;
  std::size_t text = kSnapshotHead.size() + suffix.size();
  std::size_t bound = zlib::kSegmentedHeader.size() + zlib::kSegmentedTrailerBytes +
                      zlib::piece_bound(kSnapshotHead.size()) + zlib::piece_bound(suffix.size());
  s.each_segment([&](const Segment& segment) {
    text += segment.text.size();
    bound += segment.compressed ? segment.deflated.size() : zlib::piece_bound(segment.text.size());
  });
  if (text > wire::kMaxJsonBytes) return fail(std::string(wire::kTooLarge));
  if (bound <= wire::kMaxCompressedBytes) return {};

  // Too close to call: the exact size.
  std::size_t exact = zlib::kSegmentedHeader.size() + zlib::kSegmentedTrailerBytes;
  for (const std::string_view outer : {kSnapshotHead, std::string_view(suffix)}) {
    auto bytes = s.deflater.piece(outer);
    if (!bytes) return fail(std::string(wire::kCompressFailed));
    exact += bytes->size();
  }
  Result<void> compressed;
  s.each_segment([&](Segment& segment) {
    if (!compressed) return;
    compressed = s.compress(segment);
    exact += segment.deflated.size();
  });
  if (!compressed) return compressed;
  if (exact > wire::kMaxCompressedBytes) return fail(std::string(wire::kQueueFull));
  return {};
}

Result<std::string> SnapshotSegments::assemble(const ordered_json& document, const ordered_json& message) {
  QURO_TRY_VOID(refresh(document));
  std::string outer;
  if (!wire::append_json(outer, message)) return fail(std::string(wire::kEncodeFailed));
  // Strings escape every quote they hold, so the first member name
  // "document" followed by null is the message's own.
  const std::size_t at = outer.find(kDocumentPlaceholder);
  if (at == std::string::npos) return fail(std::string(wire::kEncodeFailed));
  const std::size_t head_end = at + kDocumentPlaceholder.size() - 4;
  const std::string_view head = std::string_view(outer).substr(0, head_end);
  const std::string_view tail = std::string_view(outer).substr(head_end + 4);

  State& s = *state_;
  std::size_t text = head.size() + tail.size();
  s.each_segment([&](const Segment& segment) { text += segment.text.size(); });
  if (text > wire::kMaxJsonBytes) return fail(std::string(wire::kTooLarge));

  std::string out(zlib::kSegmentedHeader);
  auto head_bytes = s.deflater.piece(head);
  if (!head_bytes) return fail(std::string(wire::kCompressFailed));
  out += *head_bytes;
  std::uint32_t adler = zlib::adler32(head);
  Result<void> compressed;
  s.each_segment([&](Segment& segment) {
    if (!compressed) return;
    compressed = s.compress(segment);
    if (!compressed) return;
    out += segment.deflated;
    adler = zlib::adler32_combine(adler, segment.adler, segment.text.size());
    if (out.size() > wire::kMaxCompressedBytes + 1) compressed = fail(std::string(wire::kQueueFull));
  });
  if (!compressed) return fail(compressed.error());
  auto tail_bytes = s.deflater.piece(tail);
  if (!tail_bytes) return fail(std::string(wire::kCompressFailed));
  out += *tail_bytes;
  adler = zlib::adler32_combine(adler, zlib::adler32(tail), tail.size());
  out += zlib::segmented_trailer(adler);
  if (out.size() > wire::kMaxCompressedBytes) return fail(std::string(wire::kQueueFull));
  return out;
}

bool SnapshotSegments::compress_pending(std::size_t budget) {
  State& s = *state_;
  std::size_t spent = 0;
  bool left = false;
  s.each_segment([&](Segment& segment) {
    if (!segment.written || segment.compressed) return;
    if (spent >= budget) {
      left = true;
      return;
    }
    spent += segment.text.size() + 1;
    if (!s.compress(segment)) left = true;
  });
  return left;
}

std::string SnapshotSegments::text() const {
  std::string out;
  state_->each_segment([&](const Segment& segment) { out += segment.text; });
  return out;
}

}  // namespace quro_core::realtime::document
