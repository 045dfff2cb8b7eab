/*
 * Sends a tenant's queued marks to the service, one test after another, and lets go of those it
 * settled. Queue::send groups a snapshot of the file into tests and hands each to
 * Client::literacy_send, which creates the test if it has no id yet and posts its marks in chunks
 * through literacy_post. After each step QueueProgress writes the id or the posted flags back to
 * the file, so an interrupted test resumes there. The queue's lock is not held during the network
 * calls, so pushes may change the file meanwhile, and write-backs match entries by identity.
 */
#include "control/literacy/upload.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "control/client.h"
#include "control/path_segment.h"

namespace quro_core::control {
namespace literacy {
namespace {

using nlohmann::ordered_json;

ordered_json mark_json(const Mark& mark) {
  return ordered_json{{"seq", mark.seq},         {"hanzi", mark.hanzi},     {"correct", mark.correct},
                      {"ms", mark.ms},           {"attempt", mark.attempt}, {"flipped", mark.flipped},
                      {"at", mark.at}};
}

// Leaves the tenant out, so callers must compare it themselves or, like Queue::send, filter by it
// first.
bool same_test(const Pending& entry, const Pending& other) {
  return entry.student == other.student && entry.started_at == other.started_at;
}

// Writes what an upload achieved into the queued entries of its test, so a
// later send continues where this one stopped. A failed write only costs
// that: the retry then repeats the work, and the failure is reported.
class QueueProgress final : public Progress {
 public:
  // The "seq" values are fixed here, which is what later shuts out marks pushed during the upload.
  // Queue and entries are held by reference and must outlive this object.
  QueueProgress(Queue& queue, std::vector<Pending>& entries) : queue_(queue), entries_(entries) {
    for (const Pending& entry : entries_) seqs_.insert(entry.mark.seq);
  }

  void created(std::string_view id) override {
    for (Pending& entry : entries_) entry.test_id = std::string(id);
    // The file is read afresh under the locks and edited, not replaced by `entries_`, which would
    // wipe out other tests and newer marks.
    record(queue_.update([&](std::vector<Pending>& queued) {
      for (Pending& entry : queued) {
        if (sent_here(entry)) entry.test_id = std::string(id);
      }
      return true;
    }));
  }

  void posted(std::span<const Mark> marks) override {
    std::unordered_set<std::uint32_t> chunk;
    for (const Mark& mark : marks) chunk.insert(mark.seq);
    auto in_chunk = [&](const Pending& entry) { return chunk.contains(entry.mark.seq); };
    record(queue_.update([&](std::vector<Pending>& queued) {
      for (Pending& entry : queued) {
        if (sent_here(entry) && in_chunk(entry)) entry.posted = true;
      }
      return true;
    }));
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Only the entries this send took: a mark pushed meanwhile waits for the
  // next send and a test of its own there. The entries of one test share
  // tenant, student and start, so the mark's "seq" tells them apart.
  bool sent_here(const Pending& entry) const {
    // Needs at least one entry; Queue::send builds each group around an entry of its own, so no
    // group is empty.
    const Pending& first = entries_.front();
    return entry.tenant == first.tenant && same_test(entry, first) && seqs_.contains(entry.mark.seq);
  }
  void record(const Result<void>& outcome) {
    // A later success does not clear the text, so one failed write is still reported at the end.
    if (!outcome) error_ = outcome.error();
  }

  Queue& queue_;
  std::vector<Pending>& entries_;
  std::unordered_set<std::uint32_t> seqs_;
  std::optional<std::string> error_;
};

}  // namespace

Sent Queue::send(Client& client, std::string_view tenant) {
  Sent outcome;
  std::vector<Pending> entries;
  // Reading needs no file lock (the file changes by one rename), and a
  // broken lock does not keep queued marks from going out.
  (void)lock_->run(QueueLock::WhenBroken::Proceed, [&] {
    entries = read(path_);
    return true;
  });
  std::erase_if(entries, [&](const Pending& entry) { return entry.tenant != tenant; });

  // The pointers lead into `entries`, so that list must not grow or shrink from here on. Tests
  // keep the order in which their first mark was queued.
  std::vector<const Pending*> firsts;
  for (const Pending& entry : entries) {
    if (std::ranges::none_of(firsts, [&](const Pending* first) { return same_test(*first, entry); })) {
      firsts.push_back(&entry);
    }
  }
  std::vector<std::vector<Pending>> tests;
  for (const Pending* first : firsts) {
    std::vector<Pending>& test = tests.emplace_back();
    std::ranges::copy_if(entries, std::back_inserter(test),
                         [&](const Pending& entry) { return same_test(*first, entry); });
  }

  for (std::vector<Pending>& test_entries : tests) {
    Test test{test_entries.front().student, test_entries.front().started_at, test_entries.front().shuffled, {}};
    for (const Pending& entry : test_entries) {
      // Any entry may carry the id: a mark pushed after an upload broke off has none, while the
      // older marks of its test do, and it then joins that test.
      if (entry.test_id) {
        test.id = entry.test_id;
        break;
      }
    }
    std::vector<Mark> marks;
    for (const Pending& entry : test_entries) {
      // A posted flag counts only together with an id. If all marks are posted and only their
      // removal failed last time, the list is empty, literacy_send posts nothing and answers
      // Accepted, and the removal is tried again.
      if (!entry.posted || !test.id) marks.push_back(entry.mark);
    }
    QueueProgress progress(*this, test_entries);
    Result<Verdict> verdict = client.literacy_send(tenant, test, marks, &progress);
    if (progress.error()) outcome.error = progress.error();
    if (!verdict) {
      outcome.error = verdict.error();
      // One test's failure leaves its marks queued and does not hold up the tests after it.
      continue;
    }
    if (auto dropped = drop_sent(test_entries); !dropped) {
      outcome.error = dropped.error();
      continue;
    }
    (*verdict == Verdict::Accepted ? outcome.sent : outcome.refused) += test_entries.size();
  }
  // Counted from the file again, so it includes failed tests and marks pushed during the upload.
  outcome.waiting = waiting(tenant);
  return outcome;
}

}  // namespace literacy

Result<literacy::Verdict> Client::literacy_send(std::string_view tenant, const literacy::Test& test,
                                                std::span<const literacy::Mark> marks,
                                                literacy::Progress* progress) {
  constexpr std::string_view kBadPath = "请求路径无效";
  auto base = tenant_path(tenant, "literacy");
  if (!base) return fail(std::string(kBadPath));
  const std::optional<std::string> student = path_segment(test.student);
  if (!student) return fail(std::string(kBadPath));

  std::optional<std::string> id = test.id;
  if (!id) {
    const nlohmann::ordered_json body{{"startedAt", test.started_at}, {"shuffled", test.shuffled}, {"source", "app"}};
    QURO_TRY(literacy::Posted created, literacy_post(*base + "/students/" + *student + "/tests", body));
    if (created.verdict == literacy::Verdict::Refused) return literacy::Verdict::Refused;
    auto found = created.answer.is_object() ? created.answer.find("id") : created.answer.end();
    if (!created.answer.is_object() || found == created.answer.end() || !found->is_string()) {
      return fail(std::string(kBadAnswerFormat));
    }
    id = found->get<std::string>();
    // Only an id usable in a path is reported. A stored unusable one would make each retry skip
    // the creation and fail at the check below.
    if (progress != nullptr && path_segment(*id)) progress->created(*id);
  }
  // An id that is no path segment ("" among them) cannot name the test.
  const std::optional<std::string> test_segment = path_segment(*id);
  if (!test_segment) return fail(std::string(kBadAnswerFormat));

  const std::string marks_path = *base + "/tests/" + *test_segment + "/marks";
  // One mark more than kMarksPerPost makes two posts, the second with a single mark.
  for (std::size_t start = 0; start < marks.size(); start += literacy::kMarksPerPost) {
    const std::span<const literacy::Mark> chunk = marks.subspan(start, std::min(literacy::kMarksPerPost, marks.size() - start));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const literacy::Mark& mark : chunk) list.push_back(literacy::mark_json(mark));
    QURO_TRY(literacy::Posted posted, literacy_post(marks_path, nlohmann::ordered_json{{"marks", std::move(list)}}));
    // A refusal of a later chunk settles the whole test as refused, even though earlier chunks
    // were taken; the caller then drops all its marks.
    if (posted.verdict == literacy::Verdict::Refused) return literacy::Verdict::Refused;
    // Reported after each chunk, before the next goes out: if the third post fails, a retry starts
    // with the third chunk's marks.
    if (progress != nullptr) progress->posted(chunk);
  }
  return literacy::Verdict::Accepted;
}

Result<literacy::Posted> Client::literacy_post(std::string_view path, const nlohmann::ordered_json& body) {
  constexpr std::string_view kBadPath = "请求路径无效";
  // Tested on the raw text, because parsing would resolve ".." and could lead out of the tenant's
  // path while still on the same origin.
  if (!path.starts_with("v1/tenants/") || path.find("..") != std::string_view::npos) return fail(std::string(kBadPath));
  auto url = kit::parse(path, base());
  if (!url) return fail(std::string(kBadPath));
  // Stands before the token is fetched and attached, so the token is not sent to another origin
  // than the base.
  if (!kit::same_origin(*url, base())) return fail("请求来源无效");
  QURO_TRY(const std::string token, access());

  HttpRequest request;
  request.method = "POST";
  request.url = url->serialize();
  request.headers.emplace_back("Authorization", "Bearer " + token);
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // With the replace handler, bytes that are no UTF-8 go out as U+FFFD; nlohmann's default handler
  // would throw here and end the whole send.
  request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  auto answer = agent().send(request);
  if (!answer) return fail("网络请求未完成");
  const long status = answer->status;
  // These four mean a repeat of the same request would be turned down again, so the marks may
  // leave the queue. Other statuses go to decode, and a failure there keeps them queued for a
  // retry.
  if (status == 400 || status == 403 || status == 404 || status == 422) {
    return literacy::Posted{literacy::Verdict::Refused, nullptr};
  }
  QURO_TRY(nlohmann::json value, decode<nlohmann::json>(*answer));
  return literacy::Posted{literacy::Verdict::Accepted, std::move(value)};
}

}  // namespace quro_core::control
