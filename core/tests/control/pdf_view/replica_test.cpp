/*
 * Checks a replica that decides which anchor a participant sees. It weighs the committed state,
 * which observe moves forward, against the lease holder's own proposed step and the previews
 * received ahead of their commit. Lease checks use the time passed to each call, while previews
 * age by the virtual clock, so a test can move either one alone. Anchors from the helper differ
 * only in zoom, so an expected zoom shows which source won.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "control/pdf_view/replica.h"
#include "kit/clock.h"

namespace pdf_view_replica_test {

namespace pdf_view = quro_core::control::pdf_view;
using pdf_view::Anchor;
using pdf_view::Holder;
using pdf_view::Replica;
using pdf_view::State;
using pdf_view::Step;
using quro_core::kit::Uuid;
using namespace std::chrono_literals;

// Sets only the last byte, so ids made from different numbers are distinct.
Uuid id(std::uint8_t last) {
  Uuid::Bytes bytes{};
  bytes[15] = last;
  return Uuid(bytes);
}

// The leader matches the controller that state() writes, in all four parts. The follower shares
// none of them.
const Holder kLeader{id(1), id(2), 3, 4};
const Holder kFollower{id(5), id(6), 1, 1};
// The lease of these states runs out at this instant (ms since 1970).
constexpr std::int64_t kExpiry = 1'740'823'230'000;  // 2025-03-01T10:00:30Z
// Ten seconds before the lease ends, so the leader still holds it.
constexpr std::int64_t kNow = kExpiry - 10'000;

// Does no range check, so tests can pass a zoom such as 9 to see it refused.
Anchor anchor(double zoom) { return Anchor{id(9), {0.5, 0.5}, {0.5, 0.5}, zoom}; }

// Controlled by the leader unless told otherwise. The three numbers are the revision, the control
// epoch and the sequence, in that order.
State state(std::uint64_t revision, std::uint64_t epoch, std::uint64_t sequence, double zoom = 1,
            bool controlled = true) {
  State value{id(10), id(11), id(12), revision, epoch, sequence, anchor(zoom), std::nullopt};
  if (controlled) {
    value.controller = pdf_view::Controller{kLeader.participant_id, kLeader.participant_version,
                                            kLeader.connection_id, kLeader.lease_term, "2025-03-01T10:00:30Z"};
  }
  return value;
}

// The replica keeps following this clock when a test advances it later, so the clock must outlive
// the replica. The tests declare the clock first for that reason.
Replica make(const State& first, const quro_core::kit::Clock& clock) {
  auto replica = Replica::create(first, clock);
  EXPECT_TRUE(replica) << replica.error();
  return std::move(*replica);
}

TEST(PdfViewReplica, WithoutAControllerEveryoneFollowsTheCommittedAnchor) {
  quro_core::kit::VirtualClock clock;
  Replica replica = make(state(1, 0, 0, 1, false), clock);
  EXPECT_EQ(replica.following(kNow), anchor(1));
  // Even the participant known as leader gets the committed anchor, because this state names no
  // controller.
  EXPECT_EQ(replica.displayed(kLeader, kNow), anchor(1));
  EXPECT_EQ(replica.propose(anchor(2), kLeader, kNow).error(), "PDF 阅读控制权已失效");
  EXPECT_FALSE(replica.pending(kLeader, kNow));
  // A preview is taken but not followed without a lease.
  EXPECT_TRUE(replica.receive_preview({0, 1, anchor(3)}));
  EXPECT_EQ(replica.following(kNow), anchor(1));
}

// Reading a state accepts any expiry text, so creation is where an unreadable one is stopped.
TEST(PdfViewReplica, CreateRefusesWhatItCouldNotHold) {
  quro_core::kit::VirtualClock clock;
  EXPECT_EQ(Replica::create(state(1, 0, 0, 9), clock).error(), "PDF 视野锚点超出范围");
  State bad_expiry = state(1, 0, 0);
  bad_expiry.controller->expires_at = "tomorrow";
  EXPECT_EQ(Replica::create(bad_expiry, clock).error(), "PDF 控制权到期时间无效");
}

TEST(PdfViewReplica, ObserveTable) {
  struct Row {
    const char* name;
    State next;
    const char* expected;  // "true", "false" or the refusal
  };
  // Its revision 1 is older than the held 3. The expected refusal shows that identity is checked
  // first; otherwise it would be passed over as merely old.
  State other_instance = state(1, 1, 5);
  other_instance.instance_id = id(99);
  State other_session = state(9, 1, 5);
  other_session.class_session_id = id(99);
  State other_asset = state(9, 1, 5);
  other_asset.asset_version_id = id(99);
  // Only the expiry differs, with the revision going from 3 to 4. Epoch and sequence may stay
  // equal while the revision rises.
  State renewed = state(4, 1, 5);
  renewed.controller->expires_at = "2025-03-01T10:01:00Z";
  State bad_expiry = state(9, 1, 5);
  bad_expiry.controller->expires_at = "later";
  // Every row meets a replica at revision 3, epoch 1, sequence 5. An older revision is ignored
  // without an error, but the same revision with other content is a conflict. Sequences compare
  // only within one epoch: (4, 2, 0) is taken although 0 is below 5, while (4, 1, 4) is a step
  // back.
  const Row rows[] = {
      {"the same state", state(3, 1, 5), "false"},
      {"same revision, other zoom", state(3, 1, 5, 1.5), "同一 PDF 视野版本内容冲突"},
      {"older revision", state(2, 0, 0, 4), "false"},
      {"older revision of another instance", other_instance, "PDF 视野属于另一个素材或课堂"},
      {"another class session", other_session, "PDF 视野属于另一个素材或课堂"},
      {"another asset version", other_asset, "PDF 视野属于另一个素材或课堂"},
      {"anchor out of range", state(9, 1, 6, 0.4), "PDF 视野锚点超出范围"},
      {"unreadable expiry", bad_expiry, "PDF 控制权到期时间无效"},
      {"revision up, epoch down", state(4, 0, 9), "PDF 视野版本倒退"},
      {"revision up, sequence down", state(4, 1, 4), "PDF 视野版本倒退"},
      {"lease renewed", renewed, "true"},
      {"next step", state(4, 1, 6), "true"},
      {"new epoch", state(4, 2, 0), "true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    quro_core::kit::VirtualClock clock;
    Replica replica = make(state(3, 1, 5), clock);
    const State before = replica.committed();
    const auto observed = replica.observe(row.next);
    const std::string got = observed ? (*observed ? "true" : "false") : observed.error();
    EXPECT_EQ(got, row.expected);
    // Only "true" replaces the committed state. Ignored and refused states must leave it exactly
    // as it was.
    EXPECT_EQ(replica.committed(), got == "true" ? row.next : before);
  }
}

TEST(PdfViewReplica, ProposalsStayPendingUntilCommitted) {
  quro_core::kit::VirtualClock clock;
  Replica replica = make(state(3, 1, 5), clock);
  // The first step is committed sequence 5 plus 1. The second counts on from the pending 6 and
  // replaces it as 7.
  EXPECT_EQ(*replica.propose(anchor(2), kLeader, kNow), (Step{1, 6, anchor(2)}));
  EXPECT_EQ(*replica.propose(anchor(3), kLeader, kNow), (Step{1, 7, anchor(3)}));
  EXPECT_EQ(replica.pending(kLeader, kNow)->sequence, 7u);
  EXPECT_FALSE(replica.pending(kFollower, kNow));
  EXPECT_EQ(replica.displayed(kLeader, kNow), anchor(3));
  EXPECT_EQ(replica.displayed(kFollower, kNow), anchor(1));
  // Out of range: refused, the pending step stays.
  EXPECT_EQ(replica.propose(anchor(8.0000001), kLeader, kNow).error(), "PDF 视野锚点超出范围");
  EXPECT_EQ(replica.pending(kLeader, kNow)->sequence, 7u);

  // Committing 6 does not reach the pending 7, so the newer local step stays.
  ASSERT_TRUE(*replica.observe(state(4, 1, 6, 2)));
  EXPECT_EQ(replica.pending(kLeader, kNow)->sequence, 7u);
  // Committing 8 passes the pending 7, which is dropped. The next proposal then counts from 8 and
  // gets 9.
  ASSERT_TRUE(*replica.observe(state(5, 1, 8, 3)));
  EXPECT_FALSE(replica.pending(kLeader, kNow));
  EXPECT_EQ(replica.propose(anchor(4), kLeader, kNow)->sequence, 9u);
  // A new epoch drops the pending step and restarts from its sequence.
  ASSERT_TRUE(*replica.observe(state(6, 2, 0)));
  EXPECT_FALSE(replica.pending(kLeader, kNow));
  EXPECT_EQ(*replica.propose(anchor(5), kLeader, kNow), (Step{2, 1, anchor(5)}));
}

TEST(PdfViewReplica, AnExpiredLeaseDropsThePendingStep) {
  quro_core::kit::VirtualClock clock;
  Replica replica = make(state(3, 1, 5), clock);
  ASSERT_TRUE(replica.propose(anchor(2), kLeader, kExpiry - 1));
  EXPECT_TRUE(replica.pending(kLeader, kExpiry - 1));
  // Expiring exactly now: not held.
  EXPECT_FALSE(replica.pending(kLeader, kExpiry));
  EXPECT_EQ(replica.displayed(kLeader, kExpiry), anchor(1));
  EXPECT_EQ(replica.propose(anchor(3), kLeader, kExpiry).error(), "PDF 阅读控制权已失效");
  // Asking again for a time before the expiry does not bring the step back: it was discarded, not
  // just hidden.
  EXPECT_FALSE(replica.pending(kLeader, kExpiry - 1));
}

TEST(PdfViewReplica, SequencesEndAt2Pow63Minus1) {
  quro_core::kit::VirtualClock clock;
  // Starts one below the limit, so exactly one more step fits.
  Replica replica = make(state(3, 1, pdf_view::kMaxCounter - 1), clock);
  EXPECT_EQ(replica.propose(anchor(2), kLeader, kNow)->sequence, pdf_view::kMaxCounter);
  EXPECT_EQ(replica.propose(anchor(3), kLeader, kNow).error(), "PDF 视野序号已达上限");
  // The refused proposal leaves the earlier step in place.
  EXPECT_EQ(replica.pending(kLeader, kNow)->anchor, anchor(2));
}

// Until its commit comes, however late the room's ordered way brings it,
// up to ten seconds: falling back to the older commit sooner would flick
// the follower back to the page before.
TEST(PdfViewReplica, PreviewsAreFollowedUntilTheirCommitForUpToTenSeconds) {
  quro_core::kit::VirtualClock clock;
  Replica replica = make(state(3, 1, 5), clock);
  EXPECT_FALSE(replica.receive_preview({1, 5, anchor(2)}));  // the committed sequence
  EXPECT_FALSE(replica.receive_preview({2, 6, anchor(2)}));  // another epoch
  EXPECT_FALSE(replica.receive_preview({1, 6, anchor(9)}));  // out of range
  EXPECT_TRUE(replica.receive_preview({1, 6, anchor(2)}));
  // A preview must be newer than the one already held, so the first one with sequence 6 wins over
  // a second with other content.
  EXPECT_FALSE(replica.receive_preview({1, 6, anchor(3)}));  // the held sequence
  EXPECT_TRUE(replica.receive_preview({1, 7, anchor(3)}));
  EXPECT_EQ(replica.following(kNow), anchor(3));
  // Only the preview ages here. The time passed in stays at kNow, so the lease does not run down.
  clock.advance(9900ms);
  EXPECT_EQ(replica.following(kNow), anchor(3));
  // The lease's end ends following at once.
  EXPECT_EQ(replica.following(kExpiry), anchor(1));
  // 9900 ms and 100 ms make the full ten seconds, at which the preview no longer counts.
  clock.advance(100ms);
  EXPECT_EQ(replica.following(kNow), anchor(1));

  // A fresh preview; the leader still shows its own pending move.
  EXPECT_TRUE(replica.receive_preview({1, 9, anchor(4)}));
  // The leader sees its own step even though a preview is held; the follower sees the preview.
  ASSERT_TRUE(replica.propose(anchor(5), kLeader, kNow));
  EXPECT_EQ(replica.displayed(kLeader, kNow), anchor(5));
  EXPECT_EQ(replica.displayed(kFollower, kNow), anchor(4));
  // A commit that reaches the preview's sequence drops it at once.
  ASSERT_TRUE(*replica.observe(state(4, 1, 9, 6)));
  EXPECT_EQ(replica.following(kNow), anchor(6));
}

}  // namespace pdf_view_replica_test
