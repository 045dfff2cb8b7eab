// What the local test service refuses from a client that misbehaves, against
// its own process: bodies over a route's limit (refused unread), idle
// connections and slow heads (closed, and never in the way of a real
// request), bursts over its connection cap (each answered), and requests
// whose values it checks.
#include "testkit/test_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Named, as the unity build puts this file beside others with helpers of
// the same names.
namespace service_bounds {
namespace {

using nlohmann::json;
using quro_test::TestService;

constexpr const char* kStudio = "00000000-0000-4000-8000-00000000a001";
constexpr const char* kTeacher = "00000000-0000-4000-8000-00000000d001";
constexpr const char* kCourse = "00000000-0000-4000-8000-00000000c001";

// One connected socket to the service, closed with the object.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }
  // Sends everything; false once the service stopped taking it.
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Whether the service wrote or closed within `limit`.
  bool answered_within(std::chrono::milliseconds limit) const {
    pollfd watched{fd_, POLLIN, 0};
    return ::poll(&watched, 1, static_cast<int>(limit.count())) > 0;
  }
  // Reads until `bytes` came, or the service closed; what it read.
  std::string read_through(std::string_view bytes) {
    std::string all;
    char buffer[4096];
    while (all.find(bytes) == std::string::npos) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  }
  // Everything the service writes until it closes the connection.
  std::string read_to_end() {
    std::string all;
    char buffer[4096];
    while (true) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct Answer {
  int status = 0;
  std::string body;
};

Answer answer_of(const httplib::Result& result) {
  if (!result) return {};
  return Answer{result->status, result->body};
}

std::string message_of(const std::string& body) {
  const json parsed = json::parse(body, nullptr, false);
  return parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()
             ? parsed["message"].get<std::string>()
             : "(no message in " + body.substr(0, 200) + ")";
}

// The status line and the JSON message of a raw answer.
std::pair<int, std::string> raw_answer(const std::string& raw) {
  if (!raw.starts_with("HTTP/1.1 ")) return {0, raw.substr(0, 200)};
  const int status = std::stoi(raw.substr(9, 3));
  const std::size_t body = raw.find("\r\n\r\n");
  return {status, body == std::string::npos ? std::string() : message_of(raw.substr(body + 4))};
}

class ServiceBounds : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new TestService({"--demo"});
    httplib::Client control("127.0.0.1", service_->port());
    const auto minted = control.Post("/_test/session", json{{"subject", kTeacher}}.dump(), "application/json");
    ASSERT_TRUE(minted && minted->status == 200);
    token_ = new std::string(json::parse(minted->body)["accessToken"].get<std::string>());
  }
  static void TearDownTestSuite() {
    delete token_;
    delete service_;
  }

  static int port() { return service_->port(); }

  // An API write of the demo teacher with a fresh idempotency key.
  static Answer write(const std::string& method, const std::string& path, const std::string& body) {
    static int key = 0;
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(60);
    const httplib::Headers headers{{"Authorization", "Bearer " + *token_},
                                   {"Idempotency-Key", "bounds-" + std::to_string(++key)}};
    if (method == "PUT") return answer_of(client.Put(path.c_str(), headers, body, "application/json"));
    return answer_of(client.Post(path.c_str(), headers, body, "application/json"));
  }

  static std::string api_head(const std::string& method, const std::string& path) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + *token_ +
           "\r\nIdempotency-Key: bounds-raw\r\nContent-Type: application/json\r\n";
  }

  static TestService* service_;
  static std::string* token_;
};

TestService* ServiceBounds::service_ = nullptr;
std::string* ServiceBounds::token_ = nullptr;

// A body over its route's limit is refused by what the request says of it,
// before any of it is sent, or as soon as a chunked one passes the limit;
// the refusal names the limit and ends the connection, so the rest is never
// read as a request.
TEST_F(ServiceBounds, RefusesABodyOverItsRoutesLimitUnread) {
  const std::string records = "/v1/records";
  const std::string upload_part = "/storage/assets/uploads/none/parts/1";
  struct Case {
    const char* name;
    std::string head;
    std::string limit_text;
  };
  const Case cases[] = {
      {"a JSON write claiming 300 MB", api_head("POST", records) + "Content-Length: 300000000\r\n\r\n", "8 MiB"},
      {"a JSON write of just over 8 MiB", api_head("POST", records) + "Content-Length: 8388609\r\n\r\n", "8 MiB"},
      {"a JSON write without a token", "POST /v1/records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n",
       "8 MiB"},
      {"an upload part of 64 MiB and a byte",
       "PUT " + upload_part + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 67108865\r\n\r\n", "64 MiB"},
      {"a body on no route", "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send_all(c.head));
    const std::string raw = connection.read_to_end();
    // The answer says it ends the connection, and says nothing else of it.
    const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Keep-Alive"), std::string::npos) << head;
    const auto [status, message] = raw_answer(raw);
    if (c.limit_text.empty()) {
      EXPECT_EQ(status, 404) << message;
    } else {
      EXPECT_EQ(status, 413) << message;
      EXPECT_NE(message.find(c.limit_text), std::string::npos) << message;
    }
  }

  // A chunked body of "[" that never ends: the service stops reading at the
  // limit and answers while the client is still sending.
  RawConnection connection(port());
  ASSERT_TRUE(connection.send_all(api_head("POST", records) + "Transfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, '[') + "\r\n";
  for (int sent = 0; sent < 4 * 1024 && connection.send_all(chunk); ++sent) {
  }
  const auto [status, message] = raw_answer(connection.read_to_end());
  EXPECT_EQ(status, 413) << message;
  EXPECT_NE(message.find("8 MiB"), std::string::npos) << message;

  // A head of 64 KiB that has not ended is refused as it stands.
  RawConnection long_head(port());
  ASSERT_TRUE(long_head.send_all(api_head("GET", records) + "X-Long: " +
                                 std::string(64 * 1024 - api_head("GET", records).size() - 8, 'a')));
  const auto [long_status, long_message] = raw_answer(long_head.read_to_end());
  EXPECT_EQ(long_status, 431);
  EXPECT_EQ(long_message, "请求头超过上限 64 KiB（65536 字节）");
}

// A connection that sends nothing is closed by the service, and however many
// wait beside it, a real request is answered.
TEST_F(ServiceBounds, IdleConnectionsAreClosedAndNeverHoldARequestBack) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::size_t count = std::min<std::size_t>(2000, limit.rlim_cur > 300 ? limit.rlim_cur - 200 : 100);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (std::size_t index = 0; index < count; ++index) {
    idle.push_back(std::make_unique<RawConnection>(port()));
    ASSERT_TRUE(idle.back()->connected()) << index;
  }
  httplib::Client client("127.0.0.1", port());
  client.set_read_timeout(120);
  const Answer config = answer_of(client.Get("/v1/auth/config"));
  EXPECT_EQ(config.status, 200) << config.body;
  // Each idle one ends without an answer: the service closed it.
  for (std::size_t index = 0; index < idle.size(); index += 97) {
    EXPECT_EQ(idle[index]->read_to_end(), "") << index;
  }
}

// Raises the soft descriptor limit to the hard one; how many are left for
// connections of the test, at most `wanted`.
std::size_t descriptors_for(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<std::size_t>(wanted, 100);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return std::min<std::size_t>(wanted, limit.rlim_cur > 300 ? limit.rlim_cur - 200 : 100);
}

constexpr std::string_view kHealthHead = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// A request's head must be whole within its limit from its first byte: one
// sent in pieces inside it is answered, one that trickles on past it ends
// its connection unanswered, though the client never fell silent.
TEST(ServiceSlowHeads, AHeadMustBeWholeWithinItsLimit) {
  TestService service({"--request-head-seconds", "2"});
  {
    SCOPED_TRACE("a head in three pieces");
    RawConnection connection(service.port());
    ASSERT_TRUE(connection.connected());
    for (const std::string_view piece : {kHealthHead.substr(0, 9), kHealthHead.substr(9)}) {
      ASSERT_TRUE(connection.send_all(piece));
      EXPECT_FALSE(connection.answered_within(std::chrono::milliseconds(300)));
    }
    ASSERT_TRUE(connection.send_all("\r\n"));
    EXPECT_TRUE(connection.read_through("\r\n\r\nok").starts_with("HTTP/1.1 200 OK\r\n"));
  }
  {
    SCOPED_TRACE("a head that never ends, a byte every 100 ms");
    RawConnection connection(service.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send_all(std::string(kHealthHead) + "X-Slow: "));
    const auto first = std::chrono::steady_clock::now();
    while (!connection.answered_within(std::chrono::milliseconds(100))) {
      if (!connection.send_all("a")) break;
    }
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.read_to_end(), "");
    EXPECT_GE(closed - first, std::chrono::seconds(2));
  }
}

// Slow clients, far more than the service has workers, each a byte further
// into its head every half second: a normal request beside them is
// answered while they still trickle. Their heads may take ten minutes here,
// so only a service that reads them without a worker answers in time.
TEST(ServiceSlowHeads, SlowClientsNeverHoldARequestBack) {
  TestService service({"--request-head-seconds", "600"});
  const std::size_t count = descriptors_for(300);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (std::size_t index = 0; index < count; ++index) {
    slow.push_back(std::make_unique<RawConnection>(service.port()));
    ASSERT_TRUE(slow.back()->connected()) << index;
    ASSERT_TRUE(slow.back()->send_all(std::string(kHealthHead) + "X-Slow: "));
  }
  std::atomic<bool> stop = false;
  std::jthread trickle([&] {
    while (!stop) {
      for (const auto& connection : slow) (void)connection->send_all("a");
      for (int step = 0; step < 10 && !stop; ++step) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(60);
  const Answer health = answer_of(client.Get("/healthz"));
  const Answer config = answer_of(client.Get("/v1/auth/config"));
  stop = true;
  trickle.join();
  EXPECT_EQ(health.status, 200) << health.body;
  EXPECT_EQ(config.status, 200) << config.body;
  // None of them was answered: their heads are still not whole.
  for (std::size_t index = 0; index < slow.size(); index += 37) {
    EXPECT_FALSE(slow[index]->answered_within(std::chrono::milliseconds(0))) << index;
  }
}

// A burst of many more requests than the connection cap, behind kept
// connections that fill it: every request is answered, none is closed
// unanswered to make room.
TEST(ServiceConnectionCap, ABurstOverTheCapIsAnsweredWhole) {
  constexpr std::size_t kCap = 8;
  TestService service({"--max-connections", std::to_string(kCap)});
  std::vector<std::unique_ptr<RawConnection>> kept;
  for (std::size_t index = 0; index < kCap; ++index) {
    kept.push_back(std::make_unique<RawConnection>(service.port()));
    ASSERT_TRUE(kept.back()->connected());
    ASSERT_TRUE(kept.back()->send_all(std::string(kHealthHead) + "\r\n"));
    ASSERT_TRUE(kept.back()->read_through("\r\n\r\nok").starts_with("HTTP/1.1 200 OK\r\n"));
  }
  const std::size_t count = descriptors_for(300);
  std::vector<std::unique_ptr<RawConnection>> burst;
  for (std::size_t index = 0; index < count; ++index) {
    burst.push_back(std::make_unique<RawConnection>(service.port()));
    ASSERT_TRUE(burst.back()->connected()) << index;
    ASSERT_TRUE(burst.back()->send_all(std::string(kHealthHead) + "Connection: close\r\n\r\n")) << index;
  }
  std::size_t answered = 0;
  for (std::size_t index = 0; index < burst.size(); ++index) {
    const std::string answer = burst[index]->read_to_end();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << index << ": " << answer.substr(0, 200);
    answered += answer.starts_with("HTTP/1.1 200 OK\r\n") ? 1 : 0;
  }
  EXPECT_EQ(answered, burst.size());
  // The kept ones, quiet since their answer, made the room.
  for (const auto& connection : kept) EXPECT_EQ(connection->read_to_end(), "");
}

// Values the service checks, each refused with a message of its own rather
// than taken or refused as a body of another shape.
TEST_F(ServiceBounds, RefusesValuesItChecks) {
  const std::string tenant = std::string("/v1/tenants/") + kStudio;
  const std::string assets = std::string("/asset-api/v1/tenants/") + kStudio;
  const Answer asset =
      write("POST", assets + "/assets", json{{"courseId", kCourse}, {"name", "a.png"}, {"kind", "image"}}.dump());
  ASSERT_EQ(asset.status, 200) << asset.body;
  const std::string asset_id = json::parse(asset.body)["id"];
  const auto upload = [&](const std::string& file_name, const std::string& bytes) {
    return json{{"assetId", asset_id}, {"fileName", file_name}, {"bytes", bytes}, {"declaredMime", "image/png"},
                {"sha256", std::string(64, 'a')}}
        .dump();
  };
  const auto lesson = [](const char* starts, const char* ends) {
    return json{{"courseId", kCourse}, {"title", "第一课"}, {"startsAt", starts}, {"endsAt", ends}, {"timeZone", "UTC"}}
        .dump();
  };
  const auto invitation = [](const std::string& email) {
    return json{{"email", email}, {"role", "student"}, {"courseId", kCourse}}.dump();
  };
  const std::string size_message = "文件大小必须是 1 到 67108864 之间的十进制整数（字节）";
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string message;  // empty: any success
  };
  const Case cases[] = {
      {"an upload of a sane size", assets + "/uploads", upload("a.png", "1024"), 200, ""},
      {"a negative size", assets + "/uploads", upload("a.png", "-5"), 422, size_message},
      {"a size of 23 digits", assets + "/uploads", upload("a.png", "12345678901234567890123"), 422, size_message},
      {"a size of 0", assets + "/uploads", upload("a.png", "0"), 422, size_message},
      {"a size over 64 MiB", assets + "/uploads", upload("a.png", "67108865"), 422, size_message},
      {"a size with a plus", assets + "/uploads", upload("a.png", "+5"), 422, size_message},
      {"a file name going up", assets + "/uploads", upload("../a.png", "5"), 422, "文件名不能包含“/”或“\\”"},
      {"an absolute file name", assets + "/uploads", upload("/etc/passwd", "5"), 422, "文件名不能包含“/”或“\\”"},
      {"a file name with a NUL", assets + "/uploads", upload(std::string("a\0.png", 6), "5"), 422,
       "文件名不能包含控制字符"},
      {"a file name with a line feed", assets + "/uploads", upload("a\n.png", "5"), 422, "文件名不能包含控制字符"},
      {"a file name of ..", assets + "/uploads", upload("..", "5"), 422, "文件名不能是“.”或“..”"},
      {"a material named with a separator", assets + "/assets",
       json{{"courseId", kCourse}, {"name", "a\\b"}, {"kind", "image"}}.dump(), 422, "素材名称不能包含“/”或“\\”"},
      {"a lesson of an hour", tenant + "/lessons", lesson("2030-01-01T09:00:00+08:00", "2030-01-01T10:00:00+08:00"),
       201, ""},
      {"a lesson that ends before it starts", tenant + "/lessons",
       lesson("2030-01-01T10:00:00+08:00", "2030-01-01T09:00:00+08:00"), 400, "下课时间必须晚于上课时间"},
      {"a lesson that ends as it starts", tenant + "/lessons",
       lesson("2030-01-01T10:00:00+08:00", "2030-01-01T02:00:00Z"), 400, "下课时间必须晚于上课时间"},
      {"a lesson time that is no time", tenant + "/lessons", lesson("tomorrow", "2030-01-01T02:00:00Z"), 400,
       "上课时间无效"},
      {"a course title that is not UTF-8", tenant + "/courses", "{\"title\":\"\xff\xfe\"}", 400,
       "请求内容不是有效的 UTF-8 文本"},
      {"JSON nested 129 deep", tenant + "/courses", std::string(129, '[') + std::string(129, ']'), 400,
       "请求内容的 JSON 嵌套超过 128 层"},
      {"an invitation to a plain address", tenant + "/invitations", invitation("student.one@example.com"), 201, ""},
      {"an invitation without an at sign", tenant + "/invitations", invitation("student.example.com"), 400,
       "请输入有效的邮箱地址，例如 name@example.com"},
      {"an invitation with a blank inside", tenant + "/invitations", invitation("a b@example.com"), 400,
       "请输入有效的邮箱地址，例如 name@example.com"},
      {"an invitation to two at signs", tenant + "/invitations", invitation("a@b@example.com"), 400,
       "请输入有效的邮箱地址，例如 name@example.com"},
      {"an invitation over 254 bytes", tenant + "/invitations", invitation(std::string(250, 'a') + "@x.cn"), 400,
       "请输入有效的邮箱地址，例如 name@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = write("POST", c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(answer.body), c.message);
    }
  }
}

}  // namespace
}  // namespace service_bounds
