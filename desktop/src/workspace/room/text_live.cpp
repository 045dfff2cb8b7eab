/*
 * Shares text while it is being typed, in both directions, once per tick. Incoming previews are
 * checked against the room state, held per sender in `receiver`, and rebuilt into the board's
 * remote texts; then the text open in the local editor is sent out. `typing` remembers the local
 * edit between ticks, including the last preview sent, which sets the pace and supplies the
 * closing message. `scope` ties all of this to one session and epoch, so a change of either starts
 * afresh.
 */
#include "workspace/room/text_live.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>
#include <vector>

#include "kit/json_access.h"
#include "scene/model/page_id.h"
#include "workspace/room/scene_queries.h"

namespace workspace::room::text_live {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::kit::Uuid;
using quro_core::kit::json_access::member_or_null;
using quro_core::scene::text_preview::TextPhase;
using quro_core::scene::text_preview::TextPreview;
using quro_core::transport::Channel;
using quro_core::transport::Order;
namespace model = quro_core::scene::model;

// Changed content goes out at most every 150 ms, unchanged content every second. The linger is
// shorter than the unchanged pace, so a closing message that was sent and stays the same is not
// repeated before the edit is forgotten.
constexpr auto kTextChangedPace = 150ms;
constexpr auto kTextSamePace = 1s;
constexpr auto kTextLinger = 750ms;
constexpr float kTextLineHeight = 1.4f;

// Equal ignoring what the send fills in (session, epoch, sequence, version).
bool same_content(TextPreview a, TextPreview b) {
  // `a` is a by-value copy, so overwriting its four send fields with those of `b` leaves the
  // caller's preview untouched and lets eq() judge only the rest.
  a.session = b.session;
  a.media_epoch = b.media_epoch;
  a.sequence = b.sequence;
  a.author_version = b.author_version;
  return a.eq(b);
}

bool same_text_object(const model::BoardObject& a, const model::BoardObject& b) {
  const auto* left = std::get_if<model::Text>(&a.content);
  const auto* right = std::get_if<model::Text>(&b.content);
  if (left == nullptr || right == nullptr) return false;
  const bool attached_same =
      a.attachment.has_value() == b.attachment.has_value() &&
      (!a.attachment || (a.attachment->kind == b.attachment->kind && a.attachment->page == b.attachment->page &&
                         a.attachment->parent == b.attachment->parent && a.attachment->base_size == b.attachment->base_size));
  return a.id == b.id && a.name == b.name && a.frame == b.frame && attached_same && left->text == right->text &&
         left->font_size == right->font_size && left->color == right->color && left->bold == right->bold &&
         left->font == right->font;
}

// Compares position by position, so both lists must be in the same order; tick sorts by object id
// before calling this.
bool same_remote_texts(const std::vector<scene::text::RemoteText>& a, const std::vector<scene::text::RemoteText>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].marked != b[i].marked || a[i].typist != b[i].typist || !same_text_object(a[i].object, b[i].object)) {
      return false;
    }
  }
  return true;
}

// Stays at the maximum instead of wrapping to 0, which would make a newer message look older than
// those before it.
std::uint64_t text_raise(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

}  // namespace

// Finds the sender in two steps: the media plan binding whose vendorUserId matches gives a
// participantId, and that id picks the entry in participants. The first matching binding decides;
// if its participant is not listed, the answer is none. The result is a copy, independent of
// `state`.
std::optional<ordered_json> participant(const quro_core::control::room::State& state, std::string_view sender) {
  const auto& bindings = member_or_null(member_or_null(state.room, "mediaPlan"), "bindings");
  if (!bindings.is_array()) return std::nullopt;
  for (const auto& binding : bindings) {
    const auto& user = member_or_null(binding, "vendorUserId");
    // The type test must come first, because get_ref throws when the value is not a string.
    if (!user.is_string() || user.get_ref<const std::string&>() != sender) continue;
    const auto& participants = member_or_null(state.room, "participants");
    if (!participants.is_array()) return std::nullopt;
    const auto& wanted = member_or_null(binding, "participantId");
    for (const auto& entry : participants) {
      if (member_or_null(entry, "id") == wanted) return entry;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string_view label(const std::optional<ordered_json>& record) {
  return record && member_or_null(*record, "role") == "teacher" ? kTeacherLabel : kStudentLabel;
}

// Fills in content only. Session, epoch, sequence and author version are left for send, which is
// why same_content ignores them.
std::optional<TextPreview> preview(const model::BoardObject& object,
                                   std::optional<std::pair<std::size_t, std::size_t>> composition,
                                   std::uint64_t base_revision, const workspace::cloud_scene::CloudScene* scene) {
  const auto* text = std::get_if<model::Text>(&object.content);
  if (text == nullptr) return std::nullopt;
  TextPreview made;
  if (object.attachment) {
    const std::optional<std::uint64_t> page = object.attachment->kind == model::AttachmentKind::Page
                                                  ? std::optional<std::uint64_t>(object.attachment->page)
                                                  : std::nullopt;
    const auto named = scene_queries::preview_page(scene, object.attachment->parent, page);
    // Only a refused page stops the preview; an allowed attachment without a page goes on with
    // `page` empty.
    if (!named) return std::nullopt;
    made.parent = object.attachment->parent;
    made.page = *named;
    made.base_size = object.attachment->base_size;
  }
  constexpr std::size_t kCaretLimit = 0xFFFE;
  // Both ends must fit or the caret is left out whole, while the text still goes. For example, 10
  // and 65534 pass, but 10 and 65535 send no caret; the check also keeps the casts to 16 bits from
  // cutting a value short.
  if (composition && composition->first <= kCaretLimit && composition->second <= kCaretLimit) {
    made.caret = std::pair{static_cast<std::uint16_t>(composition->first), static_cast<std::uint16_t>(composition->second)};
  }
  made.text = text->text;
  made.object = object.id;
  made.base_revision = base_revision;
  made.position = object.frame.position;
  made.width = object.frame.size.x;
  made.font_size = text->font_size;
  made.color = text->color;
  made.bold = text->bold;
  made.font = text->font;
  made.phase = TextPhase::Editing;
  return made;
}

void LiveText::tick(Instant now, const std::optional<PreviewSession>& session,
                    const quro_core::control::room::State& state, const toolkit::Entity<scene::Board>& board,
                    toolkit::App& app) {
  if (!session) {
    receiver.clear();
    typing.reset();
    board.update(app, [](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
      // Skips the setter when nothing is shown, since this branch runs on every tick without a
      // session.
      if (!shown.remote_texts.empty()) shown.set_remote_texts({}, cx);
    });
    return;
  }
  const PreviewScope current{session->session, session->epoch};
  if (scope != current) {
    receiver.clear();
    typing.reset();
    scope = current;
  }
  auto allowed = ink_live::allowed_users(state);
  // With the own user removed, the lookup below also drops any message that carries our own sender
  // id.
  allowed.erase(session->user);
  receiver.retain(now, [&](const std::string& sender) { return allowed.contains(sender); });

  // The cap bounds the work of one tick. Messages rejected below count towards it too, and what is
  // not taken is left for later ticks.
  for (int taken = 0; taken < kMessagesPerTick; ++taken) {
    auto message = session->transport->receive(Channel::Text);
    if (!message) break;
    auto heard = TextPreview::decode(message->payload);
    if (!heard || heard->session != session->session || heard->media_epoch != session->epoch) continue;
    const auto found = allowed.find(message->sender);
    // The version in the message must equal the one the room state lists for this sender, so a
    // preview made under another version is dropped.
    if (found == allowed.end() || found->second != heard->author_version) continue;
    const auto record = participant(state, message->sender);
    if (!record) continue;
    // When the author is known, only that participant or a teacher may preview a change to the
    // text. Without a known author, as on a board with no cloud scene, this check is passed over.
    if (const auto author = scene_queries::text_author(scene, heard->object)) {
      const auto& id = member_or_null(*record, "id");
      const bool is_author = id.is_string() && id.get_ref<const std::string&>() == author->to_string();
      if (!is_author && member_or_null(*record, "role") != "teacher") continue;
    }
    (void)receiver.receive(message->sender, std::move(*heard), now);
  }
  receiver.settle([this](const Uuid& id) { return scene_queries::text_revision(scene, id); });

  board.update(app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    const auto editing = shown.live_text(app);
    std::vector<scene::text::RemoteText> texts;
    for (const auto& [sender, held] : receiver.previews()) {
      const TextPreview& heard = held.preview;
      // The local editor wins: a remote preview of the object being edited here is not shown over
      // it.
      if (editing && editing->first.id == heard.object) continue;
      std::string words = heard.text;
      // The message came without its words, so the saved text stands in for them, or an empty
      // string when the board has no such text.
      if (heard.omitted) {
        words.clear();
        if (const auto* saved = shown.model.doc.get(heard.object)) {
          if (const auto* text = std::get_if<model::Text>(&saved->content)) words = text->text;
        }
      }
      std::optional<model::Attachment> attachment;
      if (heard.parent) {
        if (!heard.page) {
          attachment = model::Attachment{model::AttachmentKind::Object, 0, *heard.parent, heard.base_size};
        } else {
          std::optional<std::uint64_t> index;
          // A shared page list turns the page id into its position: the third id gives index 2.
          // Without a list the id must be one of the board's own synthetic page ids. If neither
          // yields an index, the text is not shown.
          if (const auto pages = scene_queries::ink_pages(scene, *heard.parent)) {
            const auto at = std::find(pages->begin(), pages->end(), *heard.page);
            if (at != pages->end()) index = static_cast<std::uint64_t>(at - pages->begin());
          } else {
            index = model::page_index(*heard.page);
          }
          if (!index) continue;
          attachment = model::Attachment{model::AttachmentKind::Page, *index, *heard.parent, heard.base_size};
        }
      }
      model::BoardObject object;
      object.id = heard.object;
      object.name = "文字";
      object.content = model::Text{std::move(words), heard.font_size, heard.color, heard.bold, heard.font};
      // The height is not sent but worked out as one line: font size 20 gives 28.
      object.frame = model::Frame{heard.position, {heard.width, kTextLineHeight * heard.font_size}};
      object.attachment = attachment;
      std::optional<std::pair<std::size_t, std::size_t>> marked;
      if (heard.caret) marked = std::pair<std::size_t, std::size_t>{heard.caret->first, heard.caret->second};
      texts.push_back(scene::text::RemoteText{marked, std::move(object), std::string(label(participant(state, sender)))});
    }
    // Ordering by id keeps the list steady from tick to tick, so a mere change of order among the
    // senders does not count as a new list below.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.object.id.bytes() < b.object.id.bytes(); });
    if (!same_remote_texts(texts, shown.remote_texts)) shown.set_remote_texts(std::move(texts), cx);
    send(now, *session, state, shown, app);
  });
}

void LiveText::send(Instant now, const PreviewSession& session, const quro_core::control::room::State& state,
                    const scene::Board& board, const toolkit::App& app) {
  const auto& me = state.participant;
  const auto& right = member_or_null(me, "canWriteBoard");
  // Losing the right to write ends the edit at once, with no closing message.
  if (!right.is_boolean() || !right.get<bool>()) {
    typing.reset();
    return;
  }
  const auto version = ink_live::read_version(member_or_null(me, "version"));
  if (!version) return;

  std::optional<TextPreview> next;
  if (const auto editing = board.live_text(app)) {
    const auto& [object, composition] = *editing;
    // A new edit begins for the first text, for another object, or when editing resumes during the
    // linger. The base revision is read only here and then stays fixed, even if the saved text
    // moves on meanwhile. `last` starts empty, so the first preview is not held back by the pace.
    if (!typing || typing->id != object.id || typing->idle_since) {
      typing = Typing{std::nullopt, std::nullopt, object.id, scene_queries::text_revision(scene, object.id)};
    }
    next = preview(object, composition, typing->base_revision, scene);
    if (!next) return;
  } else {
    if (!typing) return;
    // Set once, on the first tick without an editor, so the linger counts from there: at 700 ms a
    // closing message may still go, at 800 ms the edit is dropped.
    if (!typing->idle_since) typing->idle_since = now;
    if (now - *typing->idle_since > kTextLinger) {
      typing.reset();
      return;
    }
    // Nothing was ever sent for this edit, so there is nothing to close for the others.
    if (!typing->last) return;
    next = typing->last->first;
    next->caret.reset();
    bool kept = false;
    if (const auto* saved = board.model.doc.get(typing->id)) {
      if (const auto* text = std::get_if<model::Text>(&saved->content)) kept = text->text == typing->last->first.text;
    }
    // Kept means that the board's saved text equals the text last sent; a missing object or
    // different words give Discarded.
    next->phase = kept ? TextPhase::Kept : TextPhase::Discarded;
  }
  if (typing->last) {
    const auto since = now - typing->last->second;
    const bool same = same_content(*next, typing->last->first);
    // With the last send 200 ms ago, changed content goes now and unchanged content waits. The
    // casts give both branches one type.
    if (since < (same ? std::chrono::nanoseconds(kTextSamePace) : std::chrono::nanoseconds(kTextChangedPace))) return;
  }
  // Raised before encoding and sending, so a failed attempt uses up its number and a number is not
  // reused until the counter reaches its maximum.
  sequence = text_raise(sequence);
  next->session = session.session;
  next->media_epoch = session.epoch;
  next->sequence = sequence;
  next->author_version = *version;
  const auto bytes = next->encode();
  if (!bytes) return;
  // Recorded only on success. After a failure `last` keeps its old time, so the next tick may try
  // again without waiting out a new pace.
  if (session.transport->send(Channel::Text, Order::Unordered, *bytes)) typing->last = std::pair{std::move(*next), now};
}

}  // namespace workspace::room::text_live
