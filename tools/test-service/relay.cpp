/*
 * Runs a UDP relay that passes authenticated datagrams between the peers of a session, and adds
 * HTTP test routes that issue tickets, set faults and read counters. A peer has to be issued a
 * ticket and then register from its address before its data is taken. One thread reads datagrams
 * in batches, checks each one, builds a separately numbered and authenticated copy for each
 * recipient, and queues the copies for sending. The HTTP side and that thread share peers, faults
 * and counters under one mutex. Faults are applied while answers are built, so a client sees them
 * as ordinary network traffic.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/json.h"
#include "kit/random.h"
#include "kit/zlib.h"
#include "server.h"

namespace quro_test_service {
namespace {

using quro_core::fail;
using quro_core::Result;

constexpr std::string_view kMagic = "QCR1";
constexpr std::size_t kTicketIdLength = 16;
// A Data datagram holds the magic at 0, the type at 4, the ticket id at 5, a counter at 21, the
// MAC at 29, the kind at 45 and the payload from 46: 4 + 1 + 16 + 8 + 16 + 1 = 46.
constexpr std::size_t kDataHeaderLength = 46;
constexpr std::size_t kMaxDataPayload = 1024;

std::string_view bytes_of(const std::array<std::uint8_t, 32>& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// HMAC-SHA-256 over the parts in order, cut to 16 bytes, under a peer's
// key taken once when its ticket was issued.
std::array<char, 16> mac16(quro_core::kit::HmacSha256& mac, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) mac.update(part);
  // The same object serves a peer's later datagrams too, so the code relies on `finish()` leaving
  // it keyed and ready for a new message.
  quro_core::kit::Sha256Digest tag = mac.finish();
  std::array<char, 16> cut{};
  std::copy_n(reinterpret_cast<const char*>(tag.data()), cut.size(), cut.begin());
  return cut;
}

std::string_view text_of(const std::array<char, 16>& mac) { return {mac.data(), mac.size()}; }

// Writes the highest byte first, so 258 becomes six zero bytes, then 01 02.
void put_u64(std::string& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint64_t read_u64(std::string_view bytes) {
  std::uint64_t value = 0;
  // The cast to an unsigned byte matters where `char` is signed: a byte of 0x80 would otherwise be
  // sign-extended and set all the higher bits of the value.
  for (char byte : bytes.substr(0, 8)) value = (value << 8) | static_cast<std::uint8_t>(byte);
  return value;
}

// Both fields stay in network byte order, which is enough for an equality test. The family needs
// no check because the socket is IPv4 only.
bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The realtime frames of the ordered channel ("QCE1", see the desktop's
// realtime codec): magic, a 16-byte message id, chunk index and chunk count
// (big-endian 32-bit), then at most 880 bytes of the zlib-compressed JSON.
constexpr std::uint8_t kOrderedKind = 5;
constexpr std::string_view kFrameMagic = "QCE1";
// 4 bytes of magic, 16 of message id, 4 of index and 4 of count. A full frame is 28 + 880 = 908
// bytes and so fits the 1024-byte payload limit.
constexpr std::size_t kFrameHeaderLength = 28;
constexpr std::size_t kFrameSlice = 880;
constexpr std::size_t kMaxMessageText = 8'388'608;
constexpr std::size_t kMaxCompressed = 2'097'152;
constexpr std::size_t kMaxAssemblies = 64;

std::uint32_t read_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char byte : bytes.substr(0, 4)) value = (value << 8) | static_cast<std::uint8_t>(byte);
  return value;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A participant id from its call user id (the id without hyphens).
std::string participant_of(const std::string& user) {
  // 32 characters are split 8-4-4-4-12. An id of another length is returned unchanged.
  if (user.size() != 32) return user;
  return user.substr(0, 8) + "-" + user.substr(8, 4) + "-" + user.substr(12, 4) + "-" + user.substr(16, 4) + "-" +
         user.substr(20);
}

// The frames of one message: compact JSON, one zlib stream, 880-byte slices.
std::vector<std::string> frames_of(const nlohmann::ordered_json& message) {
  auto compressed = quro_core::kit::zlib::compress_fast(message.dump(), kMaxCompressed);
  // A message that can't be compressed within the cap yields no frames, so the caller's loop over
  // them sends nothing.
  if (!compressed) return {};
  std::string id = quro_core::kit::system_random().bytes(16);
  // Sets the version 4 and variant bits, which makes the random id a well-formed random UUID.
  id[6] = static_cast<char>((static_cast<std::uint8_t>(id[6]) & 0x0F) | 0x40);
  id[8] = static_cast<char>((static_cast<std::uint8_t>(id[8]) & 0x3F) | 0x80);
  // Rounds up: 880 compressed bytes give one frame and 881 give two. The lower bound of one keeps
  // an empty result from producing no frame at all.
  const std::size_t count = std::max<std::size_t>(1, (compressed->size() + kFrameSlice - 1) / kFrameSlice);
  std::vector<std::string> frames;
  for (std::size_t index = 0; index < count; ++index) {
    std::string frame(kFrameMagic);
    frame.append(id);
    put_u32(frame, static_cast<std::uint32_t>(index));
    put_u32(frame, static_cast<std::uint32_t>(count));
    // `substr` stops at the end of the data, so the last frame may carry less than a full slice.
    frame.append(std::string_view(*compressed).substr(index * kFrameSlice, kFrameSlice));
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace

struct Relay::State {
  // Lives from the issue of its ticket on; registering only fills in `endpoint`. The counter and
  // the sequence belong to the ticket, so a client that registers again from another address
  // carries on with its numbers.
  struct Peer {
    std::string ticket;
    std::array<std::uint8_t, 32> key{};
    std::optional<quro_core::kit::HmacSha256> mac;  // under `key`
    std::string session;
    std::string user;
    // Empty until the ticket registers, and again once another ticket registers from the same
    // address. While empty, the peer gets no deliveries and its data is refused.
    std::optional<sockaddr_in> endpoint;
    // The highest counter accepted so far. It starts at 0, so a sender's first counter must be at
    // least 1.
    std::uint64_t last_counter = 0;
    // The number last used towards this peer: it is raised before use, so the first delivery
    // carries 1.
    std::uint64_t next_sequence = 0;
    // Set by `set_faults` and cleared by the next delivery, so the jump happens once per peer and
    // not on every datagram.
    bool jump_pending = false;
    bool teacher = false;
    std::uint64_t issued = 0;  // the order of issue
  };
  // One realtime message being put back together for the "refuse" switch.
  struct Assembly {
    // `count` is what frame 0 announced and `next` the index that must come next. Since frames are
    // taken strictly in order, `data` is at any time a prefix of the compressed message.
    std::uint32_t count = 0;
    std::uint32_t next = 0;
    std::string data;
  };

  quro_core::kit::UniqueFd fd;
  std::uint16_t port = 0;
  std::string host;  // the address the socket is bound to
  // Guards the peers, faults, counters, assemblies and `issued`. The socket, port and host are set
  // before the thread starts and not changed afterwards, so they are read without it.
  mutable std::mutex mutex;
  // The transparent comparison lets a ticket id be looked up as a view into the datagram, without
  // building a string.
  std::map<std::string, Peer, std::less<>> peers;  // by ticket id
  // Datagrams read per system call (a burst costs one call, not one each),
  // and answers sent per call (one Data delivered to every other peer of a
  // class goes out in one).
  static constexpr std::size_t kBatch = 32;
  // Holds its own copy of the bytes, because `outgoing` is overwritten by the next delivery while
  // this one may still be waiting.
  struct Queued {
    std::string bytes;
    sockaddr_in to{};
  };
  // The delivery being built; its storage is kept for the next.
  std::string outgoing;
  // Answers not yet sent: the first `queued`. Each keeps its storage for
  // the answers of later batches.
  std::array<Queued, kBatch> outbox;
  std::size_t queued = 0;
  RelayFaults faults;
  RelayCounts counts;
  std::uint64_t issued = 0;
  // By sender ticket id and message id; only while "refuse" is on.
  std::map<std::pair<std::string, std::string>, Assembly> assemblies;
  // Declared last, so it is destroyed first: a `jthread` stops and joins in its destructor, before
  // the members its loop uses go away.
  std::jthread thread;

  void run(std::stop_token stop);
  void handle(std::string_view datagram, const sockaddr_in& from);
  void handle_register(std::string_view datagram, const sockaddr_in& from);
  void handle_data(std::string_view datagram, const sockaddr_in& from);
  void deliver(Peer& recipient, const Peer& sender, std::uint8_t kind, std::string_view payload);
  // Whether the frame completes a proposal the "refuse" switch answers
  // (the answer is then sent); false passes the frame on.
  bool refuse_proposal(const std::string& ticket_id, Peer& sender, std::string_view frame);
  // Queues an answer; the queue goes out when full and once each datagram
  // read has been handled, before the lock that guards the counters is let
  // go, so a counted answer has always been sent.
  void send_to(std::string_view datagram, const sockaddr_in& to);
  void flush();
};

void Relay::State::run(std::stop_token stop) {
  // Longer datagrams are cut to 4096 bytes by the kernel. The largest Data accepted is 46 + 1024 =
  // 1070 bytes, so a cut one still fails the length check.
  constexpr std::size_t kLength = 4096;
  std::vector<char> storage(kBatch * kLength);
  std::array<sockaddr_in, kBatch> from{};
  std::array<iovec, kBatch> parts{};
  std::array<mmsghdr, kBatch> messages{};
  while (!stop.stop_requested()) {
    for (std::size_t index = 0; index < kBatch; ++index) {
      parts[index] = {storage.data() + index * kLength, kLength};
      // The headers are rebuilt for every call because the kernel writes the address length and
      // the received length back into them.
      messages[index] = {};
      messages[index].msg_hdr.msg_name = &from[index];
      messages[index].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      messages[index].msg_hdr.msg_iov = &parts[index];
      messages[index].msg_hdr.msg_iovlen = 1;
    }
    // Blocks for the first datagram only, cut short by the socket's receive
    // timeout so a stop request is seen quickly, then takes whatever else
    // already waits. No wait comes before the read: that would add a system
    // call to every hop of a round trip.
    const int got = ::recvmmsg(fd.get(), messages.data(), kBatch, MSG_WAITFORONE, nullptr);
    // A receive timeout ends up here as well as an error; both just lead back to the check for a
    // stop request.
    if (got <= 0) continue;
    // Held for the whole batch, including the sends, so a reader of the counters doesn't see a
    // batch half handled.
    std::lock_guard lock(mutex);
    for (std::size_t index = 0; index < static_cast<std::size_t>(got); ++index) {
      handle(std::string_view(storage.data() + index * kLength, messages[index].msg_len), from[index]);
      // The answers to one datagram go at once: holding them for the whole
      // batch would leave the peers idle while the relay works through it.
      flush();
    }
  }
}

void Relay::State::handle(std::string_view datagram, const sockaddr_in& from) {
  // Five bytes are the magic and the type, which makes the reads of byte 4 and of `substr(5)`
  // below valid.
  if (datagram.size() < 5 || !datagram.starts_with(kMagic)) {
    ++counts.refused;
    return;
  }
  // Types 1 and 3 come from clients. Types 2 and 4 are the relay's own answers and are refused
  // when received.
  switch (datagram[4]) {
    case 1: handle_register(datagram, from); return;
    case 3: handle_data(datagram, from); return;
    default: ++counts.refused; return;
  }
}

void Relay::State::handle_register(std::string_view datagram, const sockaddr_in& from) {
  std::string_view ticket = datagram.substr(5);
  auto found = peers.find(ticket.substr(0, kTicketIdLength));
  // The first 16 bytes only find the entry; the whole ticket must match. A ticket cut short or
  // with bytes added is therefore refused, even when its id is known.
  if (found == peers.end() || found->second.ticket != ticket) {
    ++counts.refused;
    return;
  }
  ++counts.registrations;
  // One address holds one registration: a client that registers a new
  // ticket (after renewing its grant) leaves its old one behind.
  for (auto& [id, peer] : peers) {
    if (&peer != &found->second && peer.endpoint && same_endpoint(*peer.endpoint, from)) peer.endpoint.reset();
  }
  // Stored before the fault is looked at, so under `Silent` the peer is registered and gets
  // deliveries although it never hears an answer.
  found->second.endpoint = from;
  std::string answer(kMagic);
  answer.push_back(2);
  switch (faults.registered) {
    case RelayFaults::Registered::Normal: answer.append(found->first); break;
    // A normal answer is 4 + 1 + 16 = 21 bytes; this one has 22 and differs only in its length.
    case RelayFaults::Registered::LongDatagram: answer.append(found->first).push_back('\0'); break;
    case RelayFaults::Registered::WrongTicket: {
      std::string other = found->first;
      // Changes one bit of the id, so the answer keeps its right length and fails only when the id
      // is compared.
      other[0] = static_cast<char>(other[0] ^ 0x01);
      answer.append(other);
      break;
    }
    case RelayFaults::Registered::Silent: return;
  }
  send_to(answer, from);
}

void Relay::State::handle_data(std::string_view datagram, const sockaddr_in& from) {
  // Accepts 47 to 1070 bytes, that is, a payload of at least one byte. The fixed offsets used
  // below all rely on this lower bound.
  if (datagram.size() < kDataHeaderLength + 1 || datagram.size() > kDataHeaderLength + kMaxDataPayload) {
    ++counts.refused;
    return;
  }
  auto found = peers.find(datagram.substr(5, kTicketIdLength));
  // Knowing the ticket id is not enough: the datagram has to come from the address that registered
  // it.
  if (found == peers.end() || !found->second.endpoint || !same_endpoint(*found->second.endpoint, from)) {
    ++counts.refused;
    return;
  }
  Peer& sender = found->second;
  // Covers everything but the MAC itself: bytes 0 to 28, then the kind and payload from 45.
  const auto expected = mac16(*sender.mac, {datagram.substr(0, 29), datagram.substr(45)});
  if (!quro_core::kit::equal_in_constant_time(text_of(expected), datagram.substr(29, 16))) {
    ++counts.bad_mac;
    return;
  }
  std::uint64_t counter = read_u64(datagram.substr(21, 8));
  // Checked after the MAC, so a forged datagram can't move the counter forward. After 7, a
  // repeated 7 or a late 5 is dropped; 9 is taken, and an 8 arriving after it is stale too.
  if (counter <= sender.last_counter) {
    ++counts.stale_counter;
    return;
  }
  sender.last_counter = counter;
  ++counts.data_taken;
  auto kind = static_cast<std::uint8_t>(datagram[45]);
  std::string_view payload = datagram.substr(46);
  // Only the frame that completes a refused proposal is held back. Its earlier frames have already
  // been passed on, so the other peers are left with an incomplete message.
  if (faults.refuse && kind == kOrderedKind && refuse_proposal(found->first, sender, payload)) return;
  for (auto& [id, recipient] : peers) {
    if (&recipient == &sender || recipient.session != sender.session || !recipient.endpoint) continue;
    deliver(recipient, sender, kind, payload);
  }
}

// Builds a Data datagram for one recipient, under that recipient's key and with its next number.
// The same payload therefore has to be built again for each recipient. Called with the mutex held.
void Relay::State::deliver(Peer& recipient, const Peer& sender, std::uint8_t kind, std::string_view payload) {
  ++recipient.next_sequence;
  if (recipient.jump_pending) {
    // The jump comes on top of the normal step: after 3, a jump of 5 gives 4 + 5 = 9, and the
    // delivery after that carries 10.
    recipient.next_sequence += static_cast<std::uint64_t>(faults.sequence_jump);
    recipient.jump_pending = false;
  }
  std::string_view sender_id = sender.user;
  if (faults.sender == RelayFaults::Sender::Empty) sender_id = {};
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so decoding the
  // sender must fail.
  if (faults.sender == RelayFaults::Sender::InvalidUtf8) sender_id = "\xC3\x28";
  // "QCR1" 04, the MAC's place, then what the MAC covers after the head.
  constexpr std::size_t kHead = 5;
  constexpr std::size_t kCoveredFrom = kHead + 16;
  outgoing.assign(kMagic);
  outgoing.push_back(4);
  outgoing.append(16, '\0');
  put_u64(outgoing, recipient.next_sequence);
  // The length has one byte, which is why the ticket route limits a user to 255 bytes.
  outgoing.push_back(static_cast<char>(sender_id.size()));
  outgoing.append(sender_id);
  outgoing.push_back(static_cast<char>(kind));
  outgoing.append(payload);
  // Pads the datagram to 21 + 1300 = 1321 bytes before the MAC is computed, so the padding is
  // authenticated and only the size is out of the ordinary.
  if (faults.oversize_deliveries && outgoing.size() < kCoveredFrom + 1300) outgoing.resize(kCoveredFrom + 1300, '\0');
  const std::string_view whole = outgoing;
  // Skips the 16 bytes reserved for the MAC, so the zeros standing there have no influence. The
  // fault flips a bit afterwards, leaving the rest of the datagram correct.
  auto mac = mac16(*recipient.mac, {whole.substr(0, kHead), whole.substr(kCoveredFrom)});
  if (faults.bad_delivery_mac) mac[0] = static_cast<char>(mac[0] ^ 0x01);
  std::copy(mac.begin(), mac.end(), outgoing.begin() + kHead);
  send_to(outgoing, *recipient.endpoint);
  // The copy is identical down to its sequence number, so a recipient can recognise it as a
  // repeat.
  if (faults.duplicate_deliveries) send_to(outgoing, *recipient.endpoint);
}

// Collects the sender's frames until a message is whole, then checks whether it is a proposal
// under the refused path prefix. If so, the sender gets a "reject" made to look as if it came from
// the teacher. Every other outcome returns false, so a frame that can't be judged is relayed as
// usual.
bool Relay::State::refuse_proposal(const std::string& ticket_id, Peer& sender, std::string_view frame) {
  if (sender.teacher || frame.size() < kFrameHeaderLength || !frame.starts_with(kFrameMagic)) return false;
  // The ticket id is part of the key so that two senders using the same message id don't mix their
  // frames.
  const auto key = std::pair(ticket_id, std::string(frame.substr(4, 16)));
  const std::uint32_t index = read_u32(frame.substr(20, 4));
  const std::uint32_t count = read_u32(frame.substr(24, 4));
  if (index == 0) {
    // Messages that never finish would pile up, so at 64 the whole table is dropped. Later frames
    // of the dropped messages find no entry and are passed on.
    if (assemblies.size() >= kMaxAssemblies) assemblies.clear();
    assemblies[key] = Assembly{count, 0, {}};
  }
  auto found = assemblies.find(key);
  if (found == assemblies.end()) return false;
  Assembly& assembly = found->second;
  // A gap, a repeat or a changed count ends the attempt. If frame 2 follows frame 0, the entry is
  // erased, and frame 1 arriving later is just relayed.
  if (index != assembly.next || count != assembly.count) {
    assemblies.erase(found);
    return false;
  }
  assembly.data.append(frame.substr(kFrameHeaderLength));
  if (assembly.data.size() > kMaxCompressed) {
    assemblies.erase(found);
    return false;
  }
  if (++assembly.next < assembly.count) return false;
  // The data is moved out and the entry erased before any check of the content, so none of the
  // returns below leaves a finished assembly behind.
  const std::string compressed = std::move(assembly.data);
  assemblies.erase(found);

  auto text = quro_core::kit::zlib::inflate_capped(compressed, kMaxMessageText);
  if (!text) return false;
  auto message = quro_core::kit::read_strict_ordered(*text);
  // `value` with a null default keeps a missing "type" from throwing; null simply doesn't equal
  // "proposal".
  if (!message || !message->is_object() || message->value("type", nlohmann::ordered_json()) != "proposal") return false;
  const auto path = message->find("path");
  RelayFaults::Refusal& refusal = *faults.refuse;
  if (path == message->end() || !path->is_string() || !path->get<std::string>().starts_with(refusal.path_prefix)) {
    return false;
  }
  // An absent `times` means no limit. With 2, two proposals are refused and the third passes.
  if (refusal.times && *refusal.times <= 0) return false;
  // The session's teacher, the one issued last when there are several.
  Peer* teacher = nullptr;
  for (auto& [id, peer] : peers) {
    if (peer.teacher && peer.session == sender.session && peer.endpoint && (!teacher || peer.issued > teacher->issued)) {
      teacher = &peer;
    }
  }
  // Without a registered teacher there is nobody to answer for, so the proposal passes and `times`
  // is not used up.
  if (teacher == nullptr) return false;
  if (refusal.times) --*refusal.times;
  ++counts.refusals;
  nlohmann::ordered_json reject{{"type", "reject"},
                                {"id", message->value("id", nlohmann::ordered_json())},
                                {"author", participant_of(sender.user)},
                                {"error", refusal.error}};
  // Copied as they came, so the answer matches the proposal's context; a member the proposal lacks
  // becomes null.
  for (const char* member : {"room", "epoch", "term"}) reject[member] = message->value(member, nlohmann::ordered_json());
  // The sender of the proposal is now the recipient: the frames use its key and its sequence, and
  // only the sender field names the teacher.
  for (const std::string& answer : frames_of(reject)) deliver(sender, *teacher, kOrderedKind, answer);
  return true;
}

void Relay::State::send_to(std::string_view datagram, const sockaddr_in& to) {
  // Makes room before a slot is taken, so `queued` is at most 32 and the index below stays in
  // range.
  if (queued == kBatch) flush();
  Queued& slot = outbox[queued++];
  slot.bytes.assign(datagram);
  slot.to = to;
}

// Needs the mutex, as it changes the counters and empties the outbox.
void Relay::State::flush() {
  std::array<iovec, kBatch> parts{};
  std::array<mmsghdr, kBatch> messages{};
  for (std::size_t index = 0; index < queued; ++index) {
    Queued& slot = outbox[index];
    parts[index] = {slot.bytes.data(), slot.bytes.size()};
    messages[index].msg_hdr.msg_name = &slot.to;
    messages[index].msg_hdr.msg_namelen = sizeof(slot.to);
    messages[index].msg_hdr.msg_iov = &parts[index];
    messages[index].msg_hdr.msg_iovlen = 1;
  }
  std::size_t done = 0;
  while (done < queued) {
    // Does not wait on a full send buffer, since that would hold the mutex. The call may take only
    // the first few datagrams: with 5 queued and 3 sent, the next round starts at index 3.
    const int sent = ::sendmmsg(fd.get(), messages.data() + done, static_cast<unsigned>(queued - done), MSG_DONTWAIT);
    if (sent <= 0) {
      // The first one was refused (a full buffer, say): it is dropped, as
      // one send per datagram would have dropped it, and the rest still go.
      ++done;
      continue;
    }
    for (std::size_t index = done; index < done + static_cast<std::size_t>(sent); ++index) {
      const std::string& bytes = outbox[index].bytes;
      // Byte 4 is the type, so Register answers are not counted. A duplicated delivery counts
      // twice, once for each datagram sent.
      if (messages[index].msg_len == bytes.size() && bytes[4] == 4) ++counts.deliveries;
    }
    done += static_cast<std::size_t>(sent);
  }
  queued = 0;
}

Result<std::shared_ptr<Relay>> Relay::start(const std::string& address) {
  auto state = std::make_unique<State>();
  state->fd = quro_core::kit::UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!state->fd.valid()) return fail(std::string("socket: ") + std::strerror(errno));
  // 50 ms, the longest the read loop waits on a quiet socket before it looks at the stop request
  // again.
  const timeval wait{0, 50'000};
  if (::setsockopt(state->fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) {
    return fail(std::string("setsockopt: ") + std::strerror(errno));
  }
  sockaddr_in local{};
  // The port stays 0 from the initialisation, so the system picks a free one at `bind`;
  // `getsockname` below is what tells which.
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return fail("not an IPv4 address: " + address);
  if (::bind(state->fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    return fail(std::string("bind: ") + std::strerror(errno));
  }
  socklen_t length = sizeof(local);
  if (::getsockname(state->fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return fail(std::string("getsockname: ") + std::strerror(errno));
  }
  state->port = ntohs(local.sin_port);
  state->host = address;
  // The state lives on the heap, so this pointer stays valid when its owner is moved into the
  // `Relay`. The thread starts last, once the socket and address are in place.
  State* raw = state.get();
  state->thread = std::jthread([raw](std::stop_token stop) { raw->run(stop); });
  return std::shared_ptr<Relay>(new Relay(std::move(state)));
}

Relay::Relay(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Waits for the thread, which may take until its current read times out. The join has to come
// before `state_` is destroyed, because the loop works on it.
Relay::~Relay() {
  state_->thread.request_stop();
  state_->thread.join();
}

std::string Relay::address() const { return state_->host + ":" + std::to_string(state_->port); }

RelayTicket Relay::issue(const std::string& session, const std::string& user, bool teacher) {
  RelayTicket issued;
  // 80 random bytes, of which the first 16 serve as the lookup id. Ticket and key are drawn before
  // the lock is taken, so the relay thread is not held up.
  issued.ticket = quro_core::kit::system_random().bytes(80);
  quro_core::kit::system_random().fill(std::as_writable_bytes(std::span(issued.key)));
  std::lock_guard lock(state_->mutex);
  State::Peer& peer = state_->peers[issued.ticket.substr(0, kTicketIdLength)];
  peer.ticket = issued.ticket;
  peer.key = issued.key;
  peer.mac.emplace(bytes_of(issued.key));
  peer.session = session;
  peer.user = user;
  peer.teacher = teacher;
  // A rising number, used to choose the teacher issued last when a session has several.
  peer.issued = ++state_->issued;
  return issued;
}

void Relay::set_faults(const RelayFaults& faults) {
  std::lock_guard lock(state_->mutex);
  // Replaces the whole set, so a switch left out of the new one is off again. Half-built
  // assemblies go with it, as they belong to the previous "refuse" setting.
  state_->faults = faults;
  state_->assemblies.clear();
  // Arms the jump for the peers that exist now; one issued later starts without it.
  for (auto& [id, peer] : state_->peers) peer.jump_pending = faults.sequence_jump != 0;
}

RelayCounts Relay::counts() const {
  std::lock_guard lock(state_->mutex);
  return state_->counts;
}

namespace {

// Turns the request body into a full set of faults, starting from the defaults, so `{}` switches
// everything off. `QURO_TRY` leaves the function with the error as soon as a member can't be read.
Result<RelayFaults> read_faults(const nlohmann::json& body) {
  using quro_core::kit::get_optional_bool;
  using quro_core::kit::get_optional_int64;
  using quro_core::kit::get_optional_string;
  if (!body.is_object()) return fail("the body must be a JSON object");
  RelayFaults faults;
  QURO_TRY(auto mac, get_optional_string(body, "deliveryMac"));
  if (mac && *mac != "bad" && *mac != "good") return fail("deliveryMac is \"bad\" or \"good\"");
  // Comparing an empty optional with a text is false, so an absent member counts as good.
  faults.bad_delivery_mac = mac == "bad";
  QURO_TRY(auto duplicate, get_optional_bool(body, "duplicate"));
  faults.duplicate_deliveries = duplicate.value_or(false);
  QURO_TRY(auto jump, get_optional_int64(body, "sequenceJump"));
  faults.sequence_jump = jump.value_or(0);
  QURO_TRY(auto registered, get_optional_string(body, "registered"));
  if (registered == "long") {
    faults.registered = RelayFaults::Registered::LongDatagram;
  } else if (registered == "wrong-ticket") {
    faults.registered = RelayFaults::Registered::WrongTicket;
  } else if (registered == "silent") {
    faults.registered = RelayFaults::Registered::Silent;
  } else if (registered && *registered != "normal") {
    return fail("registered is \"normal\", \"long\", \"wrong-ticket\" or \"silent\"");
  }
  QURO_TRY(auto oversize, get_optional_bool(body, "oversize"));
  faults.oversize_deliveries = oversize.value_or(false);
  QURO_TRY(auto sender, get_optional_string(body, "sender"));
  if (sender == "empty") {
    faults.sender = RelayFaults::Sender::Empty;
  } else if (sender == "invalid-utf8") {
    faults.sender = RelayFaults::Sender::InvalidUtf8;
  } else if (sender && *sender != "normal") {
    return fail("sender is \"normal\", \"empty\" or \"invalid-utf8\"");
  }
  // Absent and null both leave the switch off. Otherwise "pathPrefix" and "error" are required,
  // and "times" may be left out.
  if (auto refuse = body.find("refuse"); refuse != body.end() && !refuse->is_null()) {
    QURO_TRY(auto prefix, quro_core::kit::get_string(*refuse, "pathPrefix"));
    QURO_TRY(auto error, quro_core::kit::get_string(*refuse, "error"));
    QURO_TRY(auto times, get_optional_int64(*refuse, "times"));
    faults.refuse = RelayFaults::Refusal{std::move(prefix), std::move(error), times};
  }
  return faults;
}

Reply unavailable() { return message_reply(503, "the relay could not start"); }

}  // namespace

// A relay that fails to start doesn't stop the service: the reason goes to stderr, the routes
// answer 503, and the caller gets a null pointer. The handlers hold shared pointers, so the relay
// lives at least as long as they do.
std::shared_ptr<Relay> add_relay_routes(Routes& routes, const std::string& address) {
  Result<std::shared_ptr<Relay>> started = Relay::start(address);
  std::shared_ptr<Relay> relay = started ? *started : nullptr;
  if (!started) std::fprintf(stderr, "quro-test-service: relay: %s\n", started.error().c_str());

  routes.add(
      Method::Get, "/_test/relay",
      [relay](Service&, const httplib::Request&) {
        if (!relay) return unavailable();
        RelayCounts counts = relay->counts();
        return json_reply(200, nlohmann::ordered_json{
                                   {"address", relay->address()},
                                   {"registrations", counts.registrations},
                                   {"dataTaken", counts.data_taken},
                                   {"badMac", counts.bad_mac},
                                   {"staleCounter", counts.stale_counter},
                                   {"refused", counts.refused},
                                   {"deliveries", counts.deliveries},
                                   {"refusals", counts.refusals},
                               });
      },
      FaultPolicy::Exempt);

  routes.add(
      Method::Post, "/_test/relay/tickets",
      [relay](Service&, const httplib::Request& request) {
        if (!relay) return unavailable();
        Result<nlohmann::json> body = quro_core::kit::parse_strict(request.body);
        if (!body) return message_reply(400, body.error());
        Result<std::string> session = quro_core::kit::get_string(*body, "session");
        Result<std::string> user = quro_core::kit::get_string(*body, "user");
        if (!session) return message_reply(400, session.error());
        if (!user) return message_reply(400, user.error());
        // The upper bound comes from the one-byte sender length in a delivery.
        if (user->empty() || user->size() > 255) return message_reply(400, "user must be 1 to 255 bytes");
        Result<std::optional<bool>> teacher = quro_core::kit::get_optional_bool(*body, "teacher");
        if (!teacher) return message_reply(400, teacher.error());
        RelayTicket issued = relay->issue(*session, *user, teacher->value_or(false));
        // Ticket and key are raw bytes, hence the base64. "ticketId" is the 16-byte lookup id as
        // 32 hex digits.
        return json_reply(201, nlohmann::ordered_json{
                                   {"address", relay->address()},
                                   {"ticket", quro_core::kit::base64_encode(issued.ticket)},
                                   {"key", quro_core::kit::base64_encode(std::span<const std::uint8_t>(issued.key))},
                                   {"ticketId", quro_core::kit::hex_encode(std::string_view(issued.ticket).substr(0, 16))},
                               });
      },
      FaultPolicy::Exempt);

  routes.add(
      Method::Post, "/_test/relay/faults",
      [relay](Service&, const httplib::Request& request) {
        if (!relay) return unavailable();
        Result<nlohmann::json> body = quro_core::kit::parse_strict(request.body);
        if (!body) return message_reply(400, body.error());
        // The body is read completely before anything is applied, so a refused request leaves the
        // current faults as they were.
        Result<RelayFaults> faults = read_faults(*body);
        if (!faults) return message_reply(400, faults.error());
        relay->set_faults(*faults);
        return empty_reply(204);
      },
      FaultPolicy::Exempt);

  return relay;
}

}  // namespace quro_test_service
