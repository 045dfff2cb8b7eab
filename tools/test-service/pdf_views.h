// Shared PDF views of class sessions, as the service keeps them for the
// shared PDF view check: a prepared class session ("room") of a tenant with
// one PDF material instance in it, the session's join, and the view's lease.
//
//   POST v1/tenants/{t}/sessions/{room}/join  {"deviceId","takeOver",
//        "capabilities"}  200 {"participant":{"id","version"},"connection":
//        {"id","leaseTerm"}}: the user's participant (made on the first
//        join) and a new connection with the room's next lease term; 404
//        for a room nobody prepared
//   GET  asset-api/v1/tenants/{t}/classrooms/{room}/materials/{i}/view
//        the view {"instanceId","assetVersionId","classSessionId","revision",
//        "controlEpoch","sequence","anchor","controller"?}; joined users only
//   POST .../view/control  {"expectedControlEpoch","ownerParticipantId"?,
//        "connectionId","leaseTerm"}  the tenant's teachers only (403); the
//        epoch must be the view's (409); the next epoch, sequence "0", and
//        the owner's current connection as controller for 30 s, or nobody
//   POST .../view  {"controlEpoch","sequence","anchor","connectionId",
//        "leaseTerm"}  the controller's current connection, in the lease and
//        epoch (409 "阅读控制权已失效"); an anchor in range on one of the
//        PDF's pages (422); a higher sequence (409), except that the very
//        step the view holds is answered with the view unchanged
//   POST .../view/renew  {"controlEpoch","expectedViewRevision",
//        "connectionId","leaseTerm"}  the controller again; 30 s from now
// Every accepted write raises the view's revision. Counters are decimal
// texts. A "connectionId" and "leaseTerm" that are not the user's current
// connection are refused (409).
//
// Test control (open, never logged or faulted):
//   POST /_test/pdf-views  {"tenant","room","instance","assetVersionId"?,
//        "pages"?: [page ids]}  prepares the room and its PDF view
//        (two pages when none are given); 200 {"pages"}
#pragma once

namespace quro_test_service {

class Routes;

void add_pdf_view_routes(Routes& routes);

}  // namespace quro_test_service
