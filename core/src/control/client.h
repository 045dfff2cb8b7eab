// The blocking client of the classroom service.
//
// A `Client` is made from a service address and copied freely: every copy
// (a "clone") shares one session, one table of unsettled write keys and one
// HTTP agent with its connection pool, so a sign-in through any clone is seen
// by all. Calls block their thread; call them off the UI thread.
//
// Authorised requests go through one pipeline: paths relative to the service
// root under "v1/" or "asset-api/v1/", the same origin as the service, a
// bearer token (refreshed when it expires within 30 s), and for POST and PUT
// an "Idempotency-Key" kept under a fingerprint of the change until the write
// settles, so repeating the same change reuses the key. There are no
// automatic retries.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "control/auth.h"
#include "control/configuration.h"
#include "control/decode.h"
#include "control/email_auth.h"
#include "control/http.h"
#include "control/oidc.h"
#include "control/request_places.h"
#include "credentials.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/result.h"
#include "kit/url.h"

namespace quro_core::control {

// A request that never reached the service: nothing to check afterwards.
inline constexpr std::string_view kServiceUnreachable = "无法连接课堂服务，请检查网络后重试";
// A request sent whose answer never came: the service may have acted on it.
inline constexpr std::string_view kNoAnswer = "网络请求未完成，请刷新后核对结果";
// Whether a request's failure is the path's (no answer, or the service not
// reached) rather than the service's word: such a failure may pass by
// itself once the path is back.
[[nodiscard]] inline bool unanswered(std::string_view message) {
  return message == kNoAnswer || message == kServiceUnreachable;
}

// Records of the requests below, declared in their own headers.
struct Catalog;
struct Lesson;
namespace quick {
struct QuickClass;
struct About;
struct Entry;
struct Guest;
}  // namespace quick
namespace members {
struct CourseMember;
struct Enrollment;
enum class Standing;
}  // namespace members
namespace study {
struct Roster;
struct Profile;
}  // namespace study
namespace menu {
struct Menu;
}  // namespace menu
namespace literacy {
struct Mark;
struct Test;
struct Posted;
class Progress;
enum class Verdict;
}  // namespace literacy
namespace materials {
struct Asset;
struct Item;
struct Preparation;
struct Library;
struct Sent;
struct Polled;
struct Transfer;
// The stage texts of an upload go to this callback, on the uploading thread.
using UploadProgress = std::function<void(std::string_view text)>;
}  // namespace materials

// Checks and parses an address of the service side: white space trimmed,
// an absolute URL with a host and without user, password, query or fragment,
// "https", or "http" on a loopback host.
Result<kit::Url> transport_url(std::string_view address);

// Whether the URL's host, as the parser writes it, is "localhost",
// "127.0.0.1", "[::1]" or "::1". Other addresses of 127.0.0.0/8 are not.
bool is_loopback(const kit::Url& url);

// What a client is built with besides its address; tests inject their own.
struct ClientOptions {
  kit::Clock* clock = nullptr;    // the system clock when none
  kit::Random* random = nullptr;  // the system random source when none
  std::shared_ptr<HttpAgent> agent;  // a new agent when none
  // The login folder; `app::login()` when not given.
  std::optional<std::optional<std::filesystem::path>> login_folder;
  // Where a failed request leaves its record ("request-failed"): the
  // diagnostics log (`media_diagnostics::event`) when none.
  std::function<void(std::string_view name, nlohmann::ordered_json data)> diagnostics;
};

// One page of a paged list: {"items": [...], "nextCursor": text or null}.
template <class Item>
struct Page {
  std::vector<Item> items;
  std::optional<std::string> next_cursor;

  static Result<Page> from_json(const nlohmann::json& value);
};

class Client {
 public:
  // A signed-out client for a service address. Only the address can fail.
  static Result<Client> create(std::string_view address, ClientOptions options = {});

  // Another handle on the same service, session, key table and agent.
  Client clone() const { return *this; }
  // Whether `other` is a clone of this client (a sign-in through one is
  // seen by the other).
  [[nodiscard]] bool shares_session_with(const Client& other) const { return shared_ == other.shared_; }

  // The normalised service root ("https://host/"), as the system names it.
  const std::string& base_text() const { return base_text_; }
  const kit::Url& base() const { return base_; }
  const std::optional<std::filesystem::path>& login_folder() const { return login_folder_; }
  const credentials::LoginStore& login_store() const { return store_; }
  kit::Clock& clock() const;
  kit::Random& random() const;
  HttpAgent& agent() const;

  // "v1/tenants/{tenant}/{suffix}" for a hyphenated UUID tenant, as passed.
  Result<std::string> tenant_path(std::string_view tenant, std::string_view suffix) const;

  // ---- Request pipeline ------------------------------------------------
  template <class T>
  Result<T> request(std::string_view method, std::string_view path,
                    std::optional<nlohmann::ordered_json> body = std::nullopt) {
    return request_about<T>(method, path, std::move(body), "");
  }

  // As `request`; `about` tells apart writes whose method, path and body
  // are equal (the material upload passes the file's digest).
  template <class T>
  Result<T> request_about(std::string_view method, std::string_view path,
                          std::optional<nlohmann::ordered_json> body, std::string_view about) {
    return send_body<T>(method, path, body ? &*body : nullptr, about);
  }

  // As `request`, with the body's compact JSON text made by the caller: a
  // room's checkpoint is the whole document, whose text the realtime engine
  // keeps up to date, so it is neither copied nor written out again here.
  template <class T>
  Result<T> request_text(std::string_view method, std::string_view path, std::string body) {
    QURO_TRY(Prepared prepared, prepare_text(method, path, std::move(body), ""));
    return send_prepared_for<T>(prepared);
  }

  // An unauthorised GET of `path` resolved against the service root (a
  // relative path, an absolute path or a whole address).
  template <class T>
  Result<T> public_get(std::string_view path) {
    QURO_TRY(HttpAnswer answer, send_public(path));
    return decode<T>(answer);
  }

  // Every item of a paged list, following "nextCursor" for at most 100 pages.
  template <class Item>
  Result<std::vector<Item>> list(std::string_view path) {
    std::vector<Item> items;
    std::optional<std::string> cursor;
    std::unordered_set<std::string> seen;
    int pages = 0;
    for (;;) {
      QURO_TRY(std::string page_path, list_page_path(path, cursor));
      QURO_TRY(Page<Item> page, request<Page<Item>>("GET", page_path));
      std::move(page.items.begin(), page.items.end(), std::back_inserter(items));
      if (!page.next_cursor) return items;
      if (!seen.insert(*page.next_cursor).second) return fail("服务返回了重复分页");
      cursor = std::move(page.next_cursor);
      if (++pages == kMaxListPages) return fail("列表超过当前加载上限，请按课程查看");
    }
  }

  // ---- Session -----------------------------------------------------------
  // The bearer access token, refreshed first when it expires within 30 s.
  Result<std::string> access();
  Result<std::string> access_token() { return access(); }
  // Renews `session` in place (not installed, or under the session lock).
  Result<void> refresh(auth::Session& session);
  // One form POST to a token endpoint.
  Result<auth::Token> exchange(std::string_view endpoint, const kit::FormPairs& pairs);
  // Signs out: the session goes, the key table empties, the saved login is
  // deleted.
  Result<void> logout();
  // Saves the login of a persistent session with a refresh token. A store
  // failure is only logged; the session then lives in memory.
  Result<void> remember(const auth::Session& session);
  // Installs a new session the way every sign-in does: empties the key
  // table, then installs under the session lock.
  Result<void> install(auth::Session session);
  // Whether the service answered 401 to a request that carried the
  // installed session's token since that session was installed (the
  // service no longer knows the session, whatever the token's expiry says),
  // or a renewal of it could not work: no refresh token, or one refused.
  bool session_refused() const;
  // The count of exchanges this client and its clones ended so far, to look
  // back from: where the latest failure after `since` that told the user
  // `user_text` went, and whether a later request to that place was
  // answered (a failure shown can then be taken back).
  [[nodiscard]] std::uint64_t exchanges() const;
  [[nodiscard]] std::optional<FailedPlace> failure_since(std::uint64_t since, std::string_view user_text) const;
  [[nodiscard]] bool answered_after(const FailedPlace& place) const;
  // A copy of the installed session, for inspection.
  Result<std::optional<auth::Session>> session() const;
  // The number of unsettled write keys.
  Result<std::size_t> pending_keys() const;
  // Moves the expiry of the installed session's access token to `at` under
  // the session lock: false when no session is installed.
  Result<bool> expire_session_at(kit::WallTime at);
  // Takes the installed session out (signed out in memory only: the saved
  // login stays); none when there was none.
  Result<std::optional<auth::Session>> take_session();

  // ---- Sign-in -----------------------------------------------------------
  // GET "v1/auth/config" without a token; fetched anew on every call.
  Result<Configuration> configuration();
  // Checks the configuration for a browser sign-in and fetches the
  // provider's discovery document, whose issuer and endpoints must match.
  Result<auth::Discovery> discover(const Configuration& configuration);
  // The browser sign-in through the system browser (blocks up to ~180 s).
  Result<void> browser_login(const auth::CancelFlag& cancel);
  // The same flow with `opener` showing the authorization address.
  Result<void> login_with(const auth::CancelFlag& cancel, auth::Opener opener);
  // Signs in again from the saved login: true when a session was installed.
  Result<bool> restore();

  // E-mail sign-in. Posts go out alone (no pipeline, no key, no retry).
  Result<email_auth::Challenge> request_email_code(std::string_view email);
  // `email_login_with` with `persistent` set.
  Result<void> email_login(std::string_view email, std::string_view challenge,
                           std::string_view code, std::optional<std::string_view> password);
  // With a password, "v1/auth/email/password" ({"email","password"});
  // without one, "v1/auth/email/verify" ({"email","challenge","code"}).
  Result<void> email_login_with(std::string_view email, std::string_view challenge,
                                std::string_view code, std::optional<std::string_view> password,
                                email_auth::Persistence persistence);
  // Sets the signed-in user's password; the session stays as it is.
  Result<void> set_email_password(std::string_view password);
  // Revokes an e-mail refresh token on the service.
  Result<void> revoke_email(std::string_view refresh_token);
  // Renews a saved e-mail login: false when it is not one (nothing sent) or
  // the service answers 401 (the saved file is then deleted).
  Result<bool> restore_email(auth::Saved saved);
  // One e-mail post of a JSON object to `path` under the service root.
  template <class T>
  Result<T> email_post(std::string_view path, const nlohmann::ordered_json& body) {
    QURO_TRY(HttpAnswer answer, send_email_post(path, body, std::nullopt));
    return decode<T>(answer);
  }
  // Checks e-mail tokens and writes them into `session` (nothing changes on
  // failure).
  Result<void> apply_email_tokens(auth::Session& session, email_auth::Tokens tokens);

  // Signs in with a development identity ("teacher" or "student"), only on
  // a loopback service whose configuration is development-only.
  Result<void> development_login(std::string_view role);

  // Whether the service now refuses this user the class session at
  // `session_path` ("v1/tenants/{tenant}/..."): true only for a GET answered
  // 403 with a JSON body (read up to 16 KiB) whose "code" is "FORBIDDEN".
  // Any other answer, no answer, no sign-in, or a path outside the tenant
  // paths of a hyphenated UUID tenant or holding ".." gives false. Blocks.
  bool room_access_revoked(std::string_view session_path);

  // ---- Catalog, quick classes, members, roster, menus, literacy ----------
  // Each is documented in the header of its records, named here.

  // The account and the chosen tenant's courses and lessons
  // (control/catalog.h).
  Result<Catalog> catalog(const std::optional<std::string>& tenant);

  // Quick classes and free boards (control/quick.h).
  Result<quick::QuickClass> quick_class(std::string_view tenant);
  Result<quick::Entry> quick_join(std::string_view code);
  Result<quick::About> quick_about(std::string_view code);
  Result<quick::Guest> quick_guest(std::string_view code, std::string_view name, std::string_view device);
  Result<Lesson> free_board(std::string_view tenant);

  // A course's members and changing a student's enrolment
  // (control/members.h).
  Result<std::vector<members::CourseMember>> course_members(std::string_view tenant, std::string_view course);
  Result<void> set_student(std::string_view tenant, std::string_view course,
                           const members::Enrollment& enrollment, members::Standing standing);

  // A tenant's study roster since a time in milliseconds
  // (control/study/roster.h).
  Result<study::Roster> study_roster(std::string_view tenant, std::int64_t since);
  // One student's whole study profile since a time in milliseconds
  // (control/study/profile.h).
  Result<study::Profile> study_profile(std::string_view tenant, std::string_view student, std::int64_t since);

  // A tenant's menu document, and the menu settled against the kept copy
  // and the built-in default (control/menu/menu.h, control/menu/kept.h).
  Result<nlohmann::ordered_json> menu_answer(std::string_view tenant, std::string_view client_kind);
  menu::Menu menu(const std::filesystem::path& folder, std::string_view tenant, std::string_view user,
                  std::string_view role, std::string_view client_kind);

  // Uploading one literacy test and its marks (control/literacy/upload.h).
  Result<literacy::Verdict> literacy_send(std::string_view tenant, const literacy::Test& test,
                                          std::span<const literacy::Mark> marks,
                                          literacy::Progress* progress = nullptr);
  Result<literacy::Posted> literacy_post(std::string_view path, const nlohmann::ordered_json& body);

  // ---- Materials ----------------------------------------------------------
  // The material library, lesson preparations and uploads
  // (control/materials/library.h, control/materials/upload.h).
  Result<std::string> material_path(std::string_view tenant, std::string_view suffix) const;
  Result<materials::Library> material_library(std::string_view tenant, std::string_view course);
  Result<std::vector<std::pair<std::string, materials::Asset>>> recent_assets(
      std::string_view tenant, std::span<const std::string> courses, std::size_t limit);
  Result<materials::Item> material_item(std::string_view tenant, const materials::Asset& asset);
  Result<void> rename_asset(std::string_view tenant, const materials::Asset& asset, std::string_view name);
  Result<void> delete_asset(std::string_view tenant, const materials::Asset& asset);
  Result<materials::Preparation> preparation(std::string_view tenant, std::string_view id);
  Result<materials::Preparation> create_preparation(std::string_view tenant, std::string_view course,
                                                    std::string_view title);
  Result<materials::Preparation> save_preparation(std::string_view tenant,
                                                  const materials::Preparation& preparation);
  Result<std::string> publish_preparation(std::string_view tenant, const materials::Preparation& preparation);
  Result<materials::Polled> poll_file(std::string_view tenant, const materials::Sent& sent);
  Result<kit::Url> material_transfer_url(std::string_view address) const;
  Result<materials::Sent> send_file(std::string_view tenant, std::string_view course,
                                    const std::filesystem::path& path, const std::atomic<bool>& cancel,
                                    materials::Transfer& transfer, const materials::UploadProgress& progress);
  Result<materials::Asset> upload_file(std::string_view tenant, std::string_view course,
                                       const std::filesystem::path& path, const std::atomic<bool>& cancel,
                                       materials::Transfer& transfer, const materials::UploadProgress& progress);
  // Originals through read grants and the thumbnail cache
  // (control/materials/originals.h, control/materials/thumbnails.h).
  Result<std::string> material_image(std::string_view tenant, std::string_view course, const materials::Asset& asset);
  Result<std::pair<nlohmann::ordered_json, std::string>> material_original(std::string_view tenant,
                                                                           std::string_view course,
                                                                           const materials::Asset& asset);
  Result<std::string> read_material_original(std::string_view tenant, const nlohmann::ordered_json& manifest,
                                             const nlohmann::ordered_json& context, materials::Transfer& transfer,
                                             std::string_view about = {});
  Result<std::string> fetch_granted(const nlohmann::ordered_json& item, std::uint64_t expected,
                                    materials::Transfer& transfer);
  Result<std::vector<std::pair<std::string, std::optional<std::string>>>> material_thumbnails(
      std::string_view tenant, std::string_view course, std::span<const materials::Asset> assets);
  std::optional<std::pair<std::string, std::string>> fetch_thumbnail(const nlohmann::ordered_json& item,
                                                                     const std::filesystem::path& folder);

  static constexpr int kMaxListPages = 100;
  static constexpr std::size_t kMaxPendingKeys = 128;

 private:
  struct Shared;
  struct Prepared {
    HttpRequest http;
    std::optional<std::string> fingerprint;  // writes only
  };

  Client(kit::Url base, std::optional<std::filesystem::path> login_folder,
         std::shared_ptr<Shared> shared);

  // A client of the same service and HTTP agent with `session` installed
  // and a key table of its own, never sharing the session of this one: the
  // guest of a quick class.
  Client with_own_session(auth::Session session) const;

  // `body` may be null (none).
  Result<Prepared> prepare(std::string_view method, std::string_view path, const nlohmann::ordered_json* body,
                           std::string_view about);
  // As `prepare`, with the body as its JSON text (a write's; ignored for a GET).
  Result<Prepared> prepare_text(std::string_view method, std::string_view path, std::string text,
                                std::string_view about);
  template <class T>
  Result<T> send_body(std::string_view method, std::string_view path, const nlohmann::ordered_json* body,
                      std::string_view about) {
    QURO_TRY(Prepared prepared, prepare(method, path, body, about));
    return send_prepared_for<T>(prepared);
  }
  template <class T>
  Result<T> send_prepared_for(const Prepared& prepared) {
    QURO_TRY(HttpAnswer answer, send_prepared(prepared));
    Result<T> record = decode<T>(answer);
    QURO_TRY_VOID(settle(prepared, answer.status, record.has_value()));
    return record;
  }
  Result<HttpAnswer> send_prepared(const Prepared& prepared);
  // Every exchange of the client goes through here: an answer that took
  // `kSlowAnswer` or longer is recorded ("request-slow") with how curl
  // spent the time, so that a join or a save that waited says on what.
  Result<HttpAnswer> send_http(const HttpRequest& request, kit::MonotonicTime began) const;
  // Logs a failed exchange and records it through the client's diagnostics:
  // method, endpoint (no query), time waited, status or reason, the text the
  // user is told; never headers or body.
  void report_failure(const HttpRequest& request, kit::MonotonicTime began, std::string_view reason, long status,
                      std::string_view user_text) const;
  Result<void> settle(const Prepared& prepared, long status, bool record_read);
  Result<HttpAnswer> send_public(std::string_view path);
  // Sends an e-mail post; "登录服务暂时无法连接" without an answer.
  Result<HttpAnswer> send_email_post(std::string_view path, const nlohmann::ordered_json& body,
                                     std::optional<std::string> bearer);
  // The last steps of every sign-in: empty the key table, then install.
  Result<void> clear_pending_keys();
  Result<void> replace_session(auth::Session session);
  Result<std::string> list_page_path(std::string_view path,
                                     const std::optional<std::string>& cursor) const;

  kit::Url base_;
  std::string base_text_;
  std::optional<std::filesystem::path> login_folder_;
  credentials::LoginStore store_;
  std::shared_ptr<Shared> shared_;
};

template <class Item>
Result<Page<Item>> Page<Item>::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail(std::string(kBadAnswerFormat));
  auto items = value.find("items");
  if (items == value.end() || !items->is_array()) return fail(std::string(kBadAnswerFormat));
  Page page;
  page.items.reserve(items->size());
  for (const nlohmann::json& item : *items) {
    QURO_TRY(Item record, read_record<Item>(item));
    page.items.push_back(std::move(record));
  }
  auto next = value.find("nextCursor");
  if (next != value.end() && !next->is_null()) {
    if (!next->is_string()) return fail(std::string(kBadAnswerFormat));
    page.next_cursor = next->get<std::string>();
  }
  return page;
}

}  // namespace quro_core::control
