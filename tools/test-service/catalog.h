// The catalog area: the signed-in user's account with memberships and
// pending invitations, a tenant's courses and lessons as paged lists, and
// answering invitations. API routes (bearer token, writes an idempotency
// key; see server.h); "{t}" is a tenant id.
//
//   GET  v1/account  {"user":{"id","displayName"},"memberships":[{"tenantId",
//        "role"}],"invitations":[{"id","tenantId","title","inviterName",
//        "role","expiresAt"}]}; a user nobody set up has no membership
//   GET  v1/tenants/{t}/courses, v1/tenants/{t}/lessons
//        {"items":[...],"nextCursor": text or null}, `pageSize` items a page
//        in the order the test set them; the query "cursor" names the next
//        page (an unknown cursor: 400); members of the tenant only (403
//        {"code":"FORBIDDEN"} for others). Teachers, owners and admins see
//        every course; other members the courses a test scripted and those
//        whose roll lists them as active, and the lessons of those alone
//   POST v1/tenants/{t}/invitations/accept  {"id"}: the user's invitation
//        with that id into the tenant becomes a membership; 200 {"tenantId",
//        "role"}; 404 for an invitation the user does not hold there
//   POST v1/tenants/{t}/invitations/decline {"id"}: the invitation goes;
//        200 {}; 404 as above
//
// Test control (open, never logged or faulted):
//   PUT  /_test/catalog/users/{subject}   {"displayName", "memberships",
//        "invitations"} (each optional; lists of objects as above); 204
//   GET  /_test/catalog/users/{subject}   the user as v1/account has it
//   PUT  /_test/catalog/tenants/{t}       {"courses": [any JSON], "lessons":
//        [any JSON], "pageSize": n (50)}; items are served as given (to
//        every member), so a test can hand out records the client must
//        refuse; 204
//
// The helpers below are shared by the areas that sit on the catalog's
// tenants and users (quick classes, enrolments, study, menus, literacy).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "reply.h"

namespace httplib {
struct Request;
}

namespace quro_test_service {

class Routes;
struct State;

struct CatalogMembership {
  std::string tenant_id;
  std::string role;
};

struct CatalogInvitation {
  std::string id;
  std::string tenant_id;
  std::string title;
  std::string inviter_name;
  std::string role;
  std::string expires_at;
  std::string course_id;  // the course it enrols into; empty for none
};

struct CatalogUser {
  std::optional<std::string> display_name;  // a made-up name when none
  std::vector<CatalogMembership> memberships;
  std::vector<CatalogInvitation> invitations;
};

struct CatalogTenant {
  std::vector<std::string> courses;  // compact JSON texts, served as they are
  std::vector<std::string> lessons;
  std::size_t page_size = 50;
  // The ids of the courses a test scripted: served to every member, as
  // given. Any other course a student sees only while its roll lists them
  // as active (enrollments.h); so are its lessons.
  std::set<std::string> open_courses;
};

struct CatalogState {
  std::map<std::string, CatalogUser> users;      // by subject
  std::map<std::string, CatalogTenant> tenants;  // by tenant id
};

// The subject of the request's bearer token (the dispatcher has checked
// it); empty when there is none.
std::string request_subject(const State& state, const httplib::Request& request);

// The request body as a JSON object, or none.
std::optional<nlohmann::ordered_json> request_object(const httplib::Request& request);

// The user's role in the tenant, or none when the user is no member.
std::optional<std::string> member_role(const CatalogState& catalog, std::string_view subject,
                                       std::string_view tenant);

// The name the service shows for a user.
std::string user_display_name(const CatalogState& catalog, const std::string& subject);

// The 403 the service gives a user outside the tenant, or none for a member.
std::optional<Reply> refuse_outsider(const CatalogState& catalog, std::string_view subject, std::string_view tenant);

// One page of `items` (compact JSON texts) as {"items","nextCursor"}: the
// first page without the query "cursor", later pages by the cursor the
// page before named; 400 for a cursor this list never gave.
Reply list_page(std::span<const std::string> items, std::size_t page_size, const httplib::Request& request);

void add_catalog_routes(Routes& routes);

}  // namespace quro_test_service
