// Addresses on their way to libcurl: the HTTP agent and the part PUT hand
// curl an address exactly as our URL parser read it, so a request goes to
// the host our checks saw, never to one that only libcurl's own parser
// finds in the same text. Seen from the local test service on loopback:
// what arrived there, and under which target.
#include "control/curl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/http.h"
#include "control/recordings/part_put.h"
#include "control/recordings/parts.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace control = quro_core::control;
namespace recordings = quro_core::control::recordings;

class AddressesHandedToCurl : public quro_test::ServiceFixture {
 protected:
  // `text` with every "{port}" replaced by the service's port.
  static std::string with_port(std::string text) {
    const std::string port = std::to_string(service().port());
    for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
    return text;
  }

  // The targets of what reached the service since the last call, as
  // "METHOD target".
  static std::vector<std::string> arrived() {
    std::vector<std::string> seen;
    for (const quro_test::LoggedRequest& request : control().requests()) {
      seen.push_back(request.method + " " + request.target);
    }
    control().clear_requests();
    return seen;
  }
};

std::vector<std::string> only(std::optional<std::string> request) {
  if (!request) return {};
  return {*request};
}

TEST_F(AddressesHandedToCurl, RequestsGoWhereOurParserSaysAndNowhereElse) {
  struct Row {
    const char* address;  // "{port}" is the service's port
    // What the service sees from the agent's GET and from the part PUT
    // (after the part check); none: nothing may arrive.
    std::optional<std::string> agent;
    std::optional<std::string> part;
  };
  const Row rows[] = {
      {"http://127.0.0.1:{port}/part?sig=abc", "GET /part?sig=abc", "PUT /part?sig=abc"},
      // A backslash ends the host for us; libcurl read "evil.example" as the
      // host and the rest as a user and password.
      {"http://127.0.0.1:{port}\\@evil.example/part", "GET /@evil.example/part", "PUT /@evil.example/part"},
      {"http:\\\\127.0.0.1:{port}\\part\\x", "GET /part/x", "PUT /part/x"},
      // For us the host is 127.0.0.2 (where nothing listens); libcurl read it
      // as a user name and went to the service.
      {"http://127.0.0.2:{port}\\@127.0.0.1:{port}/part", std::nullopt, std::nullopt},
      // "@" in the path, the query and the fragment stays there.
      {"http://127.0.0.1:{port}/a@127.0.0.2/part?b=@127.0.0.2#@127.0.0.2", "GET /a@127.0.0.2/part?b=@127.0.0.2",
       std::nullopt},
      {"http://127.0.0.1:{port}@127.0.0.2:{port}/part", std::nullopt, std::nullopt},
      {"http://u@127.0.0.1:{port}/part", "GET /part", std::nullopt},
      // Tabs and line breaks are dropped; blanks are escaped.
      {"http://127.0.0.1:{port}/pa\trt\n?a b\r", "GET /part?a%20b", "PUT /part?a%20b"},
      {"http://127.0.\t0.1:{port}/part", "GET /part", "PUT /part"},
      // Hosts in other spellings reach the same loopback host.
      {"http://%31%32%37.0.0.1:{port}/part", "GET /part", "PUT /part"},
      {"http://0x7f.1:{port}/part", "GET /part", "PUT /part"},
      {"HTTP://LOCALHOST:{port}/./a/../part", "GET /part", "PUT /part"},
      // Hosts our parser refuses go nowhere.
      {"http://[::1%25lo]:{port}/part", std::nullopt, std::nullopt},
      {"http://127.0.0.1%00:{port}/part", std::nullopt, std::nullopt},
      {"http://127.0.0.1 :{port}/part", std::nullopt, std::nullopt},
  };
  auto agent = control::HttpAgent::create(control::HttpAgent::Settings{.timeout = 5000ms});
  recordings::PartSender sender(5000ms);
  for (const Row& row : rows) {
    const std::string address = with_port(row.address);
    SCOPED_TRACE(testing::PrintToString(address));
    (void)arrived();

    control::HttpRequest request;
    request.method = "GET";
    request.url = address;
    (void)agent->send(request);
    EXPECT_EQ(arrived(), only(row.agent)) << "from the agent";

    // A storage link as the service hands it out, through the part check.
    const auto links = recordings::read_links(
        nlohmann::json{{"parts", nlohmann::json::array({{{"number", 1}, {"url", address}}})}});
    if (links) {
      ASSERT_EQ(links->size(), 1u);
      (void)sender.put(links->front().url, 4, [](std::span<char> buffer) -> quro_core::Result<std::size_t> {
        std::fill_n(buffer.begin(), 4, 'x');
        return std::size_t{4};
      });
    }
    EXPECT_EQ(arrived(), only(row.part)) << "from the part PUT";
  }
}

TEST(CurlEasy, TakesOnlyHttpAddressesOurParserReads) {
  auto easy = control::curl::Easy::create();
  ASSERT_TRUE(easy) << easy.error();
  for (const char* address : {"http://127.0.0.1/", "https://example.com/x?y", "HTTPS://EXAMPLE.COM"}) {
    EXPECT_TRUE(easy->set_address(address)) << address;
  }
  for (const char* address :
       {"", "/relative", "ftp://127.0.0.1/", "file:///etc/passwd", "quroclass://join/x", "http://[::1%25lo]/",
        "http://a b/", "http://\xff/"}) {
    EXPECT_FALSE(easy->set_address(address)) << address;
  }
}

}  // namespace
