// What elements call during the phases of a frame: the stacks of text
// styles, keys, offsets, content masks and hitbox parents, the records of
// the frame, deferred draws, and the state kept per element key.
#include "toolkit/window.h"

#include <cstdio>
#include <cstdlib>

#include "toolkit/window_state.h"

namespace toolkit {

namespace {

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

}  // namespace

// Empties the stacks for a new frame down to their roots: the inherited
// text style, the window's key seed, no offset, the whole window as the
// mask, no hitbox parent, and nothing deferred.
void Window::reset_element_stacks() {
  text_styles_.assign(1, TextStyle{});
  const std::uint64_t seed = mix(0x5EED5EED5EEDull, id_);
  key_stack_.assign(1, KeyLevel{seed, 0});
  id_keys_.assign(1, seed);
  offsets_.assign(1, Point{});
  masks_.assign(1, Bounds{{0, 0}, size_});
  hitbox_parents_.assign(1, -1);
  deferred_.clear();
}

void Window::push_text_style(const TextStyleRefinement& refinement) {
  TextStyle style = text_styles_.back();
  refinement.apply_to(style, rem_size());
  text_styles_.push_back(std::move(style));
}

void Window::pop_text_style() {
  if (text_styles_.size() > 1) text_styles_.pop_back();
}

std::uint64_t Window::enter_element(const ElementId* id) {
  KeyLevel& parent = key_stack_.back();
  std::uint64_t key = 0;
  if (id != nullptr) {
    key = mix(id_keys_.back(), id->hash());
    id_keys_.push_back(key);
  } else {
    key = mix(parent.key, parent.next_child + 1);
  }
  ++parent.next_child;
  key_stack_.push_back(KeyLevel{key, 0});
  id_pushed_.push_back(id != nullptr);
  return key;
}

void Window::exit_element() {
  key_stack_.pop_back();
  if (id_pushed_.back()) id_keys_.pop_back();
  id_pushed_.pop_back();
}

Bounds Window::layout_bounds(LayoutId id) const { return layout_.layout_bounds(id).offset(offsets_.back()); }

void Window::push_element_offset(Point offset) { offsets_.push_back(offset); }
void Window::pop_element_offset() {
  if (offsets_.size() > 1) offsets_.pop_back();
}

void Window::push_content_mask(Bounds mask) { masks_.push_back(masks_.back().intersect(mask)); }
void Window::pop_content_mask() {
  if (masks_.size() > 1) masks_.pop_back();
}

std::int32_t Window::insert_hitbox(Hitbox hitbox) {
  if (drawing_overlay_) return -1;
  hitbox.parent = hitbox_parents_.back();
  building_->hitboxes.push_back(hitbox);
  return static_cast<std::int32_t>(building_->hitboxes.size() - 1);
}

void Window::push_hitbox_parent(std::int32_t hitbox) { hitbox_parents_.push_back(hitbox); }
void Window::pop_hitbox_parent() {
  if (hitbox_parents_.size() > 1) hitbox_parents_.pop_back();
}

void Window::record_element(const ElementId& id, std::uint64_t key, Bounds bounds) {
  const Bounds visible = bounds.intersect(masks_.back()).intersect(Bounds{{0, 0}, size_});
  building_->elements.push_back({id, key, bounds, visible});
}

void Window::defer_draw(AnyElement& element, int priority) {
  deferred_.push_back(Deferred{&element, priority, offsets_.back(), hitbox_parents_.back(), deferred_.size()});
}

void Window::mark_hover_sensitive(std::uint64_t key) { building_->hover_sensitive.insert(key); }

void Window::register_seeker(Seeker seeker) {
  if (building_ && !drawing_overlay_) building_->seekers.push_back(std::move(seeker));
}

std::vector<Window::Seeker> Window::seekers() const { return frame_ ? frame_->seekers : std::vector<Seeker>{}; }

Point Window::scroll_offset(std::uint64_t key) const {
  auto found = scroll_offsets_.find(key);
  return found == scroll_offsets_.end() ? Point{} : found->second;
}

void Window::set_scroll_offset(std::uint64_t key, Point offset) { scroll_offsets_[key] = offset; }

void Window::record_entity_access(EntityId id) {
  if (building_) building_->accessed.insert(id.value);
}

// State outlives a frame only by being asked for again in the next one,
// so an element that leaves the tree takes its state with it.
std::shared_ptr<void> Window::kept_state(const ElementId& id, std::type_index type, const std::function<std::shared_ptr<void>()>& make) {
  if (!building_) {
    std::fprintf(stderr, "toolkit: element state of %s asked for outside a frame\n", id.to_string().c_str());
    std::abort();
  }
  const std::uint64_t key = id.hash();
  auto take = [&](FrameData::KeptState& state) -> std::shared_ptr<void> {
    if (state.type != type) {
      std::fprintf(stderr, "toolkit: element state of %s asked for as two types\n", id.to_string().c_str());
      std::abort();
    }
    return state.value;
  };
  if (auto found = building_->kept.find(key); found != building_->kept.end()) return take(found->second);
  if (frame_) {
    if (auto found = frame_->kept.find(key); found != frame_->kept.end()) {
      auto value = take(found->second);
      building_->kept.emplace(key, FrameData::KeptState{type, value});
      return value;
    }
  }
  auto value = make();
  building_->kept.emplace(key, FrameData::KeptState{type, value});
  return value;
}

bool Window::accessed(EntityId id) const {
  return (frame_ && frame_->accessed.contains(id.value)) || (building_ && building_->accessed.contains(id.value));
}

}  // namespace toolkit
