// A shared material's load that the path lost goes again by itself, later
// each time; one the service refused waits for the participant.
#include <gtest/gtest.h>

#include <chrono>

#include "workspace/cloud_scene/load_retry.h"

namespace {

using namespace std::chrono_literals;
using quro_core::kit::Uuid;
using workspace::cloud_scene::LoadRetry;

const Uuid kPicture = *Uuid::parse("44518ce0-cd15-4f27-8f0a-c4c7d38fc903");
const Uuid kOther = *Uuid::parse("9f739fbf-80eb-4975-b5ab-90ddef280d50");
// A fixed point on the steady clock. Each call below is handed its time, so no test sleeps or
// depends on how fast it runs.
const quro_core::kit::MonotonicTime kOrigin = std::chrono::steady_clock::time_point{} + 100s;

TEST(LoadRetry, ALoadThePathLostIsDueAgainLaterEachTime) {
  std::map<Uuid, std::string> failures;
  std::map<Uuid, LoadRetry> retries;
  workspace::cloud_scene::load_failed(failures, retries, kPicture, "网络请求未完成，请刷新后核对结果", kOrigin);
  workspace::cloud_scene::load_failed(failures, retries, kOther, "无法连接课堂服务，请检查网络后重试", kOrigin);
  EXPECT_EQ(failures.size(), 2u) << "the failures show until the load goes again";

  // One millisecond short of the first wait: nothing may be cleared yet. The next call, at exactly
  // 2 s, shows that the due moment itself counts.
  workspace::cloud_scene::retry_due_loads(failures, retries, kOrigin + 1999ms);
  EXPECT_EQ(failures.size(), 2u);
  workspace::cloud_scene::retry_due_loads(failures, retries, kOrigin + 2s);
  EXPECT_TRUE(failures.empty()) << "both are chosen again after 2 s";

  // Failing again waits twice as long.
  workspace::cloud_scene::load_failed(failures, retries, kPicture, "网络请求未完成，请刷新后核对结果", kOrigin + 2s);
  // The second failure came at +2 s and waits 4 s, so it is due at +6 s. This holds only if the
  // count in `retries` outlives the clearing of `failures`; a count begun afresh would be due at
  // +4 s.
  workspace::cloud_scene::retry_due_loads(failures, retries, kOrigin + 5999ms);
  EXPECT_TRUE(failures.contains(kPicture));
  workspace::cloud_scene::retry_due_loads(failures, retries, kOrigin + 6s);
  EXPECT_FALSE(failures.contains(kPicture));
}

TEST(LoadRetry, TheDownloadsOwnLossesAreThePathsAndTheStoragesWordIsNot) {
  // The message text is all that `load_failed` gets to tell a lost path from a refusal, so these
  // strings must match the ones the loads report.
  const std::pair<const char*, bool> rows[] = {
      {"网络请求未完成，请刷新后核对结果", true},   // the grant asked, no answer
      {"无法连接课堂服务，请检查网络后重试", true},  // the grant not sent
      {"无法读取图片，请重新打开预览", true},        // the download got no answer
      {"图片读取中断", true},                        // the download broke under the body
      {"图片读取失败（HTTP 403）", false},           // the storage's word
      {"图片内容校验失败", false},
      {"素材不存在或已被删除", false},
  };
  for (const auto& [message, lost] : rows) {
    // Fresh maps for each row keep this a first failure, whose wait is 2 s.
    std::map<Uuid, std::string> failures;
    std::map<Uuid, LoadRetry> retries;
    workspace::cloud_scene::load_failed(failures, retries, kPicture, message, kOrigin);
    workspace::cloud_scene::retry_due_loads(failures, retries, kOrigin + 2s);
    EXPECT_EQ(!failures.contains(kPicture), lost) << message;
  }
}

TEST(LoadRetry, ALoadTheServiceRefusedWaitsForTheParticipant) {
  std::map<Uuid, std::string> failures;
  std::map<Uuid, LoadRetry> retries;
  workspace::cloud_scene::load_failed(failures, retries, kPicture, "网络请求未完成，请刷新后核对结果", kOrigin);
  workspace::cloud_scene::load_failed(failures, retries, kPicture, "素材不存在或已被删除", kOrigin + 2s);
  EXPECT_FALSE(retries.contains(kPicture)) << "a refusal forgets the path's failures";
  // An hour is far past the longest wait of 30 s, so a retry still scheduled would have cleared
  // the entry.
  workspace::cloud_scene::retry_due_loads(failures, retries, kOrigin + 1h);
  EXPECT_EQ(failures.at(kPicture), "素材不存在或已被删除");
}

TEST(LoadRetry, WaitsDoubleToHalfAMinute) {
  // Pairs of failures in a row and the wait after them. The fifth would double to 32 s and is held
  // at 30 s; the twelfth shows the limit stays.
  const std::pair<std::uint32_t, std::chrono::milliseconds> waits[] = {
      {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 30s}, {12, 30s}};
  for (const auto& [failures, wait] : waits) {
    EXPECT_EQ(workspace::cloud_scene::load_retry_wait(failures), wait) << failures;
  }
}

}  // namespace
