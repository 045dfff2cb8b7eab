#include "state_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/files.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using Wall = std::chrono::system_clock;
using Steady = std::chrono::steady_clock;

constexpr int kFormat = 1;

std::int64_t wall_ms(Wall::time_point point) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count();
}

json texts(const std::vector<std::string>& items) { return json(items); }

std::vector<std::string> read_texts(const json& value) {
  std::vector<std::string> items;
  for (const json& item : value) items.push_back(item.get<std::string>());
  return items;
}

json user_json(const CatalogUser& user) {
  json memberships = json::array();
  for (const CatalogMembership& membership : user.memberships) {
    memberships.push_back({{"tenantId", membership.tenant_id}, {"role", membership.role}});
  }
  json invitations = json::array();
  for (const CatalogInvitation& invitation : user.invitations) {
    invitations.push_back({{"id", invitation.id},
                           {"tenantId", invitation.tenant_id},
                           {"title", invitation.title},
                           {"inviterName", invitation.inviter_name},
                           {"role", invitation.role},
                           {"expiresAt", invitation.expires_at},
                           {"courseId", invitation.course_id}});
  }
  return {{"displayName", user.display_name ? json(*user.display_name) : json(nullptr)},
          {"memberships", std::move(memberships)},
          {"invitations", std::move(invitations)}};
}

CatalogUser read_user(const json& value) {
  CatalogUser user;
  if (!value.at("displayName").is_null()) user.display_name = value.at("displayName").get<std::string>();
  for (const json& membership : value.at("memberships")) {
    user.memberships.push_back({membership.at("tenantId").get<std::string>(), membership.at("role").get<std::string>()});
  }
  for (const json& invitation : value.at("invitations")) {
    user.invitations.push_back(CatalogInvitation{
        .id = invitation.at("id").get<std::string>(),
        .tenant_id = invitation.at("tenantId").get<std::string>(),
        .title = invitation.at("title").get<std::string>(),
        .inviter_name = invitation.at("inviterName").get<std::string>(),
        .role = invitation.at("role").get<std::string>(),
        .expires_at = invitation.at("expiresAt").get<std::string>(),
        .course_id = invitation.at("courseId").get<std::string>(),
    });
  }
  return user;
}

// The parts of the state the file keeps, read whole before any is applied.
struct Saved {
  int port = 0;
  IdentityState identity;
  CatalogState catalog;
  EnrollmentsState enrollments;
};

Saved read_saved(const json& value, Wall::time_point wall, Steady::time_point steady) {
  if (value.at("format").get<int>() != kFormat) throw std::invalid_argument("an unknown format");
  Saved saved;
  saved.port = value.at("port").get<int>();
  const json& identity = value.at("identity");
  for (const json& grant : identity.at("accessTokens")) {
    // The time left is carried over; a token that ran out while the
    // service was down stays expired.
    const auto left = std::chrono::milliseconds(grant.at("expiresAt").get<std::int64_t>() - wall_ms(wall));
    saved.identity.access_tokens[grant.at("token").get<std::string>()] =
        AccessGrant{grant.at("subject").get<std::string>(), steady + left};
  }
  for (const json& grant : identity.at("refreshTokens")) {
    saved.identity.refresh_tokens[grant.at("token").get<std::string>()] =
        RefreshGrant{grant.at("subject").get<std::string>(), grant.at("clientId").get<std::string>(),
                     std::chrono::seconds(grant.at("renewedLifetime").get<std::int64_t>())};
  }
  for (const auto& [address, password] : identity.at("emailPasswords").items()) {
    saved.identity.email_passwords[address] = password.get<std::string>();
  }
  saved.identity.subjects = identity.at("subjects").get<std::uint64_t>();
  for (const auto& [subject, user] : value.at("catalog").at("users").items()) {
    saved.catalog.users[subject] = read_user(user);
  }
  for (const auto& [id, tenant] : value.at("catalog").at("tenants").items()) {
    CatalogTenant& kept = saved.catalog.tenants[id];
    kept.courses = read_texts(tenant.at("courses"));
    kept.lessons = read_texts(tenant.at("lessons"));
    kept.page_size = tenant.at("pageSize").get<std::size_t>();
  }
  for (const auto& [key, roll] : value.at("enrollments").items()) {
    saved.enrollments.courses[key] =
        CourseRoll{read_texts(roll.at("members")), roll.at("pageSize").get<std::size_t>()};
  }
  return saved;
}

}  // namespace

std::string saved_state(const State& state, int port, Wall::time_point wall, Steady::time_point steady) {
  json access = json::array();
  for (const auto& [token, grant] : state.identity.access_tokens) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(grant.expires_at - steady);
    access.push_back({{"token", token}, {"subject", grant.subject}, {"expiresAt", wall_ms(wall) + left.count()}});
  }
  json refresh = json::array();
  for (const auto& [token, grant] : state.identity.refresh_tokens) {
    refresh.push_back({{"token", token},
                       {"subject", grant.subject},
                       {"clientId", grant.client_id},
                       {"renewedLifetime", grant.renewed_lifetime.count()}});
  }
  json users = json::object();
  for (const auto& [subject, user] : state.catalog.users) users[subject] = user_json(user);
  json tenants = json::object();
  for (const auto& [id, tenant] : state.catalog.tenants) {
    tenants[id] = {{"courses", texts(tenant.courses)}, {"lessons", texts(tenant.lessons)}, {"pageSize", tenant.page_size}};
  }
  json rolls = json::object();
  for (const auto& [key, roll] : state.enrollments.courses) {
    rolls[key] = {{"members", texts(roll.members)}, {"pageSize", roll.page_size}};
  }
  const json file{
      {"format", kFormat},
      {"port", port},
      {"identity",
       {{"accessTokens", std::move(access)},
        {"refreshTokens", std::move(refresh)},
        {"emailPasswords", state.identity.email_passwords},
        {"subjects", state.identity.subjects}}},
      {"catalog", {{"users", std::move(users)}, {"tenants", std::move(tenants)}}},
      {"enrollments", std::move(rolls)},
  };
  return file.dump();
}

quro_core::Result<int> apply_saved_state(State& state, std::string_view text, Wall::time_point wall,
                                         Steady::time_point steady) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return quro_core::fail("the state file is not a JSON object");
  Saved saved;
  try {
    saved = read_saved(value, wall, steady);
  } catch (const std::exception& error) {
    return quro_core::fail(fmt::format("the state file does not hold a saved state ({})", error.what()));
  }
  // The saved records replace the seeded ones; the demo's fixed users and
  // everything the file does not keep stay as seeded.
  state.identity.access_tokens = std::move(saved.identity.access_tokens);
  state.identity.refresh_tokens = std::move(saved.identity.refresh_tokens);
  state.identity.email_passwords = std::move(saved.identity.email_passwords);
  state.identity.subjects = std::max(state.identity.subjects, saved.identity.subjects);
  state.catalog = std::move(saved.catalog);
  state.enrollments = std::move(saved.enrollments);
  // Menus are not kept: a studio made through the service, which the seed
  // gave none, gets its usual pages back.
  for (const auto& [id, tenant] : state.catalog.tenants) {
    const auto kept = state.menus.documents.lower_bound(id);
    if (kept == state.menus.documents.end() || !kept->first.starts_with(id)) set_studio_menus(state.menus, id);
  }
  return saved.port;
}

quro_core::Result<std::optional<std::string>> StateFile::read() const {
  auto text = quro_core::kit::read_regular_file(path_, kMaxStateFileBytes);
  if (!text) return quro_core::fail(fmt::format("cannot read the state file {}: {}", path_.string(), text.error()));
  return *text;
}

quro_core::Result<void> StateFile::write(std::uint64_t generation, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (generation <= written_) return quro_core::ok();
  auto saved = quro_core::kit::save_atomic(path_, text, quro_core::kit::kPrivateFileMode);
  if (!saved) return quro_core::fail(fmt::format("cannot save the state file {}: {}", path_.string(), saved.error()));
  written_ = generation;
  return quro_core::ok();
}

}  // namespace quro_test_service
