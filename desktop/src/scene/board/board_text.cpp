// Board text: editing a box in place (begin, style, move, commit, policy),
// painting text lines, other participants' typing, and the live text that
// the room sends to them.
#include <algorithm>
#include <cmath>

#include "scene/board/board.h"
#include "scene/board_font.h"

namespace scene {

namespace {

using workspace::input::TextInput;

constexpr char kTextRefused[] = "现在不能添加文字，需要老师允许";
constexpr char kTextLocked[] = "此文字暂不可编辑";
constexpr char kTextOnPlainWeb[] = "普通网页的内容和滚动各自独立，暂不能在上面加文字";
constexpr char kTextWithdrawn[] = "文字编辑权限已收回，未提交的修改已取消";
constexpr std::uint32_t kOutline = 0x92B9DF;
// A press must travel this far before it moves the box instead of pressing.
constexpr float kDragStart = 4;

// Empty text is blank too, as all_of is true for an empty range. Only ASCII white space counts, so
// a full-width space is content.
bool text_is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// The display scale of an object: shown width over stored width, times zoom.
float text_display_scale(const model::BoardModel& board, const model::BoardObject& object) {
  // The factor stays 1 when the object has no shown frame or no width, which also avoids a
  // division by zero. A box stored 720 wide and shown 360 wide gives 0.5, and at zoom 2 the result
  // is 1.
  float scale = 1;
  if (const auto shown = board.doc.frame(object); shown && object.frame.size.x != 0) scale = shown->size.x / object.frame.size.x;
  return scale * board.zoom();
}

// The height of `text` laid out in `object`'s style and width; none when it
// cannot be shaped.
std::optional<float> text_measure(toolkit::TextSystem& system, const model::Text& style, std::string_view text, float width) {
  toolkit::TextRun run;
  // One run has to cover the whole text, and its length is counted in bytes.
  run.length = text.size();
  run.font = text::board_font(style.font, style.bold);
  toolkit::TextLayoutOptions options;
  options.font_size = style.font_size;
  options.line_height = text::kLineFactor * style.font_size;
  options.wrap_width = width;
  const toolkit::TextLayout layout = system.layout(text, std::span(&run, 1), options);
  if (!layout.valid()) return std::nullopt;
  // The height is never less than one line.
  return std::max(layout.size().height, options.line_height);
}

}  // namespace

// Returns true only when a font was chosen. text_style uses this to remember the font and to close
// the font menu.
bool text::apply_style(TextAction action, model::BoardObject& object) {
  auto* content = std::get_if<model::Text>(&object.content);
  if (content == nullptr) return false;
  const auto value = code(action);
  switch (action) {
    case TextAction::Smaller:
      // Sizes move in steps of 2 and stop at the limits, as 24 to 22.
      content->font_size = std::max(content->font_size - 2, kMinFontSize);
      return false;
    case TextAction::Larger:
      content->font_size = std::min(content->font_size + 2, kMaxFontSize);
      return false;
    case TextAction::Bold:
      // Toggles bold, but only for Sans. With another font the result is always false.
      content->bold = !content->bold && content->font == model::TextFont::Sans;
      return false;
    case TextAction::Narrower:
      // Only the width changes here. The height is measured anew in commit_text.
      object.frame.size.x = std::max(object.frame.size.x - 60, kMinBoxWidth);
      return false;
    case TextAction::Wider:
      object.frame.size.x = std::min(object.frame.size.x + 60, kMaxBoxWidth);
      return false;
    case TextAction::Done:
    case TextAction::FontMenu:
      return false;
  }
  // Colours and fonts are encoded as number ranges instead of separate cases: 16 to 21 pick a
  // palette entry, so 18 is kPalette[2], and 32 to 35 pick a font, so 33 is the font with value 1.
  if (value >= 16 && value < 22) {
    content->color = kPalette[value - 16];
  } else if (value >= 32 && value < 36) {
    content->font = static_cast<model::TextFont>(value - 32);
    // Keeps the rule that only Sans can be bold when the font changes under bold text.
    if (content->font != model::TextFont::Sans) content->bold = false;
    return true;
  }
  return false;
}

// Opens an editor on a copy of an existing text, or on a new box at the point. The document's
// objects are not touched until commit_text writes the copy back.
void Board::begin_text(std::optional<Uuid> target, model::XY point, toolkit::Window& window, toolkit::Context<Board>& cx) {
  // An earlier box is committed first. This can change the document, so the target is looked up
  // only afterwards.
  commit_text(cx);
  if (text_allowed == Policy::Refused || ink_allowed == Policy::Refused) {
    show_notice(kTextRefused, cx);
    return;
  }
  std::optional<model::BoardObject> previous;
  model::BoardObject object;
  const model::BoardObject* existing = target ? model.doc.get(*target) : nullptr;
  // A target that has gone, or that is not a text, leads to a new box.
  if (existing != nullptr && std::holds_alternative<model::Text>(existing->content)) {
    if (object_locked(existing->id)) {
      show_notice(kTextLocked, cx);
      return;
    }
    // The copy in previous tells commit_text later whether to replace an object or insert one, and
    // which to remove when the text is blank.
    previous = *existing;
    object = *existing;
  } else {
    const model::XY p = model.board_point(point.x, point.y);
    const auto under = model.doc.hit(p, model::Marks::Skip);
    const model::BoardObject* parent = under ? model.doc.get(*under) : nullptr;
    if (parent != nullptr) {
      if (const auto* web = std::get_if<model::Web>(&parent->content); web != nullptr && web->kind.type == model::WebKind::Type::Plain) {
        show_notice(kTextOnPlainWeb, cx);
        return;
      }
    }
    object.id = Uuid::v4(model.doc.random());
    object.name = "文字";
    object.content = model::Text{"", 24, text::kPalette[0], false, last_font};
    object.frame = {p, {360, 70}};
    if (parent != nullptr) {
      if (const auto* pdf = std::get_if<model::Pdf>(&parent->content)) {
        // The box is attached to the page under the point. If the point lies on none of the shown
        // pages, for instance between two, the box stays free on the board.
        for (const auto& [page, page_frame] : model.doc.pdf_frames(*parent)) {
          if (page >= pdf->sizes.size() || !page_frame.contains(p)) continue;
          const model::XY base = pdf->sizes[page];
          // Turns shown lengths into page units. A page 600 wide shown at 300 gives 2: a press 50
          // inside the page is stored as x 100, and the width 360 as 720, so the box still appears
          // 360 wide.
          const model::XY factor{base.x / page_frame.size.x, base.y / page_frame.size.y};
          object.attachment = model::Attachment{model::AttachmentKind::Page, page, parent->id, base};
          object.frame = {{(p.x - page_frame.position.x) * factor.x, (p.y - page_frame.position.y) * factor.y},
                          {360 * factor.x, 70 * factor.y}};
          break;
        }
      } else if (std::holds_alternative<model::Image>(parent->content) || std::holds_alternative<model::Video>(parent->content) ||
                 std::holds_alternative<model::Web>(parent->content)) {
        // The parent's present size is stored as the base that the box's position and size refer
        // to.
        object.attachment = model::Attachment{model::AttachmentKind::Object, 0, parent->id, parent->frame.size};
        if (std::holds_alternative<model::Web>(parent->content)) {
          // On a web object with a known page, the text belongs to that page instead of the whole
          // object.
          if (auto shown = model.doc.web_pages.find(parent->id); shown != model.doc.web_pages.end()) {
            object.attachment->kind = model::AttachmentKind::Page;
            object.attachment->page = shown->second;
          }
        }
        // An attached box is stored relative to the parent's corner: a press at x 500 on a parent
        // at x 450 gives 50.
        object.frame = {{p.x - parent->frame.position.x, p.y - parent->frame.position.y}, {360, 70}};
      }
    }
  }
  const float scale = text_display_scale(model, object);
  const auto& style = std::get<model::Text>(object.content);
  auto input = cx.new_entity<TextInput>([&](toolkit::Context<TextInput>& inner) {
    TextInput made = TextInput::create(toolkit::SharedString(style.text), toolkit::SharedString("输入文字…"), inner);
    made.multiline = true;
    // An empty selection at the end puts the caret behind the existing text.
    made.selected_range = {style.text.size(), style.text.size()};
    // The input is drawn at display size, so the stored size is multiplied by the display scale.
    // text_style repeats this after each change.
    made.font_size = style.font_size * scale;
    made.color = style.color;
    made.bold = style.bold;
    made.font = style.font;
    made.board_font = &text::board_font;
    return made;
  });
  const toolkit::FocusHandle input_focus = input.read(cx.app()).focus_handle;
  const auto input_id = input.id();
  // The input's blur commits: a press elsewhere, Tab, the window losing the
  // focus. The subscription ends with the editor; the check of the input
  // keeps a late blur of an earlier box from committing a later one.
  toolkit::Subscription blur = window.on_blur(
      input_focus, [self = cx.weak_entity(), input_id](toolkit::Window&, toolkit::App& app) {
        (void)self.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
          if (board.editor && board.editor->input.id() == input_id) board.commit_text(inner);
        });
      });
  window.focus(input_focus);
  // The id is read here, before the object is moved into the editor on the next line.
  model.set_target(object.id);
  text::Editor made{.object = std::move(object), .previous = std::move(previous), .input = std::move(input)};
  made.blur_subscription = std::move(blur);
  editor = std::move(made);
  cx.notify();
}

// Ends the editing and writes the result to the document. It may be called at any time, and does
// nothing without an editor.
void Board::commit_text(toolkit::Context<Board>& cx) {
  if (!editor) return;
  text::Editor taken = std::move(*editor);
  // The editor is emptied before the document is touched, so a blur that arrives meanwhile finds
  // no editor and cannot commit twice.
  editor.reset();
  const std::string content(taken.input.read(cx.app()).content.view());
  if (text_is_blank(content)) {
    // Emptying an existing text removes its object. A new box left blank was never inserted, so
    // there is nothing to undo for it in the document.
    if (taken.previous) model.doc.remove(taken.previous->id);
  } else {
    auto& style = std::get<model::Text>(taken.object.content);
    style.text = content;
    // Measured with the stored font size and width, without zoom, so the height does not depend on
    // the view. If the text cannot be shaped, the old height stays.
    if (const auto height = text_measure(cx.app().text_system(), style, content, taken.object.frame.size.x)) {
      taken.object.frame.size.y = *height;
    }
    if (taken.previous) {
      model.doc.replace_text(taken.object);
    } else {
      (void)model.doc.insert_board_object(taken.object);
    }
    model.set_target(taken.object.id);
    committed_text = taken.object.id;
  }
  text_undo = true;
  model.set_tool(Tool::Select);
  changed(cx);
}

// Only records the press. Whether it becomes a click or a move is decided in drag_text and
// release_text.
void Board::press_text(bool on_control, text::TextAction action, toolkit::Point point, toolkit::Context<Board>&) {
  if (!editor) return;
  const auto shown = model.doc.frame(editor->object);
  if (!shown) return;
  editor->press_point = {point.x - bounds.origin.x, point.y - bounds.origin.y};
  // The starting position is kept so that each move is computed from the press and rounding does
  // not add up.
  editor->press_origin = editor->object.frame.position;
  // Stored units per shown unit, needed because an attached box may be shown at another scale than
  // it is stored in.
  editor->press_scale = {editor->object.frame.size.x / shown->size.x, editor->object.frame.size.y / shown->size.y};
  editor->press_on_control = on_control;
  editor->press_action = action;
  editor->drag = text::DragState::Pressed;
}

// True means that the move belonged to the text box, even if the box did not move.
bool Board::drag_text(const toolkit::MouseMoveEvent& event, toolkit::Context<Board>& cx) {
  if (!editor || editor->drag == text::DragState::Idle) return false;
  // The button was released without release_text hearing of it. The drag ends, and the box stays
  // where it is.
  if (event.pressed_button != toolkit::MouseButton::Left) {
    editor->drag = text::DragState::Idle;
    return true;
  }
  const float dx = event.position.x - bounds.origin.x - editor->press_point.x;
  const float dy = event.position.y - bounds.origin.y - editor->press_point.y;
  // A move of 3 and 2 is about 3.6 long and still a press, while 3 and 3 is about 4.2 and starts
  // the drag. After that the distance is no longer tested, so the box can be brought back to its
  // start.
  if (editor->drag == text::DragState::Pressed && std::hypot(dx, dy) < kDragStart) return true;
  editor->drag = text::DragState::Dragging;
  const float zoom = model.zoom();
  // Screen distance becomes board distance through the zoom and then stored distance: 30 pixels at
  // zoom 2 with scale 2 move the stored position by 30.
  model::XY origin{editor->press_origin.x + dx / zoom * editor->press_scale.x,
                   editor->press_origin.y + dy / zoom * editor->press_scale.y};
  if (const auto& attachment = editor->object.attachment) {
    const model::XY size = editor->object.frame.size;
    // Keeps an attached box inside its parent. The inner max keeps the upper limit from falling
    // below the lower one, as clamp requires, so a box wider than the parent stays at 0.
    origin.x = std::clamp(origin.x, 0.0f, std::max(0.0f, attachment->base_size.x - size.x));
    origin.y = std::clamp(origin.y, 0.0f, std::max(0.0f, attachment->base_size.y - size.y));
  }
  editor->object.frame.position = origin;
  cx.notify();
  return true;
}

bool Board::release_text(const toolkit::MouseUpEvent& event, toolkit::Context<Board>& cx) {
  if (event.button != toolkit::MouseButton::Left || !editor || editor->drag == text::DragState::Idle) return false;
  // Read before the state is reset. A control acts only if the press never became a drag.
  const bool pressed = editor->drag == text::DragState::Pressed;
  editor->drag = text::DragState::Idle;
  if (editor->press_on_control && pressed) {
    const text::TextAction action = editor->press_action;
    if (action == text::TextAction::Done) {
      commit_text(cx);
      if (toolkit::Window* window = cx.app().windows().empty() ? nullptr : cx.app().window(cx.app().windows().front().id())) {
        // The input is gone after the commit, so the board itself takes the focus.
        window->focus(focus);
      }
    } else {
      text_style(action, cx);
      if (editor) {
        // After a style control the focus returns to the input, so that typing can go on.
        const toolkit::FocusHandle handle = editor->input.read(cx.app()).focus_handle;
        for (const auto& any : cx.app().windows()) {
          if (toolkit::Window* window = cx.app().window(any.id())) window->focus(handle);
        }
      }
    }
  }
  return true;
}

void Board::text_style(text::TextAction action, toolkit::Context<Board>& cx) {
  if (!editor) return;
  if (action == text::TextAction::FontMenu) editor->font_menu_open = !editor->font_menu_open;
  const bool font_chosen = text::apply_style(action, editor->object);
  if (const auto* style = std::get_if<model::Text>(&editor->object.content)) {
    if (font_chosen) {
      // The next new box starts with this font.
      last_font = style->font;
      editor->font_menu_open = false;
    }
    const float scale = text_display_scale(model, editor->object);
    const model::Text copy = *style;
    editor->input.update(cx.app(), [&](TextInput& input, toolkit::Context<TextInput>& inner) {
      // Only the look is handed to the input. The typed text stays there and is read by
      // commit_text and live_text.
      input.font_size = copy.font_size * scale;
      input.color = copy.color;
      input.bold = copy.bold;
      input.font = copy.font;
      inner.notify();
    });
  }
  cx.notify();
}

// The new policy is stored in any case, and then checked against a box being edited.
void Board::set_text_policy(bool allowed, IdSet editable, IdSet policy, toolkit::Context<Board>& cx) {
  text_allowed = allowed ? Policy::Allowed : Policy::Refused;
  editable_texts = std::move(editable);
  policy_texts = std::move(policy);
  if (!editor) return;
  // A new box needs only the general permission. An existing one must also be listed as editable,
  // so an empty list ends its editing.
  const bool keep = allowed && (!editor->previous || (!editable_texts.empty() && editable_texts.contains(editor->object.id)));
  if (keep) return;
  // Discards the editor without a commit. An existing text keeps its former state in the document,
  // as the changes were made to a copy.
  editor.reset();
  show_notice(kTextWithdrawn, cx);
}

std::optional<std::pair<model::BoardObject, std::optional<std::pair<std::size_t, std::size_t>>>> Board::live_text(
    const toolkit::App& app) const {
  if (!editor) return std::nullopt;
  model::BoardObject object = editor->object;
  const TextInput& input = editor->input.read(app);
  // The editor's object does not follow the typing, so the current text is taken from the input.
  if (auto* style = std::get_if<model::Text>(&object.content)) style->text = std::string(input.content.view());
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  if (input.marked_range) marked = std::pair{input.marked_range->start, input.marked_range->end};
  return std::pair{std::move(object), marked};
}

// Returns the painted height in screen units, or 0 when the object is not a text or its size
// cannot be used.
float Board::paint_text_lines(const model::BoardObject& object, const model::Frame& frame,
                              std::optional<std::pair<std::size_t, std::size_t>> marked, toolkit::Window& window) {
  const auto* style = std::get_if<model::Text>(&object.content);
  if (style == nullptr) return 0;
  const float zoom = model.zoom();
  const float x = bounds.origin.x + zoom * frame.position.x + model.pan().x;
  const float y = bounds.origin.y + zoom * frame.position.y + model.pan().y;
  float scale = 1;
  if (const auto shown = model.doc.frame(object); shown && object.frame.size.x != 0) scale = shown->size.x / object.frame.size.x;
  const float size = scale * zoom * style->font_size;
  const float line = text::kLineFactor * size;
  // Written as a negation so that a NaN is caught as well as zero and negative sizes.
  if (!(size > 0) || !std::isfinite(size)) return 0;
  const std::size_t length = style->text.size();
  std::vector<toolkit::TextRun> runs;
  auto add_run = [&](std::size_t from, std::size_t to, bool underline) {
    // Empty runs are left out, so the marked range may touch either end of the text.
    if (to <= from) return;
    toolkit::TextRun run;
    run.length = to - from;
    run.font = text::board_font(style->font, style->bold);
    run.color = toolkit::rgb(style->color & 0xFFFFFF);
    run.underline = underline;
    runs.push_back(run);
  };
  if (marked) {
    // The range may come from another participant and is limited to the text. With length 5, a
    // range from 3 to 9 gives a plain run 0 to 3 and an underlined run 3 to 5. A range that ends
    // before it starts underlines nothing.
    const std::size_t start = std::min(marked->first, length);
    const std::size_t end = std::clamp(marked->second, start, length);
    add_run(0, start, false);
    add_run(start, end, true);
    add_run(end, length, false);
  } else {
    add_run(0, length, false);
  }
  float painted = 0;
  if (!runs.empty()) {
    toolkit::TextLayoutOptions options;
    options.font_size = size;
    options.line_height = line;
    options.wrap_width = zoom * frame.size.x;
    const toolkit::TextLayout layout = window.app().text_system().layout(style->text, runs, options);
    if (layout.valid()) {
      layout.paint(window.painter(), {x, y}, toolkit::rgb(style->color & 0xFFFFFF));
      painted = layout.size().height;
    }
  }
  // Empty text still takes up one line, so the outline around it does not collapse.
  return std::max(painted, line);
}

void Board::paint_remote_texts(std::span<const std::size_t> slots, std::size_t slot, std::span<const toolkit::Bounds> holes,
                               toolkit::Bounds viewport, toolkit::Window& window, toolkit::Context<Board>&) {
  // The entry at index i in slots belongs to the text at the same index, and only texts of the
  // requested slot are painted. If the lists differ in length, the surplus is ignored.
  for (std::size_t i = 0; i < remote_texts.size() && i < slots.size(); ++i) {
    if (slots[i] != slot) continue;
    const text::RemoteText& remote = remote_texts[i];
    toolkit::Bounds clip = viewport;
    // An attached text is cut off at the edges of its parent. If the parent is not in the
    // document, only the viewport limits it.
    if (remote.object.attachment) {
      if (const model::BoardObject* parent = model.doc.get(remote.object.attachment->parent)) {
        const toolkit::Bounds rect = screen_rect(parent->frame);
        const float left = std::max(clip.left(), rect.left());
        const float top = std::max(clip.top(), rect.top());
        const float right = std::min(clip.right(), rect.right());
        const float bottom = std::min(clip.bottom(), rect.bottom());
        // Without an overlap the differences are negative, and max turns them into an empty area.
        clip = {{left, top}, {std::max(0.0f, right - left), std::max(0.0f, bottom - top)}};
      }
    }
    // The holes split the area into pieces, and the whole text is painted once for each piece
    // under its clip. The counters in paint_remote_text therefore count pieces, not texts.
    for (const auto& piece : subtract(clip, holes)) {
      window.painter().push_clip(piece);
      paint_remote_text(remote, window);
      window.painter().pop_clip();
    }
  }
}

void Board::paint_remote_text(const text::RemoteText& remote, toolkit::Window& window) {
  const auto shown = model.doc.frame(remote.object);
  if (!shown) return;
  // The outline uses the height just painted instead of the stored one, so it grows with the
  // typing.
  const float h = paint_text_lines(remote.object, *shown, remote.marked, window);
  const float zoom = model.zoom();
  const float x = zoom * shown->position.x + model.pan().x + bounds.origin.x;
  const float y = zoom * shown->position.y + model.pan().y + bounds.origin.y;
  const float w = zoom * shown->size.x;
  // A margin of 4 on each side: a text of 100 by 30 gets an outline of 108 by 38. The label sits
  // 16 above it.
  window.painter().paint_quad({{{x - 4, y - 4}, {w + 8, h + 8}}, {3, 3, 3, 3}, std::nullopt, {1, 1, 1, 1}, toolkit::rgb(kOutline)});
  label(remote.typist + "正在输入…", window, x - 4, y - 4 - 16);
  ++previews_painted;
  ++remote_texts_painted;
}

void Board::set_remote_texts(std::vector<text::RemoteText> texts, toolkit::Context<Board>& cx) {
  // The list is replaced as a whole, so a participant missing from the new one disappears with the
  // next painting.
  remote_texts = std::move(texts);
  cx.notify();
}

}  // namespace scene
