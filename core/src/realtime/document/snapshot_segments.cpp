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

// Whether a group ends after an element of this text: a content-defined
// cut, so that the groups are a function of the collection alone (a
// snapshot from kept segments is the same bytes as one from nothing) and
// dropping the oldest element or adding one at the end changes only the
// groups at the ends instead of moving every cut.
bool ends_group(std::string_view element) {
  std::uint64_t hash = 14'695'981'039'346'656'037ULL;  // FNV-1a
  for (const char c : element) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1'099'511'628'211ULL;
  }
  hash *= 0x9E37'79B9'7F4A'7C15ULL;
  return (hash >> 58) % kSegmentRecords == 0;
}

}  // namespace

struct SnapshotSegments::Segment {
  std::string text;
  std::string deflated;
  std::uint32_t adler = zlib::kAdler32Empty;
  bool written = false;     // `text` is the document's
  bool compressed = false;  // `deflated` and `adler` are `text`'s
  bool leading = false;     // a collection's group: its text starts with a comma
  std::size_t records = 0;  // a collection's group: how many elements

  // Takes the text just written; the compressed bytes stay when it is the same.
  void take(const std::string& fresh) {
    written = true;
    if (fresh == text) return;
    text = fresh;
    compressed = false;
    deflated.clear();
  }
};

// Elements of a collection laid end to end, cut into groups: after an
// element whose text `ends_group`, after `kMaxSegmentRecords` elements, and
// at the end. `records` counts a group's elements; `written` false marks a
// group whose elements changed, were inserted or removed.
struct SnapshotSegments::Collection {
  const void* storage = nullptr;
  const ordered_json* value = nullptr;
  std::vector<Segment> groups;
  // Whether notices reached the groups since they were last written; when
  // none did, the groups stand as written for `written_size` elements.
  bool noticed = true;
  std::size_t written_size = 0;
  // The groups' text bytes and their compressed bytes, or the bound for
  // groups not compressed yet, as the size check adds them up; kept until a
  // group changes, so that a commit that leaves the collection alone does
  // not add up all its groups again.
  bool summed = false;
  std::size_t text_bytes = 0;
  std::size_t bound_bytes = 0;

  [[nodiscard]] std::size_t total() const {
    std::size_t sum = 0;
    for (const Segment& group : groups) sum += group.records;
    return sum;
  }
  // The group holding element `index`, or the size when none does.
  [[nodiscard]] std::size_t group_of(std::size_t index) const {
    std::size_t begin = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      begin += groups[g].records;
      if (index < begin) return g;
    }
    return groups.size();
  }
  // Every element in one group to be written again (cut anew).
  void forget() {
    const std::size_t size = value->size();
    noticed = true;
    summed = false;
    groups.clear();
    if (size == 0) return;
    groups.emplace_back();
    groups.back().records = size;
  }
};

struct SnapshotSegments::State {
  struct Touch {
    const void* container;
    Change change;
    std::size_t index;
  };

  // Where a scalar member of an object in the glue (the document, its
  // "session", its "scene") stands in the glue's text, so that a commit
  // that only sets such members (every commit sets the sequence, the
  // session's version and the scene's revision) writes those values again
  // instead of finding the glue and the collections again.
  struct GlueSpan {
    std::string key;
    std::size_t segment = 0;  // glue[segment] holds the value's text
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  static constexpr std::size_t kNoSegment = static_cast<std::size_t>(-1);
  // An object written into the glue member by member, as the walk found it.
  struct GlueObject {
    const void* storage = nullptr;
    // Where the object is: the member of an earlier glue object (none for
    // the document itself).
    std::size_t parent = kNoSegment;
    std::size_t member = 0;
    // By member position; `kNoSegment` for members that are not scalars.
    std::vector<GlueSpan> spans;
  };

  const void* root = nullptr;
  const void* scene = nullptr;
  // The document first.
  std::vector<GlueObject> glue_objects;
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

  // The same for a visit that may compress a segment: a collection whose
  // group it compresses adds up its sizes again.
  template <class Visit>
  void compress_each_segment(Visit&& visit) {
    for (std::size_t i = 0; i < glue.size(); ++i) {
      visit(glue[i]);
      if (i < collections.size()) {
        for (Segment& group : collections[i].groups) {
          const bool was = group.compressed;
          visit(group);
          if (group.compressed != was) collections[i].summed = false;
        }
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
    std::vector<GlueObject> objects;
    // Writes the glue value member `member` of glue object `parent`, objects
    // member by member (the same text as writing it whole), noting where
    // each scalar's text stands.
    const auto glue_value = [&](auto& self, std::size_t parent, std::size_t member, const std::string& key,
                                const ordered_json& value) -> bool {
      if (!value.is_object()) {
        const std::size_t offset = current.size();
        if (!wire::append_json(current, value)) return false;
        if (!value.is_structured()) {
          objects[parent].spans[member] = GlueSpan{key, texts.size(), offset, current.size() - offset};
        }
        return true;
      }
      const std::size_t at = objects.size();
      objects.push_back(GlueObject{storage_of(value), parent, member, {}});
      current.push_back('{');
      bool first_inner = true;
      for (const auto& [inner_key, inner] : value.get_ref<const ordered_json::object_t&>()) {
        if (!first_inner) current.push_back(',');
        first_inner = false;
        if (!wire::append_json_string(current, inner_key)) return false;
        current.push_back(':');
        objects[at].spans.push_back(GlueSpan{{}, kNoSegment, 0, 0});
        if (!self(self, at, objects[at].spans.size() - 1, inner_key, inner)) return false;
      }
      current.push_back('}');
      return true;
    };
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
      objects.push_back(GlueObject{storage_of(document), kNoSegment, 0, {}});
      bool first = true;
      for (const auto& [key, value] : document.get_ref<const ordered_json::object_t&>()) {
        if (!first) current.push_back(',');
        first = false;
        if (!wire::append_json_string(current, key)) return fail(std::string(wire::kEncodeFailed));
        current.push_back(':');
        objects[0].spans.push_back(GlueSpan{{}, kNoSegment, 0, 0});
        if (key == "scene" && value.is_object()) {
          scene_storage = storage_of(value);
          const std::size_t scene_at = objects.size();
          objects.push_back(GlueObject{scene_storage, 0, objects[0].spans.size() - 1, {}});
          current.push_back('{');
          bool first_in_scene = true;
          for (const auto& [scene_key, scene_value] : value.get_ref<const ordered_json::object_t&>()) {
            if (!first_in_scene) current.push_back(',');
            first_in_scene = false;
            if (!wire::append_json_string(current, scene_key)) return fail(std::string(wire::kEncodeFailed));
            current.push_back(':');
            objects[scene_at].spans.push_back(GlueSpan{{}, kNoSegment, 0, 0});
            if (scene_value.is_array()) {
              close_glue(scene_value);
              continue;
            }
            if (!glue_value(glue_value, scene_at, objects[scene_at].spans.size() - 1, scene_key, scene_value)) {
              return fail(std::string(wire::kEncodeFailed));
            }
            collect_containers(scene_value, containers);
          }
          current.push_back('}');
        } else if (value.is_array() || (value.is_object() && key != "session" && key != "scene")) {
          close_glue(value);
        } else {
          if (!glue_value(glue_value, 0, objects[0].spans.size() - 1, key, value)) {
            return fail(std::string(wire::kEncodeFailed));
          }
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
    glue_objects = std::move(objects);
    std::sort(containers.begin(), containers.end());
    glue_containers = std::move(containers);
    return {};
  }

  // The glue object a notice names, when it set a member that stood as a
  // scalar in the glue when the glue was found (a write that adds or
  // removes a member, or sets a container, needs the glue found again).
  // Reads nothing of the document: a member added could have moved the
  // objects that hold others.
  const GlueObject* glue_object(const Touch& touch) const {
    if (touch.change != Change::Element) return nullptr;
    for (const GlueObject& object : glue_objects) {
      if (object.storage != touch.container) continue;
      if (touch.index >= object.spans.size() || object.spans[touch.index].segment == kNoSegment) return nullptr;
      return &object;
    }
    return nullptr;
  }

  // Glue object `at` of `document`, when every notice on the glue named a
  // glue object's scalar (see `glue_object`): the objects have not moved.
  const ordered_json* glue_value_of(const ordered_json& document, std::size_t at) const {
    const GlueObject& object = glue_objects[at];
    if (object.parent == kNoSegment) return &document;
    const ordered_json* parent = glue_value_of(document, object.parent);
    if (parent == nullptr) return nullptr;
    const auto& members = parent->get_ref<const ordered_json::object_t&>();
    if (object.member >= members.size()) return nullptr;
    const ordered_json& value = (members.begin() + static_cast<std::ptrdiff_t>(object.member))->second;
    return storage_of(value) == object.storage ? &value : nullptr;
  }

  // The member a glue notice set, when it is still a scalar of the same
  // name where it stood; else none.
  const ordered_json* glue_scalar(const ordered_json& document, const Touch& touch) const {
    const GlueObject* object = glue_object(touch);
    if (object == nullptr) return nullptr;
    const ordered_json* value = glue_value_of(document, static_cast<std::size_t>(object - glue_objects.data()));
    if (value == nullptr) return nullptr;
    const auto& members = value->get_ref<const ordered_json::object_t&>();
    if (touch.index >= members.size()) return nullptr;
    const auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(touch.index));
    if (member.second.is_structured() || member.first != object->spans[touch.index].key) return nullptr;
    return &member.second;
  }

  // Writes the value of a scalar member (see `glue_scalar`) again where it
  // stands in its glue segment.
  Result<void> rewrite_glue_scalar(const Touch& touch, const ordered_json& value) {
    GlueObject& object = glue_objects[static_cast<std::size_t>(glue_object(touch) - glue_objects.data())];
    GlueSpan& span = object.spans[touch.index];
    scratch.clear();
    if (!wire::append_json(scratch, value)) return fail(std::string(wire::kEncodeFailed));
    Segment& segment = glue[span.segment];
    if (std::string_view(segment.text).substr(span.offset, span.length) == scratch) return {};
    segment.text.replace(span.offset, span.length, scratch);
    segment.compressed = false;
    segment.deflated.clear();
    const std::size_t at = span.offset;
    const std::size_t old_length = span.length;
    span.length = scratch.size();
    // The texts after it in the same segment move with it.
    for (GlueObject& other_object : glue_objects) {
      for (GlueSpan& other : other_object.spans) {
        if (other.segment == span.segment && other.offset > at) other.offset = other.offset - old_length + span.length;
      }
    }
    return {};
  }

  // Marks the groups a notice concerns; false when it names no known container.
  bool in_glue(const void* container) const {
    return container == root || container == scene ||
           std::binary_search(glue_containers.begin(), glue_containers.end(), container);
  }

  // Follows a notice on a collection's own storage; false when its
  // position cannot be placed.
  static bool follow(Collection& collection, const Touch& touch) {
    collection.noticed = true;
    collection.summed = false;
    const std::size_t total = collection.total();
    const bool at_end = touch.index == total && touch.change != Change::Removed;
    if (at_end) {
      // New at the end: the last group grows and is cut anew.
      if (collection.groups.empty()) collection.groups.emplace_back();
      collection.groups.back().records += 1;
      collection.groups.back().written = false;
      return true;
    }
    const std::size_t g = collection.group_of(touch.index);
    if (g == collection.groups.size()) return false;
    Segment& group = collection.groups[g];
    group.written = false;
    if (touch.change == Change::Inserted) group.records += 1;
    if (touch.change == Change::Removed) group.records -= 1;
    return true;
  }

  // A notice on a collection itself, followed in the order notices came;
  // false when it names no collection.
  bool place_on_collection(const Touch& touch) {
    for (Collection& collection : collections) {
      if (collection.storage != touch.container) continue;
      if (!follow(collection, touch)) collection.forget();
      return true;
    }
    return false;
  }

  // A write inside one record of a collection, found where the record
  // stands now: placed after every notice on the collections themselves,
  // whose positions are those of their time.
  bool place_in_record(const Touch& touch) {
    for (Collection& collection : collections) {
      const std::size_t count = collection.value->size();
      for (std::size_t i = 0; i < count; ++i) {
        if (storage_of(segment_element(*collection.value, i)) != touch.container) continue;
        const std::size_t g = collection.group_of(i);
        collection.noticed = true;
        collection.summed = false;
        if (g < collection.groups.size()) {
          collection.groups[g].written = false;
        } else {
          collection.forget();
        }
        return true;
      }
    }
    return false;
  }

  // Appends element `index`'s text to `out`.
  Result<void> write_element(const ordered_json& value, std::size_t index, std::string& out) {
    if (value.is_object()) {
      const auto& members = value.get_ref<const ordered_json::object_t&>();
      const auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(index));
      if (!wire::append_json_string(out, member.first)) return fail(std::string(wire::kEncodeFailed));
      out.push_back(':');
      if (!wire::append_json(out, member.second)) return fail(std::string(wire::kEncodeFailed));
      return {};
    }
    if (!wire::append_json(out, value.get_ref<const ordered_json::array_t&>()[index])) {
      return fail(std::string(wire::kEncodeFailed));
    }
    return {};
  }

  // Writes the groups of `collection` that are not written, cutting their
  // elements anew from the start of the first one, on through the groups
  // after it until a cut falls where an unchanged group begins. A group's
  // text starts with the comma before its first element unless that is the
  // collection's first. On failure the whole collection is cut anew the
  // next time.
  Result<void> write_groups(Collection& collection) {
    if (!collection.noticed) return {};
    collection.summed = false;
    Result<void> written = cut_groups(collection);
    if (!written) {
      collection.forget();
      return written;
    }
    collection.noticed = false;
    collection.written_size = collection.value->size();
    return written;
  }

  Result<void> cut_groups(Collection& collection) {
    const ordered_json& value = *collection.value;
    std::vector<Segment>& old = collection.groups;
    // Most commits leave most collections alone: when every group stands
    // as it is, the groups are kept without being moved one by one.
    {
      std::size_t first_element = 0;
      bool standing = true;
      for (const Segment& group : old) {
        if (!group.written || group.leading != (first_element > 0)) {
          standing = false;
          break;
        }
        first_element += group.records;
      }
      if (standing) return {};
    }
    std::vector<Segment> out;
    out.reserve(old.size() + 4);
    // Old groups whose segments are reused by the new ones in order, so
    // that a group cut and written the same keeps its compressed bytes.
    std::size_t g = 0;
    std::size_t begin = 0;  // first element of old[g]
    while (g < old.size()) {
      Segment& first = old[g];
      const bool leading = begin > 0;
      if (first.written && first.leading == leading) {
        begin += first.records;
        out.push_back(std::move(first));
        ++g;
        continue;
      }
      // Cut anew from `begin`.
      std::size_t covered = begin + first.records;  // elements of the old groups taken in
      std::size_t reuse = g;                        // next old segment to write into
      ++g;
      std::size_t element = begin;
      bool done = false;
      while (!done) {
        while (element == covered && g < old.size() && !old[g].written) {
          covered += old[g].records;
          ++g;
        }
        if (element == covered) break;
        // One group from `element`.
        Segment group = reuse < g ? std::move(old[reuse]) : Segment();
        ++reuse;
        scratch.clear();
        const std::size_t start = element;
        for (;;) {
          if (element > 0) scratch.push_back(',');
          const std::size_t at = scratch.size();
          QURO_TRY_VOID(write_element(value, element, scratch));
          const bool cut = ends_group(std::string_view(scratch).substr(at));
          ++element;
          if (cut || element - start == kMaxSegmentRecords) break;
          // No cut here: the old groups that begin here are cut anew too
          // (emptied ones hold nothing).
          while (element == covered && g < old.size()) {
            covered += old[g].records;
            ++g;
          }
          if (element == covered) break;  // the collection's end
        }
        group.take(scratch);
        group.records = element - start;
        group.leading = start > 0;
        out.push_back(std::move(group));
        // A cut where the next unchanged group begins: the rest stands.
        if (element == covered && (g == old.size() || old[g].written)) done = true;
      }
      begin = covered;
    }
    collection.groups = std::move(out);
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
  // First without reading the document (see `glue_object`), then the
  // members themselves.
  for (const State::Touch& touch : s.touches) {
    if (s.walk) break;
    if (s.in_glue(touch.container) && s.glue_object(touch) == nullptr) s.walk = true;
  }
  for (const State::Touch& touch : s.touches) {
    if (s.walk) break;
    if (s.in_glue(touch.container) && s.glue_scalar(document, touch) == nullptr) s.walk = true;
  }
  if (s.walk) {
    QURO_TRY_VOID(s.find_collections(document));
    s.walk = false;
  } else {
    for (const State::Touch& touch : s.touches) {
      if (!s.in_glue(touch.container)) continue;
      if (Result<void> written = s.rewrite_glue_scalar(touch, *s.glue_scalar(document, touch)); !written) {
        s.walk = true;
        return written;
      }
    }
  }
  bool placed = true;
  std::vector<const State::Touch*> in_records;
  for (const State::Touch& touch : s.touches) {
    if (s.in_glue(touch.container)) continue;
    if (!s.place_on_collection(touch)) in_records.push_back(&touch);
  }
  for (const State::Touch* touch : in_records) {
    if (!s.place_in_record(*touch)) {
      placed = false;
      break;
    }
  }
  s.touches.clear();
  const bool everything = s.everything || !placed;
  s.everything = false;
  for (Collection& collection : s.collections) {
    // Notices that do not add up to the collection's size: cut it anew.
    const bool standing = !collection.noticed && collection.written_size == collection.value->size();
    if (everything || (!standing && collection.total() != collection.value->size())) collection.forget();
  }
  for (Collection& collection : s.collections) QURO_TRY_VOID(s.write_groups(collection));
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
  const auto add = [&](const Segment& segment, std::size_t& text_sum, std::size_t& bound_sum) {
    text_sum += segment.text.size();
    bound_sum += segment.compressed ? segment.deflated.size() : zlib::piece_bound(segment.text.size());
  };
  for (const Segment& segment : s.glue) add(segment, text, bound);
  for (Collection& collection : s.collections) {
    if (!collection.summed) {
      collection.text_bytes = 0;
      collection.bound_bytes = 0;
      for (const Segment& group : collection.groups) add(group, collection.text_bytes, collection.bound_bytes);
      collection.summed = true;
    }
    text += collection.text_bytes;
    bound += collection.bound_bytes;
  }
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
  s.compress_each_segment([&](Segment& segment) {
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
  s.compress_each_segment([&](Segment& segment) {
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
  s.compress_each_segment([&](Segment& segment) {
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
  std::size_t size = 0;
  state_->each_segment([&](const Segment& segment) { size += segment.text.size(); });
  std::string out;
  out.reserve(size);
  state_->each_segment([&](const Segment& segment) { out += segment.text; });
  return out;
}

Result<std::string> SnapshotSegments::text(const ordered_json& document) {
  QURO_TRY_VOID(refresh(document));
  return text();
}

}  // namespace quro_core::realtime::document
