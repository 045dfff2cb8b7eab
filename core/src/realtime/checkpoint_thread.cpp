// The checkpoint thread's loop, its requests and its end.
#include "realtime/checkpoint_thread.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "kit/json_access.h"
#include "realtime/handle_link.h"

namespace quro_core::realtime {

namespace {

using namespace std::chrono_literals;

class CheckpointLoop {
 public:
  explicit CheckpointLoop(CheckpointParts parts) : parts_(std::move(parts)) {
    const kit::MonotonicTime now = parts_.clock->now();
    last_attempt_ = now - 5s;  // so the first document leaves at once
    last_check_ = now;
    tell_due();
  }

  void run() {
    for (;;) {
      Taken<CheckpointDocument> taken = parts_.documents.receive_for(until_due());
      const bool last = taken.status == ReceiveStatus::Closed;
      if (taken.status == ReceiveStatus::Value) pending_ = std::move(*taken.value);
      if (!last) check_access();
      if (pending_ && parts_.clock->now() - last_attempt_ > kCheckpointSpacing) save_pending();
      if (last) break;
    }
    if (pending_) {
      const ordered_json sequence = pending_->sequence;
      if (!save(*pending_)) {
        set_error(kFinalSaveFailedText);
        parts_.record("checkpoint-final-failed", ordered_json{{"sequence", sequence}});
      }
      pending_.reset();
    }
    (void)parts_.client.request<nlohmann::json>("POST", parts_.session_path + "/realtime/leave",
                                               parts_.connection);
  }

 private:
  // A document handed over from just after the spacing is saved as it comes.
  void tell_due() {
    if (parts_.due) parts_.due->set(last_attempt_ + kCheckpointSpacing + 1ms);
  }

  // A document and the channel's close end the wait the moment they come;
  // otherwise nothing is due before the next access check or retry.
  std::chrono::nanoseconds until_due() const {
    const kit::MonotonicTime now = parts_.clock->now();
    kit::MonotonicTime due = now + kAccessCheckInterval;
    if (!parts_.handle.closed()) due = std::min(due, last_check_ + kAccessCheckInterval);
    // A retry is due once more than the spacing has passed.
    if (pending_) due = std::min(due, last_attempt_ + kCheckpointSpacing + 1ms);
    return parts_.clock->wait_slice(std::max<std::chrono::nanoseconds>(due - now, 1ms));
  }

  void check_access() {
    const kit::MonotonicTime now = parts_.clock->now();
    if (parts_.handle.closed() || now - last_check_ < kAccessCheckInterval) return;
    if (parts_.client.room_access_revoked(parts_.session_path)) {
      // The reason first: whoever sees the class closed sees why.
      set_error(kAccessRevokedText);
      parts_.handle.close();
      parts_.record("classroom-access-revoked", ordered_json::object());
    }
    // Counted from when the check began, so a slow answer does not stretch
    // the spacing of the checks.
    last_check_ = now;
  }

  void save_pending() {
    last_attempt_ = parts_.clock->now();
    // Before the request, however long it takes: a document handed over
    // meanwhile would wait for the next turn all the same.
    tell_due();
    const ordered_json sequence = pending_->sequence;
    // The state before the event, each time: whoever sees the event sees
    // the state it left.
    if (save(*pending_)) {
      pending_.reset();
      clear_retry_text();
      parts_.record("checkpoint-saved", ordered_json{{"sequence", sequence}});
      return;
    }
    set_error(kSaveRetryText);
    parts_.record("checkpoint-retry", ordered_json{{"sequence", sequence}});
  }

  // Only the text a failed save put there: any other stays.
  void clear_retry_text() {
    Published& published = *parts_.handle.link()->published;
    const std::lock_guard lock(published.state_mutex);
    if (published.state.error != kSaveRetryText) return;
    published.state.error.clear();
    ++published.state.version;
  }

  // The body is the connection's members and then the document's text as
  // "checkpoint", put together as text: the document is never parsed or
  // written out here, and a failed save still has its text for the retry.
  bool save(const CheckpointDocument& document) {
    std::string body = parts_.connection.is_object() ? parts_.connection.dump() : std::string("{}");
    // The object's closing brace gives way to one more member.
    body.pop_back();
    body.reserve(body.size() + document.text.size() + 16);
    if (body.size() > 1) body.push_back(',');
    body.append(R"("checkpoint":)").append(document.text).push_back('}');
    return parts_.client.request_text<nlohmann::json>("PUT", parts_.session_path + "/realtime/checkpoint", std::move(body))
        .has_value();
  }

  // Shows `text`, unless the class was closed for lost access: a save
  // that fails after that (as it will, the access being gone) must not
  // hide the reason.
  void set_error(std::string_view text) {
    Published& published = *parts_.handle.link()->published;
    const std::lock_guard lock(published.state_mutex);
    if (published.state.error == kAccessRevokedText) return;
    published.state.error = std::string(text);
    ++published.state.version;
  }

  CheckpointParts parts_;
  std::optional<CheckpointDocument> pending_;
  kit::MonotonicTime last_attempt_;
  kit::MonotonicTime last_check_;
};

}  // namespace

WorkerThread start_checkpoint_thread(CheckpointParts parts) {
  auto loop = std::make_unique<CheckpointLoop>(std::move(parts));
  return start_worker([loop = std::move(loop)] { loop->run(); });
}

}  // namespace quro_core::realtime
