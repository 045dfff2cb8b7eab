// What the media session tests share: a headless window, the fake transport
// maker, and the environment without a test room or a screen capture named,
// plus the calls that reach the session. Each test makes its session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "fake_media_support.h"
#include "headless_support.h"
#include "scene/media/media_session.h"
#include "testkit/environment.h"

class SessionFixture : public ::testing::Test {
 protected:
  using MediaSession = scene::media::MediaSession;

  void SetUp() override {
    env_.unset("KELU_RTC_TEST_ROOM");
    env_.unset("KELU_MEDIA_SCREEN_CAPTURE");
    auto handle = desktop_testing::open_view(*app_, {320, 200}, [](auto&, auto&, auto&) { return toolkit::div(); });
    window_id_ = handle.id();
  }

  // A new session over the fake maker.
  void create_session() {
    session_ = app_->new_entity<MediaSession>([this](MediaSession::Context& cx) { return MediaSession::create(cx, maker_.maker()); });
  }

  template <class F>
  decltype(auto) with(F f) {
    return session_.update(*app_, [&](MediaSession& session, MediaSession::Context& cx) { return f(session, cx); });
  }
  const MediaSession& session() { return session_.read(*app_); }
  toolkit::Window& window() { return *app_->window(window_id_); }

  // Writes the transport's status and polls once.
  void status(nlohmann::json value) {
    maker_.last().status = std::move(value);
    with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
    app_->run_until_idle();
  }

  quro_test::ScopedEnvironment env_;
  desktop_testing::HeadlessApp app_;
  std::uint64_t window_id_ = 0;
  desktop_testing::FakeMaker maker_;
  toolkit::Entity<MediaSession> session_;
};
