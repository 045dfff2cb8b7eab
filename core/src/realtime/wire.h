// The realtime frame codec "QCE1": realtime messages (JSON values) in and out
// of the small frames that the room's ordered event channel 2 carries.
//
// Sending: a message is written as compact JSON (members in insertion order),
// compressed as one zlib stream at level 1 and cut into frames:
//
//   offset 0   4 bytes   "QCE1"
//          4  16 bytes   message id: random, laid out as a version 4 UUID
//         20   4 bytes   chunk index, big-endian, from 0
//         24   4 bytes   chunk count, big-endian
//         28   1-880     the next slice of the compressed message
//
// Every frame but the last carries exactly 880 payload bytes, so a frame is
// 29 to 908 bytes long. Receiving: frames are put back together per (sender,
// message id), inflated and parsed once the last chunk is in (a snapshot's
// large document only checked, see `Received`). A missing,
// repeated or reordered chunk loses the whole message; the engine's hellos
// and resends repair that.
//
// Limits (sending): JSON text at most 8 MiB ("课堂内容超过同步上限"),
// compressed message at most 2 MiB and the outgoing queue at most 8192 frames
// ("事件发送队列已满，请稍后重试"). Limits (receiving): frames of 29 to 910
// bytes, chunk counts 1 to 2384, at most 2 MiB collected and 8 MiB inflated
// per message, at most 8 messages under reassembly at once, each forgotten
// 360 s after its chunk 0. So that one peer cannot hold every reassembly slot,
// a sender keeps at most 2 messages open (a further chunk 0 evicts the one
// that has waited longest for its next chunk), and when all 8 slots are taken a message that has
// made no progress for 30 s gives its slot to a new one. Received frames that
// break a rule are dropped without a report.
//
// A `Wire` is owned by one engine thread and is not shared. Its encoder
// hands the text of a long message to a compressor thread of its own, so
// that writing the text and compressing it overlap; `queue` returns once
// both are done. Likewise a long received message is inflated on a thread
// the codec starts then and keeps, while the engine thread reads the text
// that has come out so far; `ingest` and `receive` return once both are
// done.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/random.h"
#include "kit/result.h"
#include "kit/zlib.h"

namespace quro_core::realtime::wire {

inline constexpr std::string_view kMagic = "QCE1";
inline constexpr std::size_t kHeaderBytes = 28;
inline constexpr std::size_t kPayloadBytes = 880;
inline constexpr std::size_t kMaxFrameBytes = 910;
inline constexpr std::size_t kMaxJsonBytes = 8'388'608;
inline constexpr std::size_t kMaxCompressedBytes = 2'097'152;
inline constexpr std::uint64_t kMaxChunkCount = 2384;
inline constexpr std::size_t kMaxOutgoingFrames = 8192;
inline constexpr std::size_t kMaxPartials = 8;
inline constexpr std::size_t kMaxPartialsPerSender = 2;
inline constexpr std::chrono::seconds kMaxPartialAge{360};
inline constexpr std::chrono::seconds kStallAfter{30};

// The refusal texts of `queue`, word for word.
inline constexpr std::string_view kEncodeFailed = "事件编码失败";
inline constexpr std::string_view kTooLarge = "课堂内容超过同步上限";
inline constexpr std::string_view kCompressFailed = "压缩失败";
inline constexpr std::string_view kQueueFull = "事件发送队列已满，请稍后重试";

using MessageId = std::array<std::uint8_t, 16>;

// One message under reassembly.
struct Partial {
  std::string data;             // payloads so far, in chunk order
  kit::MonotonicTime started;   // when chunk 0 was taken
  kit::MonotonicTime advanced;  // when the last chunk was taken
  std::uint64_t count = 0;      // chunk count, from chunk 0
  std::uint64_t next = 0;       // index of the next chunk expected
};

// Writes messages as compact JSON text (the same bytes as nlohmann's compact
// dump, members in insertion order) straight into one zlib stream that it
// keeps from message to message, so that no message exists whole as text and
// steady traffic allocates nothing. Text longer than one slice is
// compressed on a thread the encoder starts then and keeps. Applies the sending limits as it goes,
// with the refusal texts of `Wire::queue` in the same order of precedence:
// text that cannot be written (invalid UTF-8), then text over 8 MiB, then a
// compressor failure, then compressed bytes over 2 MiB.
class Encoder {
 public:
  Encoder();
  ~Encoder();
  Encoder(Encoder&&) noexcept;
  Encoder& operator=(Encoder&&) noexcept;

  // The message's compressed bytes, valid until the next use of the encoder.
  [[nodiscard]] Result<std::string_view> encode(const nlohmann::ordered_json& message);
  // Whether an empty codec would take `message`. Text short enough that
  // even incompressible bytes fit in 2 MiB is not compressed at all.
  [[nodiscard]] Result<void> check(const nlohmann::ordered_json& message);
  // The same for {"type":"snapshot","document":…,"connections":…}, written
  // from its parts without building the message.
  [[nodiscard]] Result<void> check_snapshot(const nlohmann::ordered_json& document,
                                            const nlohmann::ordered_json& connections);

  struct Sink;

 private:
  std::unique_ptr<Sink> sink_;
};

// Appends `value` to `out` as the compact JSON text that `Encoder` writes;
// false at text that is not well-formed UTF-8 (`out` then holds part of it).
[[nodiscard]] bool append_json(std::string& out, const nlohmann::ordered_json& value);
// The same for `text` as a JSON string.
[[nodiscard]] bool append_json_string(std::string& out, std::string_view text);

// Whether `message` can be queued into an empty codec: the checks of `queue`
// without building frames. The size checks of commits use this.
[[nodiscard]] Result<void> check(const nlohmann::ordered_json& message);
// The same for a message already written as compact JSON text.
[[nodiscard]] Result<void> check_text(std::string_view json_text);

// Received messages compressed to at least this many bytes are inflated on
// the codec's own thread while they are read.
inline constexpr std::size_t kInflateApartBytes = 65'536;

// Received messages whose "document" member holds at least this much text
// keep it as checked text until it is asked for.
inline constexpr std::size_t kHeldDocumentBytes = 65'536;

// A received message. A whole document that it carries (a snapshot's) is
// checked by the strict reader's rules on arrival but built only when the
// receiver asks for the whole message: the clients a snapshot is not meant
// for read its envelope alone and never build or free the document.
class Received {
 public:
  Received(std::string text, nlohmann::ordered_json head, std::size_t held_at, std::size_t held_size);
  // The same for a text of `size` bytes at `bytes`.
  Received(std::unique_ptr<char[]> bytes, std::size_t size, nlohmann::ordered_json head, std::size_t held_at,
           std::size_t held_size);

  // The message with a held document null in its place.
  [[nodiscard]] const nlohmann::ordered_json& head() const& { return head_; }
  [[nodiscard]] bool holds() const { return held_size_ != 0; }
  // The message as its text reads whole; none only when memory runs out.
  [[nodiscard]] std::optional<nlohmann::ordered_json> whole() &&;
  // The message with a held document left null.
  [[nodiscard]] nlohmann::ordered_json head() && { return std::move(head_); }

 private:
  [[nodiscard]] std::string_view text() const {
    return bytes_ ? std::string_view(bytes_.get(), size_) : std::string_view(text_);
  }

  std::string text_;
  std::unique_ptr<char[]> bytes_;  // the text instead, when it came so
  std::size_t size_ = 0;
  nlohmann::ordered_json head_;
  std::size_t held_at_ = 0;
  std::size_t held_size_ = 0;
};

class Wire {
 public:
  // An empty codec. `clock` ages messages under reassembly; `random` makes
  // message ids. Both must outlive the codec.
  explicit Wire(kit::Clock& clock = kit::system_clock(),
                kit::Random& random = kit::system_random());
  ~Wire();
  Wire(Wire&&) noexcept;
  Wire& operator=(Wire&&) noexcept;

  // Appends all frames of `message` to the back of the outgoing queue, or
  // nothing together with one of the refusal texts above.
  [[nodiscard]] Result<void> queue(const nlohmann::ordered_json& message);

  // The same for a message compressed already (one zlib stream of its
  // compact JSON text, at most 2 MiB): its frames, or the refusal text.
  [[nodiscard]] Result<void> queue_compressed(std::string_view compressed);

  // Takes one received frame of `sender`; the decoded message when this frame
  // completed one, else none.
  [[nodiscard]] std::optional<nlohmann::ordered_json> ingest(std::string_view sender,
                                                             std::string_view frame);
  // The same, with a whole document held as checked text (see `Received`),
  // unless the message's "target", read before its document, equals
  // `build_for`: a client builds a document meant for it as it reads it.
  // Takes and refuses exactly the frames and texts that `ingest` does.
  [[nodiscard]] std::optional<Received> receive(std::string_view sender, std::string_view frame,
                                                const nlohmann::ordered_json* build_for = nullptr);

  // The outgoing queue, front first. The engine loop takes frames from the
  // front and puts back one that the transport did not accept.
  [[nodiscard]] bool empty() const { return outgoing_.empty(); }
  [[nodiscard]] std::size_t frames() const { return outgoing_.size(); }
  [[nodiscard]] std::optional<std::string> take_front();
  void put_back_front(std::string frame);

  // Messages under reassembly, for tests and diagnostics.
  [[nodiscard]] std::size_t partials() const { return partials_.size(); }

  // The codec's own encoder, for size checks on the engine thread.
  [[nodiscard]] Encoder& encoder() { return encoder_; }

 private:
  struct Entry {
    std::string sender;
    MessageId id{};
    Partial partial;
  };

  void forget_aged(kit::MonotonicTime now);
  // Makes room for a new chunk 0 of `sender` under `id`; false when all
  // slots are held by messages that still make progress.
  bool make_room(std::string_view sender, const MessageId& id, kit::MonotonicTime now);
  std::vector<Entry>::iterator find(std::string_view sender, const MessageId& id);
  // Takes the frame; the compressed bytes of the message it completed.
  std::optional<std::string> complete(std::string_view sender, std::string_view frame);

  class Inflater;
  // The codec's inflating thread for `compressed`, made when first needed;
  // none for a short message or when no thread can be made.
  Inflater* inflater_for(std::string_view compressed);

  kit::Clock* clock_;
  kit::Random* random_;
  Encoder encoder_;
  std::deque<std::string> outgoing_;
  // At most `kMaxPartials` entries, so a vector searched linearly is enough.
  std::vector<Entry> partials_;
  std::unique_ptr<Inflater> inflater_;
  bool no_thread_ = false;
};

}  // namespace quro_core::realtime::wire
