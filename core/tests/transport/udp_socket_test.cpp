// The UDP socket's batched read against a scripted peer on loopback.
#include "transport/udp_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/eventually.h"
#include "transport/fake_relay.h"

namespace {

using quro_core::transport::UdpSocket;
using quro_test::eventually;

struct BatchCase {
  const char* name;
  std::size_t asked;  // lengths offered
  std::size_t slots;  // slots of room in the storage
  std::size_t most;   // the most one call may read
};

// Reads until `count` datagrams have come, `most` at most per call, each
// cut to the slot; the datagrams come back in the order sent.
std::vector<std::string> read_all(UdpSocket& socket, const BatchCase& test, std::size_t slot, std::size_t count) {
  std::vector<std::uint8_t> storage(test.slots * slot);
  std::vector<std::size_t> lengths(test.asked);
  std::vector<std::string> read;
  EXPECT_TRUE(eventually([&] {
    const std::size_t got = socket.receive_batch(storage, slot, lengths);
    EXPECT_LE(got, test.most);
    for (std::size_t index = 0; index < got; ++index) {
      EXPECT_LE(lengths[index], slot);
      read.emplace_back(reinterpret_cast<const char*>(storage.data()) + index * slot, lengths[index]);
    }
    return read.size() >= count;
  }));
  return read;
}

TEST(UdpSocketBatch, ReadsWhatWaitsInOrderCutToTheSlotAndNoMoreThanItHasRoomFor) {
  const std::size_t slot = 100;
  const BatchCase cases[] = {
      {"one at a time", 1, 1, 1},
      {"fewer lengths than slots", 2, 5, 2},
      {"fewer slots than lengths", 64, 3, 3},
      {"room for all", 64, 64, 64},
      {"past the limit", 100, 100, UdpSocket::kBatchLimit},
  };
  quro_test::FakeRelay peer;
  auto socket = UdpSocket::connect_to(peer.address());
  ASSERT_TRUE(socket) << socket.error();
  ASSERT_TRUE(socket->send("hello"));
  ASSERT_TRUE(peer.next());
  for (const BatchCase& test : cases) {
    SCOPED_TRACE(test.name);
    // An empty datagram is one datagram of length 0, not "nothing waits";
    // one of exactly the slot's size stays whole, a longer one is cut.
    std::vector<std::string> sent = {"one", "", std::string(slot, 's'), std::string(slot + 50, 'l'), "last"};
    for (int index = 0; index < 70; ++index) sent.push_back("more " + std::to_string(index));
    for (const std::string& datagram : sent) peer.send(datagram);
    std::vector<std::string> expected = sent;
    expected[3].resize(slot);
    EXPECT_EQ(read_all(*socket, test, slot, sent.size()), expected);
    std::vector<std::uint8_t> storage(test.slots * slot);
    std::vector<std::size_t> lengths(test.asked);
    EXPECT_EQ(socket->receive_batch(storage, slot, lengths), 0u);
  }
}

TEST(UdpSocketBatch, NothingIsReadWithoutRoom) {
  quro_test::FakeRelay peer;
  auto socket = UdpSocket::connect_to(peer.address());
  ASSERT_TRUE(socket) << socket.error();
  ASSERT_TRUE(socket->send("hello"));
  ASSERT_TRUE(peer.next());
  peer.send("waiting");
  std::vector<std::uint8_t> storage(64);
  std::vector<std::size_t> lengths(4);
  std::vector<std::size_t> none;
  EXPECT_EQ(socket->receive_batch(storage, 0, lengths), 0u);
  EXPECT_EQ(socket->receive_batch(storage, 65, lengths), 0u);
  EXPECT_EQ(socket->receive_batch(storage, 8, none), 0u);
  // The datagram is still there for a read with room.
  const BatchCase test{"room", 4, 1, 1};
  EXPECT_EQ(read_all(*socket, test, 8, 1), std::vector<std::string>{"waiting"});
}

}  // namespace
