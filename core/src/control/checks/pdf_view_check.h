// The shared PDF view check ("--pdf-view-smoke"): against a service that
// holds one shared PDF material in a class session, the development teacher
// and student join the session; the teacher hands the view's control to the
// student, who scrolls ahead of the service through a replica, commits, has
// an older confirmation arrive late, repeats a commit, renews the lease; the
// teacher takes control back and releases it, and the student reads the
// released view back.
//
// The view is reached through `Access`, a stand-in of the scene access that
// sends plain authorised service requests for one participant's connection:
// "asset-api/v1/tenants/{t}/classrooms/{room}/materials/{instance}/view"
// and its "/control" and "/renew", every POST body ending with the
// connection's "connectionId" and "leaseTerm".
//
// Reads KELU_CLASSROOM_URL, KELU_VIEW_TENANT, KELU_VIEW_ROOM and
// KELU_VIEW_INSTANCE. Prints "PDF_VIEW_SMOKE_OK: grant, optimistic scroll,
// commit, retry, renew, transfer, release, restore" on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/pdf_view/records.h"
#include "control/pdf_view/replica.h"
#include "kit/result.h"
#include "kit/uuid.h"

namespace quro_core::control::pdf_view_check {

struct Access {
  Client client;
  std::string tenant;
  std::string room;
  std::string connection_id;  // as the service sent it
  std::string lease_term;     // as the service sent it
  pdf_view::Holder holder;

  // Joins the session as the development user of `role` ("teacher" or
  // "student").
  static Result<Access> join(std::string_view address, std::string_view tenant, std::string_view room,
                             std::string_view role);

  // GET without a body; POST with it, "connectionId" and "leaseTerm" set.
  Result<pdf_view::State> req(const kit::Uuid& instance, std::string_view suffix,
                              std::optional<nlohmann::ordered_json> body) const;
  Result<pdf_view::State> pdf_view_control(const kit::Uuid& instance, std::uint64_t expected_control_epoch,
                                           const std::optional<kit::Uuid>& owner) const;
  Result<pdf_view::State> pdf_view_renew(const kit::Uuid& instance, std::uint64_t expected_revision,
                                         std::uint64_t control_epoch) const;
  Result<pdf_view::State> pdf_view_commit(const kit::Uuid& instance, const pdf_view::Step& proposal) const;
};

// Reads a join answer: "测试响应缺少字段", "响应编号无效" or "响应版本无效"
// for the first field that does not read.
Result<pdf_view::Holder> read_join(const nlohmann::ordered_json& answer, std::string& connection_id,
                                   std::string& lease_term);

// Success or the first failure text.
Result<void> smoke();

}  // namespace quro_core::control::pdf_view_check
