// The checkpoint thread: the engine's slow requests to the classroom
// service, so that the engine thread never waits on the network.
//
// - It saves the documents that the teacher's core hands it as the room's
//   checkpoint: the first at once, then more than 3 s apart, always the
//   newest one handed over. A failed save shows "课堂实时连接正常，云端保存稍后重试"
//   until a save succeeds.
// - Every 5 s while the engine is open it asks whether the user lost access
//   to the class, and closes the engine when so, with the reason shown
//   before the close. No later save failure replaces that reason.
// - When the engine thread has let go of the channel, it saves the document
//   still pending once more (a failure is shown, since the class is left
//   with the cloud copy behind the local one) and posts the leave.
//
// It waits for a document, the channel's close, or the next check or retry,
// whichever comes first; intervals are measured on the injected clock.
//
// The thread says when it will next save a document handed to it
// (`CheckpointDue`): the engine makes its document's text only from then on,
// so a commit between two saves costs no text of the whole document, and
// the thread still saves the newest document there is when its turn comes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/clock.h"
#include "realtime/channel.h"
#include "realtime/checkpoint_document.h"
#include "realtime/engine.h"
#include "realtime/messages.h"
#include "realtime/thread_keeper.h"

namespace quro_core::realtime {

inline constexpr std::string_view kSaveRetryText = "课堂实时连接正常，云端保存稍后重试";
inline constexpr std::string_view kFinalSaveFailedText = "离开课堂前云端保存失败，本机已保留恢复点";
inline constexpr std::string_view kAccessRevokedText = "你的课程访问权限已被移除，请联系老师";

inline constexpr std::chrono::seconds kCheckpointSpacing{3};
inline constexpr std::chrono::seconds kAccessCheckInterval{5};

// When the checkpoint thread next saves a document that reaches it; set by
// the thread, read by the engine thread on the same clock.
class CheckpointDue {
 public:
  void set(kit::MonotonicTime at) { at_.store(at.time_since_epoch().count(), std::memory_order_release); }
  // Whether a document handed over at `now` would be saved at once.
  [[nodiscard]] bool reached(kit::MonotonicTime now) const {
    return now.time_since_epoch().count() >= at_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<kit::MonotonicTime::rep> at_{std::numeric_limits<kit::MonotonicTime::rep>::min()};
};

struct CheckpointParts {
  Receiver<CheckpointDocument> documents;
  Handle handle;
  control::Client client;
  std::string session_path;
  // {"connectionId", "leaseTerm"}: the body of the leave, and the head of
  // every checkpoint body.
  nlohmann::ordered_json connection;
  kit::Clock* clock = nullptr;
  messages::Recorder record;  // never empty
  // Kept up to date by the thread when given.
  std::shared_ptr<CheckpointDue> due;
};

// Starts the thread, which runs the loop, the final save and the leave. Its
// clocks start now, on the calling thread. Throws std::system_error when no
// thread can be made (as std::jthread does). The thread ends by itself once
// the engine thread lets go of the channel.
WorkerThread start_checkpoint_thread(CheckpointParts parts);

}  // namespace quro_core::realtime
