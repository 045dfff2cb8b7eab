/*
 * Stores literacy tests and their marks in the shared state and lists them again per tenant. A
 * test is created first, and the id in that answer is what later posts of marks must name. Both
 * writing handlers turn away outsiders to the tenant, then check the whole body before they touch
 * the state, so a refused request changes nothing. The listing shows the merged marks beside the
 * size of each accepted post.
 */
#include "literacy.h"

#include <algorithm>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "classroom_records.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

constexpr RouteRules kLiteracyApi{.faults = FaultPolicy::Apply, .access = Access::ApiWithoutKey};
constexpr RouteRules kLiteracyControl{.faults = FaultPolicy::Exempt, .access = Access::Open};
// The refusal text in post_marks spells this number out, so the two change together.
constexpr std::size_t kMaxMarksPerPost = 500;

// A missing key counts as a mismatch. Integers need their own branch because the parser types a
// non-negative number such as 5 as unsigned, which a plain comparison with number_integer would
// reject.
bool literacy_member_is(const ordered_json& object, const char* key, ordered_json::value_t type) {
  auto found = object.find(key);
  if (found == object.end()) return false;
  if (type == ordered_json::value_t::number_integer) return found->is_number_integer();
  return found->type() == type;
}

// The order matters: each member's presence and type is settled before it is read, since indexing
// a const object by an absent key is undefined.
bool valid_mark(const ordered_json& mark) {
  using Type = ordered_json::value_t;
  return mark.is_object() && literacy_member_is(mark, "seq", Type::number_integer) && mark["seq"].get<std::int64_t>() >= 1 &&
         literacy_member_is(mark, "hanzi", Type::string) && literacy_member_is(mark, "correct", Type::boolean) &&
         literacy_member_is(mark, "ms", Type::number_integer) && literacy_member_is(mark, "attempt", Type::number_integer) &&
         literacy_member_is(mark, "flipped", Type::boolean) && literacy_member_is(mark, "at", Type::number_integer);
}

Reply create_test(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), tenant)) return *refused;
  auto body = request_object(request);
  using Type = ordered_json::value_t;
  if (!body || !literacy_member_is(*body, "startedAt", Type::number_integer) ||
      !literacy_member_is(*body, "shuffled", Type::boolean) || !literacy_member_is(*body, "source", Type::string)) {
    return message_reply(422, "创建测试需要 startedAt、shuffled 和 source");
  }
  LiteracyTestRecord& test = state.literacy.tests.emplace_back();
  test.id = classroom_id();
  test.tenant = tenant;
  test.student = request.matches[2];
  test.started_at = (*body)["startedAt"].get<std::int64_t>();
  test.shuffled = (*body)["shuffled"].get<bool>();
  test.source = (*body)["source"].get<std::string>();
  return json_reply(201, ordered_json{{"id", test.id}, {"studentId", test.student}, {"startedAt", test.started_at}});
}

Reply post_marks(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), tenant)) return *refused;
  auto test = std::ranges::find_if(state.literacy.tests, [&](const LiteracyTestRecord& candidate) {
    // The id alone is not enough: a test of another tenant answers 404, just as an unknown id
    // does.
    return candidate.id == request.matches[2].str() && candidate.tenant == tenant;
  });
  if (test == state.literacy.tests.end()) return message_reply(404, "测试不存在");
  auto body = request_object(request);
  // Exactly 500 marks pass and 501 do not. An empty array passes too and is recorded as a post of
  // 0.
  if (!body || !body->contains("marks") || !(*body)["marks"].is_array() || (*body)["marks"].size() > kMaxMarksPerPost ||
      !std::ranges::all_of((*body)["marks"], valid_mark)) {
    return message_reply(422, "每次最多上传 500 个有效记录");
  }
  // Marks are keyed by seq, so a resent mark replaces the earlier one. After a post of seq 1 to 3,
  // a post of 3 and 4 answers stored 4, while posts reads 3, 2.
  for (const ordered_json& mark : (*body)["marks"]) test->marks[mark["seq"].get<std::int64_t>()] = mark.dump();
  test->posts.push_back((*body)["marks"].size());
  return json_reply(200, ordered_json{{"stored", test->marks.size()}});
}

Reply show_literacy(State& state, const httplib::Request& request) {
  ordered_json tests = ordered_json::array();
  for (const LiteracyTestRecord& test : state.literacy.tests) {
    if (test.tenant != request.matches[1].str()) continue;
    ordered_json marks = ordered_json::array();
    // Each mark is held as JSON text and parsed here, so it appears as an object and not as a
    // quoted string.
    for (const auto& [seq, mark] : test.marks) marks.push_back(ordered_json::parse(mark));
    tests.push_back(ordered_json{{"id", test.id},
                                 {"student", test.student},
                                 {"startedAt", test.started_at},
                                 {"shuffled", test.shuffled},
                                 {"source", test.source},
                                 {"marks", std::move(marks)},
                                 {"posts", test.posts}});
  }
  return json_reply(200, ordered_json{{"tests", std::move(tests)}});
}

}  // namespace

void add_literacy_routes(Routes& routes) {
  // Wraps a handler so that it gets the State only inside service.locked, for its whole run. The
  // handler pointer is captured by value because the returned lambda outlives this call.
  auto locked = [](Reply (*handler)(State&, const httplib::Request&)) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  // The handlers read these groups by position: the first is the tenant, the second the student or
  // the test id.
  routes.add(Method::Post, "/v1/tenants/([^/]+)/literacy/students/([^/]+)/tests", locked(create_test), kLiteracyApi);
  routes.add(Method::Post, "/v1/tenants/([^/]+)/literacy/tests/([^/]+)/marks", locked(post_marks), kLiteracyApi);
  routes.add(Method::Get, "/_test/literacy/([^/]+)", locked(show_literacy), kLiteracyControl);
}

}  // namespace quro_test_service
