// libcurl opened at the first exchange: the system's opens once with every
// function the program calls, and a library that does not open or lacks
// some of them is refused with the user's message, which every exchange
// then gives instead of starting.
#include "control/curl_library.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "control/curl.h"
#include "control/http.h"

namespace {

namespace control = quro_core::control;
namespace curl = quro_core::control::curl;

TEST(CurlLibrary, TheSystemsIsOpenedOnceForEveryThread) {
  std::vector<const curl::Loaded*> seen(8, nullptr);
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &curl::system(); });
  }
  const curl::Loaded& loaded = curl::system();
  ASSERT_TRUE(loaded) << loaded.error();
  for (const curl::Loaded* one : seen) EXPECT_EQ(one, &loaded);
  auto easy = curl::Easy::create();
  ASSERT_TRUE(easy) << easy.error();
  EXPECT_EQ(&easy->library(), &*loaded);
  curl::HeaderList headers;
  EXPECT_TRUE(headers.append("Accept: */*"));
  EXPECT_NE(headers.get(), nullptr);
}

TEST(CurlLibrary, OneThatCannotServeIsRefusedAndNoExchangeStarts) {
  struct Row {
    const char* name;
    // Each must be in the message.
    std::vector<std::string> told;
    // None may be.
    std::vector<std::string> not_told;
  };
  const Row rows[] = {
      {"libquro-no-such-curl.so.4", {"libquro-no-such-curl.so.4"}, {"缺少函数"}},
      // It has curl_easy_init and curl_global_init and nothing else.
      {QURO_CURL_STAND_IN,
       {QURO_CURL_STAND_IN, "缺少函数", "curl_easy_setopt", "curl_easy_perform", "curl_slist_append",
        "curl_share_cleanup"},
       {"curl_easy_init", "curl_global_init"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const curl::Loaded loaded = curl::open(row.name);
    ASSERT_FALSE(loaded);
    const std::string& message = loaded.error();
    EXPECT_TRUE(message.starts_with("无法加载网络库 libcurl：")) << message;
    for (const std::string& part : row.told) EXPECT_NE(message.find(part), std::string::npos) << part;
    for (const std::string& part : row.not_told) EXPECT_EQ(message.find(part), std::string::npos) << part;

    auto easy = curl::Easy::create(loaded);
    ASSERT_FALSE(easy);
    EXPECT_EQ(easy.error(), message);

    // Every exchange of an agent over it fails with that message, and
    // again the same way: nothing is half made by the first.
    auto agent = control::HttpAgent::create(control::HttpAgent::Settings{}, loaded);
    control::HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:9/never";
    request.body = "{}";
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto answer = agent->send(request);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), message);
    }
  }
}

}  // namespace
