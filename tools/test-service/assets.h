// The material area: a tenant's assets, their uploads into this service's
// own loopback storage, and lesson preparations, as the material service
// keeps them. API routes (bearer token; every POST an idempotency key, see
// server.h) under "/asset-api/v1/tenants/{t}/", members of the tenant only
// (403 otherwise); a write whose "expectedRevision" is not the current
// revision (as text) is refused with 409 {"message","code":"REVISION_CONFLICT"}.
//
//   GET  assets?courseId={c}       the course's assets, paged like the
//                                  catalog's lists (see catalog.h)
//   GET  assets/{id}               one asset: {"id","name","kind",
//                                  "currentVersionId"?,"createdAt","revision"}
//   POST assets {"courseId","name","kind"}  a new asset without a version
//   POST assets/{id}/rename {"name","expectedRevision"}    the asset
//   POST assets/{id}/delete {"expectedRevision"}           {"deleted": true}
//   GET  assets/{id}/versions/{v}/manifest  {"manifestId","assetVersionId",
//                                  "kind","bytes","sha256"} of the current
//                                  version; 404 for another version
//   POST uploads {"assetId","fileName","bytes" (decimal text),"declaredMime",
//                "sha256"}         {"id","state":"uploading","revision"}
//   GET  uploads/{id}              the upload; once it is completed every
//                                  read moves it to the next scripted state
//                                  ("sealing", then "ready" unless scripted),
//                                  and "ready" gives the asset its version
//   POST uploads/{id}/tickets {"partNumbers":[1]}  {"items":[{"partNumber":1,
//                                  "url": this service's storage address,
//                                  "requiredHeaders":[{"name","value"}]}]}
//   GET  uploads/{id}/progress     {"confirmedParts":[{"partNumber","bytes",
//                                  "sha256"}]} of what storage holds
//   POST uploads/{id}/complete {"expectedRevision","parts"}  the upload, now
//                                  in its first processing state; 409 unless
//                                  "uploading"
//   POST uploads/{id}/abort {"expectedRevision"}  the upload, "aborted";
//                                  409 unless "uploading"
//   GET  preparations?courseId={c} summaries {"id","title","revision",
//                                  "itemCount","updatedAt"}, paged
//   GET  preparations/{id}         {"id","title","revision","stages","items"}
//   POST preparations {"courseId","title"}  a new preparation with the four
//                                  stages and no items
//   POST preparations/{id}/save {"expectedRevision","title","stages","items"}
//                                  stores stages and items exactly as sent
//                                  (unknown members and their order kept)
//   POST preparations/{id}/publish {"expectedRevision"}  {"id": snapshot}
//   GET  preparation-snapshots/{id}  {"id","preparationId","revision","stages",
//                                  "items": [{"id","assetVersionId","manifestId",
//                                  "label","stage"?}]} of a snapshot of one of
//                                  the tenant's preparations; 404 otherwise
//   POST web-links {"courseId","name","url" (HTTPS)}  a new asset of kind
//                                  "web_link" with a version at once; its
//                                  manifest's "content" is {"adapterId":
//                                  "isolated-web-v1","url"}
//
// A version's manifest is {"manifestId","assetVersionId","kind","bytes",
// "sha256"}, for a PDF also "pages": [{"pageId"}] with one new id per page
// of the stored original (counted by poppler; none when it does not open),
// for a web link "content", and for a stored original "renditions" with it.
//
// Storage (open: storage checks no token):
//   PUT  /storage/assets/uploads/{id}/parts/{n}   stores the body's length,
//                                  SHA-256 and the request's headers; 200 {};
//                                  409 unless the upload is "uploading"
//
// The fault switches of server.h apply to every route above, so a test
// answers a ticket with a canned body, makes the PUT fail with a status
// (path prefix "/storage/assets") or slows anything down.
//
// Test control (open, never logged or faulted):
//   POST /_test/assets/reset       forgets everything of this area; 204
//   PUT  /_test/assets/script      what the next uploads do: {"states":
//                                  [texts after complete], "failureCode",
//                                  "failureMessage", "ticketHeaders": [any
//                                  JSON served as "requiredHeaders"],
//                                  "ticketUrl": text, "progress": any JSON
//                                  served as the progress answer,
//                                  "pageSize": n, "fileName": only uploads
//                                  of this name follow it}; 204
//   PUT  /_test/assets/{t}/courses/{c}  {"assets": [any JSON], "preparations":
//                                  [any JSON]} listed before what the
//                                  service makes itself; 204
//   GET  /_test/assets/{t}         {"assets","uploads": [{"id","assetId",
//                                  "state","revision","fileName","bytes",
//                                  "declaredMime","sha256","stored": null or
//                                  {"bytes","sha256","headers": {lower-case
//                                  name: value}},"completeParts"}],
//                                  "preparations","snapshots"}
#pragma once

namespace quro_test_service {

class Routes;

void add_asset_routes(Routes& routes);

}  // namespace quro_test_service
