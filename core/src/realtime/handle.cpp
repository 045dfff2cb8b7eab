// The handle: reads from the published copies, writes and commands through
// the input channel, the teacher's viewport slot and closing.
#include <string>
#include <utility>
#include <vector>

#include "control/courseware/document.h"
#include "kit/json_access.h"
#include "realtime/document/values.h"
#include "realtime/engine.h"
#include "realtime/handle_link.h"

namespace quro_core::realtime {

namespace {

constexpr std::string_view kMaterialMissing = "素材已移除";
constexpr std::string_view kCoursewareMissing = "课件已移除";
constexpr std::string_view kPdfMissing = "PDF 已移除";
constexpr std::string_view kInkMissing = "笔迹已删除";
constexpr std::string_view kUnknownResource = "未知同步资源";

// Splits at every "/", keeping empty pieces ("a//b" is three pieces).
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t slash = path.find('/');
    pieces.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    path.remove_prefix(slash + 1);
  }
}

// The first element of "scene" → `list` whose "id" is the text `id`.
const ordered_json* find_in_scene(const ordered_json& document, std::string_view list,
                                  std::string_view id) {
  const ordered_json* scene = kit::json_access::member(document, "scene");
  const ordered_json* items = scene ? kit::json_access::member(*scene, list) : nullptr;
  if (items == nullptr || !items->is_array()) return nullptr;
  for (const ordered_json& item : *items) {
    if (kit::json_access::text_member_is(item, "id", id)) return &item;
  }
  return nullptr;
}

Result<ordered_json> read_document(const DocumentCopy& copy, const std::vector<std::string_view>& pieces) {
  const ordered_json& document = copy.outline;
  if (pieces.size() >= 2 && pieces.size() <= 3 && pieces[0] == "materials") {
    const std::string_view kind = pieces.size() == 3 ? pieces[2] : std::string_view();
    if (pieces.size() == 3 && kind != "courseware" && kind != "view") {
      return fail(std::string(kUnknownResource));
    }
    const ordered_json* material = find_in_scene(document, "materials", pieces[1]);
    if (pieces.size() == 2) {
      if (material == nullptr) return fail(std::string(kMaterialMissing));
      return *material;
    }
    if (kind == "courseware") {
      if (material == nullptr) return fail(std::string(kCoursewareMissing));
      return control::courseware::record(*material);
    }
    if (material == nullptr) return fail(std::string(kPdfMissing));
    return document::pdf_view(*material);
  }
  if (pieces.size() == 2 && pieces[0] == "ink") {
    const ordered_json* head = find_in_scene(document, "ink", pieces[1]);
    if (head == nullptr) return fail(std::string(kInkMissing));
    return ordered_json{{"head", *head}, {"points", copy.points(pieces[1])}};
  }
  return fail(std::string(kUnknownResource));
}

}  // namespace

Handle::Handle(std::shared_ptr<HandleLink> link) : link_(std::move(link)) {}

Result<ordered_json> Handle::read(std::string_view path) const {
  const std::vector<std::string_view> pieces = split_path(path);
  Published& published = *link_->published;
  const std::lock_guard document_lock(published.document_mutex);
  if (pieces.size() == 1 && pieces[0] == "scene") {
    const std::lock_guard state_lock(published.state_mutex);
    return published.state.scene;
  }
  return read_document(published.document, pieces);
}

Result<ordered_json> Handle::write(std::string_view path, ordered_json body) const {
  // Refused at once like a command: the engine may already have stopped
  // reading, and the caller would wait for an answer that never comes.
  if (link_->published->closed.load()) return fail(std::string(kQueueFull));
  auto [reply, answer] = make_channel<Result<ordered_json>>(1);
  Input input = Write{std::move(reply), std::string(path), std::move(body)};
  if (link_->input.try_send(std::move(input)) != SendStatus::Sent) {
    return fail(std::string(kQueueFull));
  }
  Taken<Result<ordered_json>> taken = answer.receive_for(link_->write_wait);
  if (taken.status != ReceiveStatus::Value) return fail(std::string(kUnconfirmed));
  return std::move(*taken.value);
}

Result<void> Handle::command(std::string_view name, ordered_json body) const {
  // A command queued behind the close would still reach the room after the
  // view was told the class is over for this client.
  if (link_->published->closed.load()) return fail(std::string(kQueueFull));
  Input input = Command{"control/" + std::string(name), std::move(body)};
  // Counted before it is queued, so the engine never takes one it does not
  // know of.
  Published& published = *link_->published;
  ++published.commands_queued;
  if (link_->input.try_send(std::move(input)) != SendStatus::Sent) {
    --published.commands_queued;
    return fail(std::string(kQueueFull));
  }
  return {};
}

void Handle::viewport(const viewport::Viewport& viewport) const {
  if (!viewport.valid()) return;
  Published& published = *link_->published;
  {
    const std::lock_guard lock(published.state_mutex);
    if (published.state.role() != "teacher") return;
  }
  const std::lock_guard lock(published.viewport_mutex);
  published.viewport_slot = viewport;
}

void Handle::close() const {
  Published& published = *link_->published;
  // The flag is raised under the state's lock, so whoever sees it raised
  // and then reads the state finds the class no longer live.
  const std::lock_guard lock(published.state_mutex);
  if (published.closed.exchange(true)) return;
  published.state.live = false;
  published.state.closing = true;
  ++published.state.version;
  // A refusal is fine: the engine also stops on the closed flag.
  Input input = Close{};
  (void)link_->input.try_send(std::move(input));
}

control::room::State Handle::state() const {
  Published& published = *link_->published;
  const std::lock_guard lock(published.state_mutex);
  return published.state;
}

namespace {

// A copy of `source` but for its chat and scene. They are set aside during
// the copy and put back whatever happens to it.
control::room::State head_of(control::room::State& source) {
  struct SetAside {
    control::room::State& source;
    std::vector<ordered_json> messages = std::move(source.messages);
    ordered_json scene = std::move(source.scene);
    ~SetAside() {
      source.messages = std::move(messages);
      source.scene = std::move(scene);
    }
  } aside{source};
  return source;
}

}  // namespace

control::room::State Handle::state_after(control::room::State& held) const {
  Published& published = *link_->published;
  const std::lock_guard lock(published.state_mutex);
  control::room::State& present = published.state;
  control::room::State copy = head_of(present);
  const auto holds = [](std::uint64_t edition, std::uint64_t of) { return edition != 0 && edition == of; };
  const bool same_messages = holds(held.messages_edition, present.messages_edition);
  const bool same_scene = holds(held.scene_edition, present.scene_edition);
  // Copies first: one that fails leaves `held` whole.
  if (!same_messages) copy.messages = present.messages;
  if (!same_scene) copy.scene = present.scene;
  if (same_messages) copy.messages = std::move(held.messages);
  if (same_scene) {
    copy.scene = std::move(held.scene);
    control::room::restamp_scene(copy.scene, present.scene);
  }
  return copy;
}

control::room::State Handle::state_head() const {
  Published& published = *link_->published;
  const std::lock_guard lock(published.state_mutex);
  return head_of(published.state);
}

std::uint64_t Handle::version() const {
  Published& published = *link_->published;
  const std::lock_guard lock(published.state_mutex);
  return published.state.version;
}

bool Handle::closed() const { return link_->published->closed.load(); }

void Handle::on_change(std::function<void()> changed) const {
  Published& published = *link_->published;
  const std::lock_guard lock(published.waker_mutex);
  published.waker = std::move(changed);
}

}  // namespace quro_core::realtime
