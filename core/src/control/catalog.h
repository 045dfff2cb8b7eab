// The signed-in user's catalog: the account and, for one tenant chosen among
// its memberships, every course and every lesson of that tenant, loaded
// together by `Client::catalog` (declared in control/client.h).
//
// The load, one request after another (at most 201):
//   1. GET "v1/account", read as an `Account`; its failure is returned;
//   2. the tenant: the first membership whose "tenantId" equals the wanted
//      tenant byte for byte, else the first membership; an account without
//      memberships gives a catalog without tenant and empty lists at once;
//   3. every page of "v1/tenants/{tenant}/courses", then of
//      "v1/tenants/{tenant}/lessons" (`Client::list`: cursors, at most 100
//      pages each).
// The tenant must be a hyphenated UUID ("机构编号无效" otherwise), so an id
// from the service can never reshape the request paths. The result is whole
// or a message: a failing list drops everything read before it. Nothing is
// sorted, filtered or merged: a record two pages deliver is held twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/account.h"
#include "control/course.h"

namespace quro_core::control {

struct Catalog {
  Account account;
  std::optional<std::string> tenant;  // none exactly when there is no membership
  std::vector<Course> courses;        // in the order the pages delivered them
  std::vector<Lesson> lessons;

  friend bool operator==(const Catalog&, const Catalog&) = default;
};

}  // namespace quro_core::control
