// The frame of the local test service: its in-memory state behind one lock,
// the fault switches tests use to make it misbehave, the request log they
// read back, the registry where each service area adds its routes, and the
// helpers that build answers.
//
// The test service stands in for the classroom service in tests and demos
// only; the product never depends on it. Each service area (sign-in
// configuration, identity provider, classroom API, test control, ...) lives
// in its own file with one `add_..._routes(Routes&)` function, listed in
// areas.cpp. Handlers return a `Reply` value instead of writing the wire
// answer themselves, so that cross-cutting behaviour sits in one dispatcher,
// in this order for every request a route takes:
//   1. the request log records it (unless the route is exempt);
//   2. the fault switches may delay it or answer in its place;
//   3. API routes check the bearer token (401 with a message otherwise);
//   4. API writes (POST, PUT) need an "Idempotency-Key" (except on the few
//      routes the real service takes without one): the same key with
//      the same request replays the stored answer, with another request it
//      is refused (422), and while the first is still running it is refused
//      too (409);
//   5. the route's handler answers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "auth_config.h"
#include "catalog.h"
#include "classroom.h"
#include "enrollments.h"
#include "idempotency.h"
#include "identity.h"
#include "literacy.h"
#include "media.h"
#include "menus.h"
#include "pages.h"
#include "quick_classes.h"
#include "records.h"
#include "kept.h"
#include "reply.h"
#include "study.h"

namespace httplib {
struct Request;
class Server;
}  // namespace httplib

namespace quro_test_service {

class KeptStore;

// Misbehaviour switched on by tests to see how a client copes. Everything is
// off by default; exempt routes (the health probe, test control) are never
// affected.
struct Fault {
  // Requests whose decoded path starts with this ("/v1/records").
  std::string path_prefix;
  // And end with this, for a path with an id the test cannot know before.
  std::optional<std::string> path_suffix;
  // Only requests of this method ("POST"); none: any method.
  std::optional<std::string> method;
  // How many requests it takes before it goes away; none: until cleared.
  std::optional<int> remaining;
  // Every affected request waits this long first (a slow service).
  std::chrono::milliseconds delay{0};
  // Every affected request then waits until the faults are cleared (a
  // service that answers only when the test says so).
  bool held = false;
  // The status answered in place of the route; none: the route answers
  // (after the delay).
  std::optional<int> status;
  // The exact body of that answer with its content type; an empty body and
  // type send no body at all.
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct FaultSwitches {
  std::vector<Fault> faults;
  // Counts the clears; a held request waits for it to move.
  std::uint64_t clears = 0;

  // Forgets every fault and lets every held request go on.
  void clear();

  // The first fault that matches, with one of its uses taken (a used-up
  // fault is removed); none when no fault matches.
  std::optional<Fault> take(std::string_view method, std::string_view path);
};

// One request as it reached the service, for tests to read back.
struct LoggedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent ("/v1/x?cursor=a+b")
  std::optional<std::string> authorization;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> content_type;
  std::optional<std::string> content_length;
  // At most kLoggedBodyBytes of it; empty once kLargeBodiesPerTarget newer
  // requests to the same target brought large bodies of their own.
  std::string body;
  std::size_t body_bytes = 0;    // the whole body's size
  int remote_port = 0;           // tells the client's connections apart
};

struct RequestLog {
  // A long benchmark or a class of an hour must not grow the service without
  // end: the oldest entries go first, once there are kMaxEntries of them or
  // their bodies add up to more than kMaxBodyBytes. A class writes a
  // checkpoint of its whole board to one target every few seconds: of the
  // requests to one target, only the newest kLargeBodiesPerTarget keep a
  // body over kSmallBodyBytes, and only as many of those as fit in
  // kLargeBodyBytesPerTarget, so a class holds two boards' worth and not
  // megabytes of old copies (eight boards were half a megabyte, a quarter
  // of what a class's first hundred strokes cost the service); tests read
  // what they just sent.
  static constexpr std::size_t kMaxEntries = 10'000;
  static constexpr std::size_t kLoggedBodyBytes = 64 * 1024;
  static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kSmallBodyBytes = 4 * 1024;
  static constexpr std::size_t kLargeBodiesPerTarget = 8;
  static constexpr std::size_t kLargeBodyBytesPerTarget = 128 * 1024;
  std::deque<LoggedRequest> entries;
  std::size_t body_bytes = 0;  // of the logged bodies

  void record(const httplib::Request& request);
};

// Everything the service remembers. Areas add their own members here; with
// --state, what it holds is kept in the state database (kept_state.h).
// Materials a service starts with (`--demo`, or a test session's board): a
// course's assets and preparation records as JSON texts, handed to the
// material area, which takes them on its next request.
// An asset whose current version has a stored original, as the board of a
// test session starts with it.
struct SeedOriginal {
  std::string record;  // the asset record, compact JSON, with "currentVersionId"
  std::string manifest_id;
  std::string rendition_id;
  std::string bytes;
  std::vector<std::string> page_ids;  // one per page of a PDF original
  // The kind of the version when it differs from the asset's: a converted
  // presentation's is "web_package".
  std::string version_kind;
  std::string content;  // a web link's manifest "content", compact JSON; empty for files
  std::optional<std::uint64_t> duration_ms;  // a video's, with its playback rendition
  // How many reads of the course's list still show the asset without its
  // version, as while the service converts it; 0: ready from the start.
  unsigned converting_reads = 0;
};

struct MaterialSeed {
  std::string tenant;
  std::string course;
  std::vector<std::string> assets;
  std::vector<std::string> preparations;
  std::vector<SeedOriginal> originals;
  std::vector<std::string> snapshots;  // published preparations, compact JSON
};

struct State {
  // "http://127.0.0.1:PORT/", known once the socket is bound.
  std::string base_url;
  AuthConfig auth_config;
  // The lifetime of the access tokens of the development and browser
  // sign-ins and their renewals (--token-lifetime); a reset keeps it.
  std::chrono::seconds token_lifetime{3600};
  FaultSwitches faults;
  RequestLog requests;
  IdentityState identity;
  IdempotencyState idempotency;
  RecordsState records;
  PagesState pages;
  ClassroomState classroom;
  MediaState media;
  CatalogState catalog;
  QuickClassesState quick_classes;
  EnrollmentsState enrollments;
  StudyState study;
  MenusState menus;
  LiteracyState literacy;
  std::vector<MaterialSeed> material_seeds;
  // The web package (a stored zip) a presentation upload becomes once it is
  // ready; none: presentations stay as they were uploaded.
  std::shared_ptr<const std::string> converted_presentation;
  // Recordings the demo lists for its lessons ahead of uploaded ones: lesson
  // id -> entries (JSON objects) whose "url" is a path on this service.
  std::map<std::string, std::vector<std::string>> demo_recordings;
  // The demo's video, behind its recordings and the site's example video;
  // none without the demo.
  std::shared_ptr<const std::string> demo_video;
};

// The state behind one lock. Handlers run on many threads at once.
class Service {
 public:
  explicit Service(State initial) : state_(std::move(initial)) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Runs `function(State&)` under the lock and returns its result by value,
  // so no reference into the state escapes the lock. Never block or do
  // network work inside.
  template <class Function>
  auto locked(Function&& function) {
    std::lock_guard lock(mutex_);
    const WakeWaiters wake{changed_};
    return std::forward<Function>(function)(state_);
  }

  // Blocks the calling handler until `holds(const State&)` does; checked
  // again after every `locked` call.
  template <class Predicate>
  void wait_until(Predicate&& holds) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holds(std::as_const(state_)); });
  }

  // From now on every request's changes are committed to `store`, for the
  // service listening on `port`, by the parts that hold what is kept. Set
  // once, before the server takes requests.
  void keep_in(std::shared_ptr<KeptStore> store, std::vector<KeptPart> parts, int port);

  // Commits what changed of the kinds `changed` (and of those a failed
  // commit left) since the last commit, when the state is kept; the
  // dispatcher calls it after every request that may have changed kept
  // state, before the answer leaves, so nothing answered is lost to a kill.
  // A request that finds its change already committed by another's commit
  // returns at once. A failed commit is reported on standard error and the
  // service goes on; the next commit takes the change along.
  void save(Kept changed);

 private:
  // Wakes the waiting handlers once a call has changed the state.
  struct WakeWaiters {
    std::condition_variable& changed;
    ~WakeWaiters() { changed.notify_all(); }
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_;
  // Only ever taken without mutex_ held: a commit reads each part under
  // that part's own lock.
  std::mutex commit_mutex_;
  std::shared_ptr<KeptStore> store_;
  std::vector<KeptPart> parts_;
  int port_ = 0;
  // Tickets of the requests that asked for a commit, and the highest ticket
  // that a finished commit covers (under commit_mutex_). A request adds its
  // kinds to `changing_` before it takes its ticket, so a commit that counts
  // the ticket also takes the kinds.
  std::atomic<std::uint64_t> requested_{0};
  std::atomic<std::uint32_t> changing_{0};
  std::uint64_t covered_ = 0;
};

enum class Method { Get, Post, Put, Patch, Delete };

// Whether the fault switches and the request log touch a route. Probes that
// only tell that the process is up, and the test control routes, stay
// exempt, so a test can break the API and still wait for readiness or
// switch the faults off again.
enum class FaultPolicy { Apply, Exempt };

// Who may call a route.
enum class Access {
  // Anyone: sign-in configuration, the identity provider, probes.
  Open,
  // The classroom API: a valid bearer access token, and for POST and PUT an
  // "Idempotency-Key" that the service honours.
  Api,
  // The classroom API's writes that clients send without an
  // "Idempotency-Key" (the literacy uploads): a valid bearer token only.
  ApiWithoutKey,
};

// The largest request bodies the routes take. A larger one is refused
// with 413 before it is read: by its Content-Length, or for a chunked body
// as soon as it passes the limit; its connection is closed after the answer.
// JSON requests stay well under the 9 MiB a client reads of an answer.
inline constexpr std::size_t kJsonBodyLimit = 8 * 1024 * 1024;
// An uploaded file or recording part: 64 MiB, the largest file the client
// uploads and the largest part size a recording may ask for.
inline constexpr std::size_t kUploadBodyLimit = 64 * 1024 * 1024;

// What a route's requests carry. A JSON body that is not UTF-8 text or
// nests too deep is refused before the handler (request_checks.h); test
// control routes are left to their handlers.
enum class Body { Json, Bytes };

struct RouteRules {
  FaultPolicy faults = FaultPolicy::Apply;
  Access access = Access::Open;
  std::size_t body_limit = kJsonBodyLimit;
  Body body = Body::Json;
  // The kept kinds a request of the route may change (kept.h). None named:
  // every kind for a write, and nothing for a read (GET), so the few reads
  // that change kept state (an upload moving on as it is read) name theirs.
  // An API write's idempotent answer is added by the dispatcher.
  std::optional<Kept> changes = std::nullopt;
};

// The rules of a storage route, where uploaded files and parts are PUT.
inline constexpr RouteRules kStorageRules{
    .faults = FaultPolicy::Apply, .access = Access::Open, .body_limit = kUploadBodyLimit, .body = Body::Bytes};

// Method name as on the wire ("GET", ...).
std::string_view method_name(Method method);

using Handler = std::function<Reply(Service& service, const httplib::Request& request)>;

// The routes of all areas. Register everything, then install once.
class Routes {
 public:
  // `pattern` is an ECMAScript regular expression that must match the whole
  // request path (leading "/" included); its groups are in request.matches.
  void add(Method method, std::string pattern, Handler handler,
           FaultPolicy faults = FaultPolicy::Apply);
  void add(Method method, std::string pattern, Handler handler, RouteRules rules);

  // Installs every route on the server, plus JSON answers
  // ({"message": ...}) for unknown paths (404), known paths asked with
  // another method (405 with "Allow"), the HTTP library's own refusals
  // (400, 413, ...) and handlers that throw (500). The routes are copied;
  // `service` must outlive the server.
  void install(httplib::Server& server, Service& service) const;

  // An area whose store sits outside `State` adds what it keeps.
  void keep(KeptPart part) { kept_.push_back(std::move(part)); }
  const std::vector<KeptPart>& kept_parts() const { return kept_; }

 private:
  struct Route {
    Method method;
    std::string pattern;
    Handler handler;
    RouteRules rules;
  };
  std::vector<Route> routes_;
  std::vector<KeptPart> kept_;
};

// Socket settings every instance uses: one listener per port (no
// SO_REUSEPORT sharing, so a second instance on a fixed port fails instead
// of splitting the traffic), no Nagle delay, and test control bodies as
// large as uploads (their seeds carry whole files). Connections and their
// time limits are the ConnectionServer's (connections.h).
// Returns where the descriptor of the socket last made for listening is
// kept (-1 before any), for `widen_backlog` once one is bound.
std::shared_ptr<int> prepare_server(httplib::Server& server);

// Both programs of a class open their pooled connections at once, and on a
// busy machine the accept loop runs late; cpp-httplib as the system builds
// it listens with a backlog of 5 and every connect beyond it is dropped,
// costing the client a second or more each. Listening again on the bound
// socket gives it room for 4096 (as far as the system allows), where a
// burst over the connection cap waits to be accepted; false when the
// system refused.
bool widen_backlog(int socket);

// A worker waiting on a kept connection for its next request ends only when
// the keep-alive runs out, so the stop shuts down every accepted connection
// of `port` (the listener is closed by then) and the service ends at once.
void end_kept_connections(int port);

// Adds GET /healthz, answering 200 "ok" whatever the fault switches say.
void add_health_routes(Routes& routes);

}  // namespace quro_test_service
