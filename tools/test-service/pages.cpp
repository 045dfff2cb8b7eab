#include "pages.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply generated_page(const GeneratedPages& generated, long index) {
  ordered_json items = ordered_json::array();
  for (long item = 0; item < generated.items_per_page; ++item) {
    items.push_back(ordered_json{{"id", "item-" + std::to_string(index) + "-" + std::to_string(item)}});
  }
  ordered_json page{{"items", std::move(items)}};
  const bool last = generated.pages && index + 1 >= *generated.pages;
  page["nextCursor"] = last ? ordered_json(nullptr) : ordered_json("p" + std::to_string(index + 1));
  return json_reply(200, page);
}

// The index of a generated cursor "p{k}" with k >= 1, or none.
std::optional<long> generated_index(const std::string& cursor) {
  if (cursor.size() < 2 || cursor[0] != 'p' || cursor[1] == '0') return std::nullopt;
  long index = 0;
  for (std::size_t i = 1; i < cursor.size(); ++i) {
    if (cursor[i] < '0' || cursor[i] > '9' || index > 1'000'000) return std::nullopt;
    index = index * 10 + (cursor[i] - '0');
  }
  return index;
}

Reply page_reply(std::string text) {
  return Reply{.status = 200, .content_type = "application/json; charset=utf-8", .body = std::move(text), .headers = {}};
}

Reply answer_page(const PagesState& pages, const std::string& name, const httplib::Request& request) {
  auto list = pages.lists.find(name);
  if (list == pages.lists.end()) return message_reply(404, "列表不存在");
  const ListScript& script = list->second;
  const std::optional<std::string> cursor =
      request.has_param("cursor") ? std::optional(request.get_param_value("cursor")) : std::nullopt;
  if (script.generated) {
    if (!cursor) return generated_page(*script.generated, 0);
    auto index = generated_index(*cursor);
    if (!index || (script.generated->pages && *index >= *script.generated->pages)) {
      return message_reply(400, "分页游标无效");
    }
    return generated_page(*script.generated, *index);
  }
  if (!cursor) {
    if (!script.first) return message_reply(400, "分页游标无效");
    return page_reply(*script.first);
  }
  auto page = script.by_cursor.find(*cursor);
  if (page == script.by_cursor.end()) return message_reply(400, "分页游标无效");
  return page_reply(page->second);
}

}  // namespace

std::optional<ListScript> read_list_script(const nlohmann::json& script, std::string& problem) {
  ListScript read;
  if (!script.is_object()) {
    problem = "a list script is a JSON object";
    return std::nullopt;
  }
  if (auto generated = script.find("generated"); generated != script.end()) {
    if (!generated->is_object()) {
      problem = "\"generated\" is an object";
      return std::nullopt;
    }
    GeneratedPages pages;
    auto count = generated->find("pages");
    if (count != generated->end() && !count->is_null()) {
      if (!count->is_number_integer() || count->get<long>() < 1) {
        problem = "\"pages\" is a positive integer or null";
        return std::nullopt;
      }
      pages.pages = count->get<long>();
    }
    auto per_page = generated->find("itemsPerPage");
    if (per_page != generated->end()) {
      if (!per_page->is_number_integer() || per_page->get<long>() < 0 || per_page->get<long>() > 10'000) {
        problem = "\"itemsPerPage\" is an integer from 0 to 10000";
        return std::nullopt;
      }
      pages.items_per_page = per_page->get<long>();
    }
    read.generated = pages;
    return read;
  }
  if (auto first = script.find("first"); first != script.end()) read.first = compact(*first);
  if (auto by_cursor = script.find("byCursor"); by_cursor != script.end()) {
    if (!by_cursor->is_object()) {
      problem = "\"byCursor\" is an object";
      return std::nullopt;
    }
    for (const auto& [cursor, page] : by_cursor->items()) read.by_cursor[cursor] = compact(page);
  }
  return read;
}

void add_pages_routes(Routes& routes) {
  routes.add(
      Method::Get, "/v1/lists/([^/]+)",
      [](Service& service, const httplib::Request& request) {
        const std::string name = request.matches[1];
        return service.locked([&](State& state) { return answer_page(state.pages, name, request); });
      },
      RouteRules{.faults = FaultPolicy::Apply, .access = Access::Api});
}

}  // namespace quro_test_service
