// Which rows of the chat list are built in a frame. A class may hold
// thousands of long messages, and shaping every one on every frame makes
// the window unusable, so the list builds only the rows that meet its
// visible part and stands empty boxes in for the rest.
//
// A row's height is known once it has been laid out (the panel reports it
// from the frame); until then it is estimated from its text's length, on
// the low side, so that the rows built always fill the view. The list keeps
// its scroll position in pixels, as any scrolling box does; when a row
// above the view turns out taller or shorter than estimated, the scroll
// position moves by the difference, so what the person looks at stays put.
//
// The rows in view that were never laid out, above the first one that was,
// are stacked upward from it: their real heights push them up, not it
// down, and the next frame settles the scroll position to them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/geometry.h"

namespace workspace::room {

// What a row's height depends on besides the list's width.
struct ChatRowKey {
  std::size_t bytes = 0;  // of its text
  bool mine = false;
  friend bool operator==(const ChatRowKey&, const ChatRowKey&) = default;
};

// The list's spacing and a row's look, in px.
struct ChatRowMetrics {
  float gap = 0;      // between rows
  float padding = 0;  // above the first row and below the last
  float fixed = 0;    // a row's height besides its text lines
  float inset = 0;    // a row's width less the width its text wraps at
  float line = 0;     // the height of one line of text
  // The narrowest advance a byte of text may take, so that estimates err low.
  float px_per_byte = 0;
};

// The rows of one frame: [first, lifted) stacked upward from row `lifted`'s
// top, [lifted, end) laid out downward from there, with empty boxes of
// `above` and `below` px standing in for the rows before and after (no box
// when there are none). `scroll` is the list's scroll offset for the frame.
struct ChatSlice {
  std::size_t first = 0;
  std::size_t lifted = 0;
  std::size_t end = 0;
  float above = 0;
  float stacked = 0;  // the height of the upward stack, its gaps included
  float below = 0;
  float scroll = 0;
  friend bool operator==(const ChatSlice&, const ChatSlice&) = default;
};

// A row as the last frame laid it out, in window coordinates.
struct ChatRowShown {
  std::size_t row = 0;
  toolkit::Bounds bounds;
};

class ChatScroll {
 public:
  // `width`: a row's width until a frame reports one.
  ChatScroll(ChatRowMetrics metrics, float width) : metrics_(metrics), width_(width) {}

  // Plans a frame of `rows` in a list `viewport` px high (padding included)
  // whose scroll offset the window keeps at `scroll`.
  ChatSlice place(std::span<const ChatRowKey> rows, float viewport, float scroll);
  // A built row's box as the frame laid it out. A new row width makes every
  // height an estimate again.
  void laid_out(std::size_t row, toolkit::Bounds bounds);

  // The rows the last frame laid out, in the order it laid them out.
  const std::vector<ChatRowShown>& shown() const { return shown_; }

 private:
  struct Row {
    ChatRowKey key;
    float height = 0;
    bool measured = false;
  };
  float estimate(ChatRowKey key) const;

  ChatRowMetrics metrics_;
  float width_;
  std::vector<Row> rows_;
  // Each row's top and, last, the end of the rows, from the list's top;
  // kept to spare an allocation per frame. Doubles: a long chat runs to
  // millions of pixels.
  std::vector<double> tops_;
  std::vector<ChatRowShown> shown_;
  // The row the last frame laid out from, and where.
  std::optional<std::size_t> anchor_;
  double anchor_top_ = 0;
};

}  // namespace workspace::room
