// Setting up and reading back the local test service's catalog, quick-class,
// enrolment, study, menu and literacy areas from a test, over their
// "/_test/..." routes. See tools/test-service/catalog.h and its neighbours
// for what each call does on the service.
//
// Calls use their own HTTP agent, never a client's. A control call that
// fails throws std::runtime_error (test code only: gtest reports it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "testkit/control_call.h"

namespace quro_test {

class CatalogControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit CatalogControl(std::string base_url);

  // The user `subject` as v1/account will answer it: {"displayName",
  // "memberships": [{"tenantId","role"}], "invitations": [...]}.
  void set_user(std::string_view subject, const nlohmann::json& user);
  nlohmann::ordered_json user(std::string_view subject);
  // Makes `subject` a member of `tenant` only, in `role`.
  void join(std::string_view subject, std::string_view tenant, std::string_view role = "teacher");
  // A tenant's courses and lessons (any JSON items) served `page_size` a page.
  void set_tenant(std::string_view tenant, const nlohmann::json& courses, const nlohmann::json& lessons,
                  std::size_t page_size = 50);

  nlohmann::ordered_json quick_class(std::string_view code);
  void change_quick_class(std::string_view code, const nlohmann::json& change);
  // The "expiresAt" text of the next guest answers; none: two hours ahead.
  void script_guest_expiry(std::optional<std::string> expires_at);

  void set_members(std::string_view tenant, std::string_view course, const nlohmann::json& rows,
                   std::size_t page_size = 50);
  nlohmann::ordered_json members(std::string_view tenant, std::string_view course);

  void set_roster(std::string_view tenant, const nlohmann::json& roster);
  void set_profile(std::string_view tenant, std::string_view student, const nlohmann::json& profile);

  // A menu document for the tenant, for one client kind or (none) for all.
  void set_menu(std::string_view tenant, std::optional<std::string> client, const nlohmann::json& document);
  // A menu document for the tenant's members of `role`, served once their
  // next `after_reads` reads have passed.
  void switch_menu(std::string_view tenant, std::string_view role, std::uint64_t after_reads,
                   const nlohmann::json& document);

  // {"tests": [...]} of the tenant, as the literacy area holds them.
  nlohmann::ordered_json literacy(std::string_view tenant);

 private:
  nlohmann::ordered_json call(std::string_view method, const std::string& path, const nlohmann::json* body);

  ControlCall control_;
};

}  // namespace quro_test
