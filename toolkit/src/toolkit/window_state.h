// The window's private types shared by its sources (window*.cpp): what a
// frame records for the next one, the open prompt, and the text inputs
// elements register. Only the window's own sources include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolkit/window.h"

namespace toolkit {

struct Window::InputRegistration {
  FocusId focus;
  std::shared_ptr<InputHandler> handler;
  Bounds bounds;
};

struct Window::FrameData {
  AnyElement root;
  AnyElement prompt;
  std::vector<Hitbox> hitboxes;
  struct Record {
    ElementId id;
    std::uint64_t key;
    Bounds bounds;
    Bounds visible;
  };
  std::vector<Record> elements;
  std::unordered_set<std::uint64_t> accessed;
  std::unordered_set<std::uint64_t> hover_sensitive;
  std::vector<FocusId> tab_stops;
  // Elements whose stops go before another element's (`Div::tab_before`).
  struct TabMove {
    std::uint64_t key;
    ElementId later;
  };
  std::vector<TabMove> tab_moves;
  // The topmost modal layer's hitbox (the last drawn).
  std::optional<std::size_t> modal_layer;
  std::vector<Window::Seeker> seekers;
  std::unordered_set<std::uint64_t> focusable_keys;
  std::vector<std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)>> mouse_listeners;
  std::vector<InputRegistration> inputs;
  // Element state asked for in this frame, by the hash of its id.
  struct KeptState {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::unordered_map<std::uint64_t, KeptState> kept;
  // The kept pictures of the frame that follow their sources, and whether
  // one follows nothing.
  std::vector<Img*> followed_pictures;
  bool unfollowed_pictures = false;
  // The elements that read what they show at paint time (`FollowedCanvas`).
  std::vector<FollowedCanvas*> followed_parts;
  // The elements that answer which of their areas changed (`follow_areas`).
  std::vector<Window::ChangedAreas> followed_areas;
  AnyElement drag_preview;
  AnyElement tooltip;
  std::optional<Bounds> tooltip_bounds;
};

struct Window::ActivePrompt {
  PromptLevel level = PromptLevel::Info;
  SharedString message;
  std::optional<SharedString> detail;
  std::vector<SharedString> answers;
  Completer<std::optional<std::size_t>> completer;
};

// The platform's view of the focused element's text input (window_text_input.cpp).
std::unique_ptr<PlatformInputHandler> make_window_text_input(Window& window);

}  // namespace toolkit
