/*
 * Serves accounts, paged course and lesson lists and invitation answers out of state.catalog,
 * which the control routes fill by replacing whole users or tenants. API handlers take State and
 * run inside service.locked; the two PUT handlers parse the body first and lock only to store the
 * result. The bearer token gives the subject, membership decides entry to a tenant, and the role
 * together with the rolls in state.enrollments decides what a list shows. Accepting an invitation
 * can change both: it adds a membership and, for an invitation into a course, calls enrol.
 */
#include "catalog.h"

#include <algorithm>
#include <set>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "enrollments.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kCatalogApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kCatalogControl{.faults = FaultPolicy::Exempt, .access = Access::Open};
// A cursor is this prefix and the index of the next page's first item, as in "after-50". list_page
// both writes and parses it.
constexpr std::string_view kCursorPrefix = "after-";

// The name of a user who never gave one, by the start of its subject (an
// e-mail account is named by its address when it is made, email.h).
std::string made_up_name(const std::string& subject) { return "用户 " + subject.substr(0, 8); }

// The invitation's course_id is not part of the answer, so the client cannot tell from the account
// that accepting will also enrol.
ordered_json catalog_user_json(const std::string& subject, const CatalogUser& user) {
  ordered_json memberships = ordered_json::array();
  for (const CatalogMembership& membership : user.memberships) {
    memberships.push_back(ordered_json{{"tenantId", membership.tenant_id}, {"role", membership.role}});
  }
  ordered_json invitations = ordered_json::array();
  for (const CatalogInvitation& invitation : user.invitations) {
    invitations.push_back(ordered_json{{"id", invitation.id},
                                       {"tenantId", invitation.tenant_id},
                                       {"title", invitation.title},
                                       {"inviterName", invitation.inviter_name},
                                       {"role", invitation.role},
                                       {"expiresAt", invitation.expires_at}});
  }
  return ordered_json{
      {"user", {{"id", subject}, {"displayName", user.display_name.value_or(made_up_name(subject))}}},
      {"memberships", std::move(memberships)},
      {"invitations", std::move(invitations)},
  };
}

Reply account(State& state, const httplib::Request& request) {
  const std::string subject = request_subject(state, request);
  // Looked up with find so that reading an account never adds a user; an unknown subject is
  // answered as an empty CatalogUser with a made-up name.
  auto found = state.catalog.users.find(subject);
  return json_reply(200, catalog_user_json(subject, found == state.catalog.users.end() ? CatalogUser{} : found->second));
}

enum class CatalogList { Courses, Lessons };

// Whether the course's roll lists `subject` as active.
bool on_roll(const State& state, const std::string& tenant, const std::string& course, const std::string& subject) {
  auto roll = state.enrollments.courses.find(tenant + "/" + course);
  if (roll == state.enrollments.courses.end()) return false;
  return std::ranges::any_of(roll->second.members, [&](const std::string& text) {
    // Parsing with exceptions off turns a broken row into a discarded value, which fails is_object
    // below and so counts as no enrolment.
    const json row = json::parse(text, nullptr, false);
    if (!row.is_object() || !row.contains("enrollment") || !row["enrollment"].is_object()) return false;
    const json& enrollment = row["enrollment"];
    return enrollment.value("userId", "") == subject && enrollment.value("status", "") == "active";
  });
}

std::string record_text(const std::string& text, const char* key) {
  const json record = json::parse(text, nullptr, false);
  return record.is_object() && record.contains(key) && record[key].is_string() ? record[key].get<std::string>() : "";
}

Reply tenant_list(State& state, const httplib::Request& request, CatalogList list) {
  const std::string tenant = request.matches[1];
  const std::string subject = request_subject(state, request);
  // This has to come before the tenants lookup below, whose operator[] creates a missing tenant. A
  // member of a tenant nobody set up thus gets an empty list, while an outsider's request leaves
  // the map as it was.
  if (auto refused = refuse_outsider(state.catalog, subject, tenant)) return *refused;
  const CatalogTenant& data = state.catalog.tenants[tenant];
  const std::vector<std::string>& items = list == CatalogList::Lessons ? data.lessons : data.courses;
  const std::optional<std::string> role = member_role(state.catalog, subject, tenant);
  if (role == "teacher" || role == "owner" || role == "admin") return list_page(items, data.page_size, request);
  // Anyone else sees what the rolls say: the courses they are on, and the
  // lessons of those; a lesson of a course the tenant does not hold is left
  // as a test scripted it.
  std::set<std::string> hidden;
  // Hidden ids come from the tenant's courses even when lessons are listed. If c1 is neither open
  // nor has the subject on its roll, c1 is hidden and a lesson with courseId "c1" is dropped; a
  // lesson naming c9, which the tenant does not hold, stays.
  for (const std::string& text : data.courses) {
    const std::string id = record_text(text, "id");
    if (!data.open_courses.contains(id) && !on_roll(state, tenant, id, subject)) hidden.insert(id);
  }
  std::vector<std::string> shown;
  for (const std::string& text : items) {
    const std::string course = record_text(text, list == CatalogList::Lessons ? "courseId" : "id");
    if (!hidden.contains(course)) shown.push_back(text);
  }
  // The cursor counts positions in this filtered list, so a roll that changes between two requests
  // shifts where the next page starts.
  return list_page(shown, data.page_size, request);
}

enum class InvitationAnswer { Accept, Decline };

Reply answer_invitation(State& state, const httplib::Request& request, InvitationAnswer answer) {
  const std::string tenant = request.matches[1];
  auto body = request_object(request);
  if (!body || !body->contains("id") || !(*body)["id"].is_string()) {
    return message_reply(400, "回复邀请需要 id");
  }
  const std::string id = (*body)["id"].get<std::string>();
  // operator[] stores an empty user for a subject not seen before; the search then finds no
  // invitation and the answer is 404.
  CatalogUser& user = state.catalog.users[request_subject(state, request)];
  auto invitation = std::ranges::find_if(user.invitations, [&](const CatalogInvitation& candidate) {
    // Both must match: an invitation id sent under another tenant's path is not found.
    return candidate.id == id && candidate.tenant_id == tenant;
  });
  if (invitation == user.invitations.end()) return message_reply(404, "邀请不存在或已处理");
  // The needed values are copied out first, because erasing invalidates the iterator.
  const CatalogMembership joined{invitation->tenant_id, invitation->role};
  const std::string course = invitation->course_id;
  // Removed for either answer, so an invitation can be answered once; running this again with the
  // same id ends in the 404 above.
  user.invitations.erase(invitation);
  if (answer == InvitationAnswer::Decline) return json_reply(200, ordered_json::object());
  const bool member = std::ranges::any_of(user.memberships, [&](const CatalogMembership& membership) {
    return membership.tenant_id == tenant;
  });
  // A user already in the tenant keeps the present role. A second membership would have no effect
  // on access, since member_role returns the first match.
  if (!member) user.memberships.push_back(joined);
  // An invitation into a course enrols: both sides then see each other.
  if (!course.empty()) enrol(state, tenant, course, request_subject(state, request), joined.role);
  return json_reply(200, ordered_json{{"tenantId", joined.tenant_id}, {"role", joined.role}});
}

// Control: a text member, or `fallback` when absent; none for another type.
std::optional<std::string> control_text(const json& object, const char* key, std::string fallback = {}) {
  // find also gives end() on a value that is not an object, so such a value yields the fallback
  // and the caller has to test is_object itself.
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (!found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// One malformed entry rejects the whole user. A missing tenantId is no error and reads as empty
// text; only a member of another type gives none.
std::optional<CatalogUser> read_catalog_user(const json& body) {
  CatalogUser user;
  if (auto name = body.find("displayName"); name != body.end()) {
    if (!name->is_string()) return std::nullopt;
    user.display_name = name->get<std::string>();
  }
  for (const json& membership : body.value("memberships", json::array())) {
    auto tenant = control_text(membership, "tenantId");
    auto role = control_text(membership, "role", "teacher");
    if (!membership.is_object() || !tenant || !role) return std::nullopt;
    user.memberships.push_back(CatalogMembership{*tenant, *role});
  }
  for (const json& invitation : body.value("invitations", json::array())) {
    if (!invitation.is_object()) return std::nullopt;
    CatalogInvitation read;
    auto id = control_text(invitation, "id");
    auto tenant = control_text(invitation, "tenantId");
    auto title = control_text(invitation, "title");
    auto inviter = control_text(invitation, "inviterName");
    auto role = control_text(invitation, "role", "student");
    auto expires = control_text(invitation, "expiresAt", "2099-01-01T00:00:00+08:00");
    if (!id || !tenant || !title || !inviter || !role || !expires) return std::nullopt;
    // The last field, course_id, stays empty, so accepting an invitation set through the control
    // route grants a membership but enrols into nothing.
    user.invitations.push_back(CatalogInvitation{*id, *tenant, *title, *inviter, *role, *expires, ""});
  }
  return user;
}

std::optional<json> catalog_control_body(const httplib::Request& request) {
  // An empty body means {}, so a PUT without a body resets the user or tenant to its defaults.
  if (request.body.empty()) return json::object();
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

Reply set_user(Service& service, const httplib::Request& request) {
  auto body = catalog_control_body(request);
  std::optional<CatalogUser> user;
  if (body) user = read_catalog_user(*body);
  if (!user) return message_reply(400, "a catalog user is {\"displayName\",\"memberships\",\"invitations\"}");
  // Replaces the stored user outright instead of merging: sending only displayName clears earlier
  // memberships and invitations. A refused body never gets here, so the old user survives it.
  service.locked([&](State& state) { state.catalog.users[request.matches[1]] = std::move(*user); });
  return empty_reply(204);
}

Reply set_tenant(Service& service, const httplib::Request& request) {
  auto body = catalog_control_body(request);
  if (!body) return message_reply(400, "a catalog tenant is {\"courses\",\"lessons\",\"pageSize\"}");
  CatalogTenant tenant;
  for (const char* key : {"courses", "lessons"}) {
    const json list = body->value(key, json::array());
    if (!list.is_array()) return message_reply(400, std::string("\"") + key + "\" is an array");
    std::vector<std::string>& items = std::string_view(key) == "courses" ? tenant.courses : tenant.lessons;
    // Each item is kept as compact text, which list_page later copies into the answer without
    // parsing it again.
    for (const json& item : list) items.push_back(item.dump());
  }
  // Scripted courses with a text id become open, which lets tenant_list show them to members who
  // are on no roll. The loop above has already refused a "courses" that is not an array.
  for (const json& course : body->value("courses", json::array())) {
    if (course.is_object() && course.contains("id") && course["id"].is_string()) tenant.open_courses.insert(course["id"].get<std::string>());
  }
  if (auto size = body->find("pageSize"); size != body->end()) {
    // Tested as a signed number first: -1 read straight into std::size_t would wrap round to an
    // enormous page size.
    if (!size->is_number_integer() || size->get<long>() < 1) return message_reply(400, "\"pageSize\" is at least 1");
    tenant.page_size = size->get<std::size_t>();
  }
  service.locked([&](State& state) { state.catalog.tenants[request.matches[1]] = std::move(tenant); });
  return empty_reply(204);
}

}  // namespace

std::string request_subject(const State& state, const httplib::Request& request) {
  std::optional<std::string> authorization;
  if (request.has_header("Authorization")) authorization = request.get_header_value("Authorization");
  // A missing header is passed on as an absent optional, not as empty text. When check_bearer
  // yields no subject, callers get an empty string.
  auto subject = check_bearer(state.identity, authorization);
  return subject ? *subject : std::string();
}

std::optional<ordered_json> request_object(const httplib::Request& request) {
  // Unlike catalog_control_body, an empty body is no object here, because empty text does not
  // parse as JSON.
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

std::optional<std::string> member_role(const CatalogState& catalog, std::string_view subject,
                                       std::string_view tenant) {
  // The map is keyed by std::string with the default comparison, so a string_view has to be
  // converted for the lookup.
  auto user = catalog.users.find(std::string(subject));
  if (user == catalog.users.end()) return std::nullopt;
  for (const CatalogMembership& membership : user->second.memberships) {
    if (membership.tenant_id == tenant) return membership.role;
  }
  return std::nullopt;
}

std::string user_display_name(const CatalogState& catalog, const std::string& subject) {
  auto user = catalog.users.find(subject);
  // Only an unset name is made up, the same rule catalog_user_json follows; a name set to empty
  // text is returned empty.
  if (user == catalog.users.end() || !user->second.display_name) return made_up_name(subject);
  return *user->second.display_name;
}

std::optional<Reply> refuse_outsider(const CatalogState& catalog, std::string_view subject, std::string_view tenant) {
  // A tenant that does not exist gets the same 403 as one the user is not in, since only the
  // user's memberships are consulted.
  if (member_role(catalog, subject, tenant)) return std::nullopt;
  return json_reply(403, ordered_json{{"code", "FORBIDDEN"}, {"message", "你不是该机构的成员"}});
}

// With 120 items and a page size of 50, the first call gives items 0 to 49 and "after-50", the
// next 50 to 99 and "after-100", and the last 100 to 119 with a null cursor.
Reply list_page(std::span<const std::string> items, std::size_t page_size, const httplib::Request& request) {
  std::size_t offset = 0;
  if (request.has_param("cursor")) {
    const std::string cursor = request.get_param_value("cursor");
    const std::string digits = cursor.starts_with(kCursorPrefix) ? cursor.substr(kCursorPrefix.size()) : "";
    // The order matters: stoul runs only once the text is known to be one to nine digits, so it
    // cannot throw. Index 0 is refused because the first page has no cursor, and an index at or
    // past the end is refused too, so a page reached by cursor has at least one item.
    if (digits.empty() || digits.size() > 9 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(digits) == 0 || std::stoul(digits) >= items.size()) {
      return message_reply(400, "分页游标无效");
    }
    offset = std::stoul(digits);
  }
  // A page size of 0 counts as 1, as otherwise end would equal offset and paging would never
  // advance. An empty list gives end 0, no items and a null cursor.
  const std::size_t end = std::min(items.size(), offset + std::max<std::size_t>(page_size, 1));
  std::string body = "{\"items\":[";
  for (std::size_t index = offset; index < end; ++index) {
    if (index > offset) body += ",";
    // Items go in byte for byte, so each must already be a complete JSON text; a broken one would
    // spoil the whole body.
    body += items[index];
  }
  body += "],\"nextCursor\":";
  body += end < items.size() ? "\"" + std::string(kCursorPrefix) + std::to_string(end) + "\"" : "null";
  body += "}";
  return Reply{.status = 200, .content_type = "application/json; charset=utf-8", .body = std::move(body), .headers = {}};
}

void add_catalog_routes(Routes& routes) {
  auto locked = [](auto handler) {
    // The handler is captured by copy because the returned function outlives this call. State is
    // reachable only during service.locked, so a handler must return a Reply that owns its data.
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  routes.add(Method::Get, "/v1/account", locked(account), kCatalogApi);
  // The handlers read the tenant as matches[1], so the id has to remain the first capture group in
  // these patterns.
  routes.add(Method::Get, "/v1/tenants/([^/]+)/courses",
             locked([](State& state, const httplib::Request& request) { return tenant_list(state, request, CatalogList::Courses); }),
             kCatalogApi);
  routes.add(Method::Get, "/v1/tenants/([^/]+)/lessons",
             locked([](State& state, const httplib::Request& request) { return tenant_list(state, request, CatalogList::Lessons); }),
             kCatalogApi);
  routes.add(Method::Post, "/v1/tenants/([^/]+)/invitations/accept",
             locked([](State& state, const httplib::Request& request) {
               return answer_invitation(state, request, InvitationAnswer::Accept);
             }),
             kCatalogApi);
  routes.add(Method::Post, "/v1/tenants/([^/]+)/invitations/decline",
             locked([](State& state, const httplib::Request& request) {
               return answer_invitation(state, request, InvitationAnswer::Decline);
             }),
             kCatalogApi);
  // Registered without the wrapper, because set_user and set_tenant take the Service and lock it
  // themselves.
  routes.add(Method::Put, "/_test/catalog/users/([^/]+)", set_user, kCatalogControl);
  routes.add(
      Method::Get, "/_test/catalog/users/([^/]+)",
      [](Service& service, const httplib::Request& request) {
        return service.locked([&](State& state) {
          const std::string subject = request.matches[1];
          // Looks the user up without creating it, so a test can read a subject nobody set up and
          // leave the catalog unchanged.
          auto found = state.catalog.users.find(subject);
          return json_reply(200, catalog_user_json(subject, found == state.catalog.users.end() ? CatalogUser{}
                                                                                            : found->second));
        });
      },
      kCatalogControl);
  routes.add(Method::Put, "/_test/catalog/tenants/([^/]+)", set_tenant, kCatalogControl);
}

}  // namespace quro_test_service
