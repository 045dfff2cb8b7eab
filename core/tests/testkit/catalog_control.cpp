#include "testkit/catalog_control.h"

namespace quro_test {

using nlohmann::json;
using nlohmann::ordered_json;

CatalogControl::CatalogControl(std::string base_url) : control_(std::move(base_url), "catalog control") {}

ordered_json CatalogControl::call(std::string_view method, const std::string& path, const json* body) {
  return control_(method, path, body);
}

void CatalogControl::set_user(std::string_view subject, const json& user) {
  call("PUT", "_test/catalog/users/" + std::string(subject), &user);
}

ordered_json CatalogControl::user(std::string_view subject) {
  return call("GET", "_test/catalog/users/" + std::string(subject), nullptr);
}

void CatalogControl::join(std::string_view subject, std::string_view tenant, std::string_view role) {
  set_user(subject, json{{"memberships", json::array({json{{"tenantId", tenant}, {"role", role}}})}});
}

void CatalogControl::set_tenant(std::string_view tenant, const json& courses, const json& lessons,
                                std::size_t page_size) {
  const json body{{"courses", courses}, {"lessons", lessons}, {"pageSize", page_size}};
  call("PUT", "_test/catalog/tenants/" + std::string(tenant), &body);
}

ordered_json CatalogControl::quick_class(std::string_view code) {
  return call("GET", "_test/quick-classes/" + std::string(code), nullptr);
}

void CatalogControl::change_quick_class(std::string_view code, const json& change) {
  call("PUT", "_test/quick-classes/" + std::string(code), &change);
}

void CatalogControl::script_guest_expiry(std::optional<std::string> expires_at) {
  const json body{{"expiresAt", expires_at ? json(*expires_at) : json(nullptr)}};
  call("PUT", "_test/quick-class-guests", &body);
}

void CatalogControl::set_members(std::string_view tenant, std::string_view course, const json& rows,
                                 std::size_t page_size) {
  const json body{{"members", rows}, {"pageSize", page_size}};
  call("PUT", "_test/enrollments/" + std::string(tenant) + "/" + std::string(course), &body);
}

ordered_json CatalogControl::members(std::string_view tenant, std::string_view course) {
  return call("GET", "_test/enrollments/" + std::string(tenant) + "/" + std::string(course), nullptr);
}

void CatalogControl::set_roster(std::string_view tenant, const json& roster) {
  call("PUT", "_test/study/" + std::string(tenant) + "/roster", &roster);
}

void CatalogControl::set_profile(std::string_view tenant, std::string_view student, const json& profile) {
  call("PUT", "_test/study/" + std::string(tenant) + "/students/" + std::string(student), &profile);
}

void CatalogControl::set_menu(std::string_view tenant, std::optional<std::string> client, const json& document) {
  json body{{"document", document}};
  if (client) body["client"] = *client;
  call("PUT", "_test/menus/" + std::string(tenant), &body);
}

void CatalogControl::switch_menu(std::string_view tenant, std::string_view role, std::uint64_t after_reads,
                                 const json& document) {
  const json body{{"role", role}, {"afterReads", after_reads}, {"document", document}};
  call("PUT", "_test/menus/" + std::string(tenant), &body);
}

ordered_json CatalogControl::literacy(std::string_view tenant) {
  return call("GET", "_test/literacy/" + std::string(tenant), nullptr);
}

}  // namespace quro_test
