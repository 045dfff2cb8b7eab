// Paged lists against the local service: following cursors, how each page
// request is built, and the guards against services that loop or never end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/client.h"
#include "kit/json.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

using nlohmann::json;
using quro_core::Result;
using quro_core::control::Client;
using quro_test::message_of;

// An item with one required member, as the service's list items have.
struct Item {
  std::string id;
  // A missing or non-text id makes this return the error, and one such item fails the whole list:
  // the two bad item rows below expect kBadFormat and none of the good items.
  static Result<Item> from_json(const json& value) {
    Item item;
    QURO_TRY(item.id, quro_core::kit::get_string(value, "id"));
    return item;
  }
};

// Expected when a page hands out a cursor that was already followed in the same listing, be it the
// latest one or an earlier one.
constexpr const char* kRepeated = "服务返回了重复分页";
// Expected when the hundredth page still names a next cursor.
constexpr const char* kTooLong = "列表超过当前加载上限，请按课程查看";

// Builds one scripted page. Without `next` the nextCursor key is left out, while an empty text is
// still written, so page({"a"}, "") promises another page and page({"a"}) does not.
json page(std::vector<std::string> ids, std::optional<std::string> next = std::nullopt) {
  json items = json::array();
  for (std::string& id : ids) items.push_back(json{{"id", std::move(id)}});
  json made{{"items", std::move(items)}};
  if (next) made["nextCursor"] = *next;
  return made;
}

// `first` answers the request that has no cursor, and `by_cursor` maps a cursor's text to its
// page. A cursor absent from the map, such as "gone" below, makes the service answer with an
// error.
json pages(json first, json by_cursor = json::object()) {
  return json{{"first", std::move(first)}, {"byCursor", std::move(by_cursor)}};
}

std::string joined(const std::vector<Item>& items) {
  std::string text;
  for (const Item& item : items) text += (text.empty() ? "" : ",") + item.id;
  return text;
}

class PagedList : public quro_test::ServiceFixture {};

TEST_F(PagedList, FollowsCursorsAndBuildsEachPageAfresh) {
  struct Case {
    const char* name;
    json script;
    std::string path;
    // The client reports either all items or one message, so a single text can hold both outcomes.
    std::string result;                 // ids joined by "," or the message
    std::vector<std::string> targets;   // every page request, in order
  };
  // The client is given the path without a leading slash, and the service logs the target with
  // one.
  const std::string list = "/v1/lists/L";
  const Case cases[] = {
      {"one page", pages(page({"a", "b"})), "v1/lists/L", "a,b", {list}},
      {"one page with a null cursor", pages(json{{"items", json::array({json{{"id", "a"}}})}, {"nextCursor", nullptr}}),
       "v1/lists/L", "a", {list}},
      {"empty list", pages(page({})), "v1/lists/L", "", {list}},
      {"cursor after ?", pages(page({"a"}, "c1"), {{"c1", page({"b"}, "c2")}, {"c2", page({"c"})}}), "v1/lists/L",
       "a,b,c", {list, list + "?cursor=c1", list + "?cursor=c2"}},
      {"cursor after &", pages(page({"a"}, "c1"), {{"c1", page({"b"})}}), "v1/lists/L?course=7&x=%20",
       "a,b", {list + "?course=7&x=%20", list + "?course=7&x=%20&cursor=c1"}},
      {"cursor escaped as a form value", pages(page({"a"}, "a b&c=d/é*-._~+"), {{"a b&c=d/é*-._~+", page({"b"})}}),
       "v1/lists/L", "a,b", {list, list + "?cursor=a+b%26c%3Dd%2F%C3%A9*-._%7E%2B"}},
      {"cursor holding ..", pages(page({"a"}, "../../x"), {{"../../x", page({"b"}, "..")}, {"..", page({"c"})}}),
       "v1/lists/L", "a,b,c", {list, list + "?cursor=..%2F..%2Fx", list + "?cursor=.."}},
      {"page without items followed", pages(page({}, "c1"), {{"c1", page({"b"})}}), "v1/lists/L", "b",
       {list, list + "?cursor=c1"}},
      {"empty cursor followed once", pages(page({"a"}, ""), {{"", page({"b"})}}), "v1/lists/L", "a,b",
       {list, list + "?cursor="}},
      {"second empty cursor", pages(page({"a"}, ""), {{"", page({"b"}, "")}}), "v1/lists/L", kRepeated,
       {list, list + "?cursor="}},
      {"cursors A, B, A", pages(page({"1"}, "A"), {{"A", page({"2"}, "B")}, {"B", page({"3"}, "A")}}),
       "v1/lists/L", kRepeated, {list, list + "?cursor=A", list + "?cursor=B"}},
      {"cursor repeating itself", pages(page({"1"}, "A"), {{"A", page({"2"}, "A")}}), "v1/lists/L", kRepeated,
       {list, list + "?cursor=A"}},
      {"bad item on the first page", pages(json{{"items", json::array({json{{"id", "a"}}, json{{"name", "x"}}})}}),
       "v1/lists/L", quro_test::kBadFormat, {list}},
      {"bad item on a later page",
       pages(page({"a"}, "c1"), {{"c1", json{{"items", json::array({json{{"id", 2}}})}}}}), "v1/lists/L",
       quro_test::kBadFormat, {list, list + "?cursor=c1"}},
      {"no items", pages(json{{"nextCursor", nullptr}}), "v1/lists/L", quro_test::kBadFormat, {list}},
      {"items not an array", pages(json{{"items", json::object()}}), "v1/lists/L", quro_test::kBadFormat, {list}},
      {"cursor not text", pages(json{{"items", json::array()}, {"nextCursor", 5}}), "v1/lists/L", quro_test::kBadFormat, {list}},
      {"page not an object", pages(json::array()), "v1/lists/L", quro_test::kBadFormat, {list}},
      {"failure on page 5 drops pages 1 to 4",
       pages(page({"1"}, "c2"), {{"c2", page({"2"}, "c3")}, {"c3", page({"3"}, "c4")}, {"c4", page({"4"}, "gone")}}),
       "v1/lists/L", "分页游标无效",
       {list, list + "?cursor=c2", list + "?cursor=c3", list + "?cursor=c4", list + "?cursor=gone"}},
      {"unknown list", pages(page({})), "v1/lists/other", "列表不存在", {"/v1/lists/other"}},
      {"path outside the API", pages(page({})), "v2/lists/L", "请求路径无效", {}},
      {"path climbing out", pages(page({})), "v1/lists/../../healthz", "请求路径无效", {}},
      {"another origin", pages(page({})), "https://elsewhere.example/v1/lists/L", "列表来源无效", {}},
      {"scheme-relative", pages(page({})), "//elsewhere.example/v1/lists/L", "列表来源无效", {}},
      {"no address at all", pages(page({})), "http://exa mple/", "列表地址无效", {}},
  };
  // One client serves all rows, so a listing must not be disturbed by cursors that an earlier row
  // followed: "c1" returns in several rows and is no repeat there.
  Client client = signed_in();
  const std::string bearer = "Bearer " + client.access().value_or("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier rows logged, so that the targets below belong to this listing alone.
    control().clear_requests();
    // The script is always for list L. The "unknown list" row therefore asks for a list that has
    // no script.
    control().script_list("L", c.script);
    auto items = client.list<Item>(c.path);
    EXPECT_EQ(items ? joined(*items) : items.error(), c.result);
    std::vector<std::string> targets;
    for (const quro_test::LoggedRequest& request : control().requests()) {
      targets.push_back(request.target);
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.authorization, bearer);
      // Reading pages must not reserve an idempotency key, neither in the header nor in the
      // client's store, which is checked after the loop.
      EXPECT_EQ(request.idempotency_key, std::nullopt);
    }
    // Comparing whole vectors checks number and order together. For the rows with no targets it
    // shows that the path was turned down before anything was sent.
    EXPECT_EQ(targets, c.targets);
  }
  // The fallback of 99 keeps a failed read of the store from passing as zero keys.
  EXPECT_EQ(client.pending_keys().value_or(99), 0u);
}

TEST_F(PagedList, StopsAfterOneHundredPages) {
  struct Case {
    json pages;  // null: endless
    std::string result;
    std::size_t requests;
  };
  // The limit is on pages read, not on a cursor being present earlier: page 100 without a next
  // cursor completes the list, while with 101 pages the client gives up after request 100 and
  // never asks for the last one.
  const Case cases[] = {
      {99, "99 items", 99},
      {100, "100 items", 100},
      {101, kTooLong, 100},
      {nullptr, kTooLong, 100},
  };
  Client client = signed_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages.dump());
    control().clear_requests();
    // With one item per page the number of items equals the number of pages, so "99 items" also
    // states how many pages were joined.
    control().script_list("L", json{{"generated", {{"pages", c.pages}, {"itemsPerPage", 1}}}});
    auto items = client.list<Item>("v1/lists/L");
    EXPECT_EQ(items ? std::to_string(items->size()) + " items" : items.error(), c.result);
    if (items) {
      EXPECT_EQ(items->front().id, "item-0-0");
      // Pages count from 0 in the ids, so a list of 100 items ends with item-99-0. Checking both
      // ends shows that the pages were appended in order.
      EXPECT_EQ(items->back().id, "item-" + std::to_string(items->size() - 1) + "-0");
    }
    const auto requests = control().requests();
    EXPECT_EQ(requests.size(), c.requests);
    // The first request carries no cursor and the second asks for p1, so request 100 asks for p99.
    EXPECT_EQ(requests.back().target, "/v1/lists/L?cursor=p" + std::to_string(c.requests - 1));
  }
}

TEST_F(PagedList, NeedsASession) {
  control().script_list("L", pages(page({"a"})));
  // This client was never given a session. It must refuse by itself, which the empty request log
  // on the next line confirms.
  EXPECT_EQ(message_of(client().list<Item>("v1/lists/L")), "请先登录");
  EXPECT_TRUE(control().requests().empty());
  // Any record type reads the same pages, the plain JSON value included.
  auto values = signed_in().list<json>("v1/lists/L");
  ASSERT_TRUE(values.has_value());
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ(values->front(), (json{{"id", "a"}}));
}

}  // namespace
