// Sending queued literacy marks (control/literacy/queue.h) to the classroom
// service: one test at a time, created at the service and then given its
// marks in posts of at most 500.
//
//   Client::literacy_post(path, body)
//       a signed-in POST of its own, apart from the request pipeline: only
//       paths under "v1/tenants/" without "..", the service's origin, a
//       bearer token, no "Idempotency-Key", no retry. 2xx: the answer's JSON
//       ("服务返回的数据格式不正确" when it is none); 400, 403, 404, 422:
//       refused for good (the body unread); no answer: "网络请求未完成";
//       any other status: `decode`'s text.
//   Client::literacy_send(tenant, test, marks, progress)
//       without a test id, POST "v1/tenants/{t}/literacy/students/{s}/tests"
//       {"startedAt","shuffled","source":"app"} and take the answer's "id"
//       (a non-empty string, else "服务返回的数据格式不正确"); then POST
//       "v1/tenants/{t}/literacy/tests/{id}/marks" {"marks":[...]} for every
//       500 marks in order. The first failure or refusal ends it. `progress`
//       hears of the created test and of every post the service took, so
//       that the queue can continue the test on a retry. The tenant must be
//       a hyphenated UUID and the student and test ids go in as one
//       percent-encoded segment each ("请求路径无效" otherwise).
//
// `Queue::send(client, tenant)`: reads the tenant's entries once, lists its
// tests ("student", "startedAt") in the order of their first entries, and
// for each sends the marks not yet posted, continuing a test the service
// already created. A test the service took or refused leaves the queue, and
// its marks count as sent or refused only once that removal succeeded; a
// failure keeps the test queued, and its text becomes `Sent::error` (the
// last one wins) while the other tests are still tried. The requests run
// without the lock, so pushes go on during a send; marks pushed meanwhile
// wait for the next send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/literacy/queue.h"

namespace quro_core::control::literacy {

inline constexpr std::size_t kMarksPerPost = 500;

// What the service did with an upload.
enum class Verdict { Accepted, Refused };

// The answer of one `Client::literacy_post`: taken with its JSON answer, or
// refused for good (the answer then null).
struct Posted {
  Verdict verdict = Verdict::Accepted;
  nlohmann::json answer;
};

// One test to upload: its student, start, order, and the service's id when
// an earlier upload created it.
struct Test {
  std::string student;
  std::int64_t started_at = 0;
  bool shuffled = false;
  std::optional<std::string> id;
};

// Told how an upload advances.
class Progress {
 public:
  virtual ~Progress() = default;
  // The service created the test under `id`.
  virtual void created(std::string_view id) = 0;
  // The service took these marks of the test.
  virtual void posted(std::span<const Mark> marks) = 0;
};

}  // namespace quro_core::control::literacy
