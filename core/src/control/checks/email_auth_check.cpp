/*
 * Walks one client through e-mail sign-in against a local service in a single fixed sequence,
 * where later steps build on what earlier ones left. The user id from the code sign-in is the
 * reference for the restart and the refresh, and the password set then is used for the second
 * sign-in. The first client and the restarted one share a login folder, which is how a restart is
 * imitated. Failed calls return an error, while broken expectations about the session or saved
 * login end the process.
 */
#include "control/checks/email_auth_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "control/account.h"
#include "control/checks/memory_events.h"
#include "control/client.h"
#include "kit/files.h"
#include "kit/json.h"

namespace quro_core::control::email_auth {

namespace {

constexpr std::string_view kTestAddress = "email-check@quroclass.test";
constexpr std::string_view kTestPassword = "fake-gate-kumquat9";

// The run's own login folder; removed with everything in it at the end.
class EmailCheckFolder {
 public:
  static std::optional<EmailCheckFolder> make() {
    auto made = kit::make_temporary_folder({}, "quro-email-check-");
    if (!made) return std::nullopt;
    return EmailCheckFolder(*made);
  }
  // Emptying the source's path leaves the folder with one owner. Without it, the temporary that
  // `make` moves into its optional would delete the new folder on destruction.
  EmailCheckFolder(EmailCheckFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  EmailCheckFolder(const EmailCheckFolder&) = delete;
  EmailCheckFolder& operator=(const EmailCheckFolder&) = delete;
  EmailCheckFolder& operator=(EmailCheckFolder&&) = delete;
  ~EmailCheckFolder() { remove(); }

  // Called by the destructor and by `stop`; the cleared path turns a second call into a no-op.
  // Deletion errors are dropped, so clean-up does not alter the outcome.
  void remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit EmailCheckFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

Result<std::string> signed_in_user(Client& client) {
  QURO_TRY(Account account, client.request<Account>("GET", "v1/account"));
  return account.user.id;
}

}  // namespace

Result<void> smoke() {
  // 1. The isolated login folder.
  auto folder = EmailCheckFolder::make();
  if (!folder) return fail("Cannot create isolated login store");
  // Ending the process skips the destructor of `folder`, so the folder is removed here first. Code
  // after a stop relies on it not returning: `**loaded` below needs a value.
  auto stop = [&](std::string_view sentence) { checks::stop_check(sentence, [&] { folder->remove(); }); };

  // 2-5. A client of a loopback service, saving its login in that folder.
  const auto address = checks::environment_text("KELU_CLASSROOM_URL");
  if (!address) return fail("缺少测试地址");
  ClientOptions options;
  options.login_folder = std::optional<std::filesystem::path>(folder->path() / "login");
  QURO_TRY(Client client, Client::create(*address, options));
  // Tested before the first request made here, so a service elsewhere receives neither the test
  // address nor the password.
  if (!is_loopback(client.base())) return fail("邮箱测试仅允许隔离本机服务");

  // 6-10. Sign-in by the mailed code.
  QURO_TRY(Configuration configuration, client.configuration());
  if (configuration.method != "email") return fail("未启用邮箱模式");
  QURO_TRY(Challenge challenge, client.request_email_code(kTestAddress));
  QURO_TRY(nlohmann::json mailed, client.public_get<nlohmann::json>("_test/email-code"));
  // A non-object gives `end()` on both sides, so the next line rejects it, like a missing code,
  // before `code->` is read.
  const auto code = mailed.is_object() ? mailed.find("code") : mailed.end();
  if (code == mailed.end() || !code->is_string()) return fail("missing test code");
  QURO_TRY_VOID(client.email_login_with(kTestAddress, challenge.challenge, code->get<std::string>(), std::nullopt,
                                        Persistence::Persistent));

  // 11-12. Who signed in, and a password.
  QURO_TRY(const std::string identity, signed_in_user(client));
  QURO_TRY_VOID(client.set_email_password(kTestPassword));

  // 13. The saved login holds exactly issuer, client and refresh token.
  {
    auto loaded = client.login_store().load(client.base_text());
    if (!loaded || !*loaded) stop("saved login missing after sign-in");
    // Parsing with exceptions off yields a discarded value for bad text, which the next line turns
    // into a stop.
    auto saved = nlohmann::json::parse(**loaded, nullptr, false);
    if (saved.is_discarded() || !saved.is_object()) stop("saved login is not a JSON object");
    if (saved.size() != 3) stop("assertion `left == right` failed\n  left: " + std::to_string(saved.size()) + "\n right: 3");
    if (saved.contains("access") || saved.contains("password")) {
      stop("assertion failed: saved.get(\"access\").is_none() && saved.get(\"password\").is_none()");
    }
  }

  // 14-16. A restart restores the same user from the saved login.
  {
    // The same options point at the same login folder, while this new client has not signed in
    // itself, so what it restores must come from the saved login.
    QURO_TRY(Client restarted, Client::create(client.base_text(), options));
    QURO_TRY(bool restored, restarted.restore());
    if (!restored) stop("assertion failed: restarted.restore()?");
    QURO_TRY(const std::string again, signed_in_user(restarted));
    if (again != identity) stop("assertion `left == right` failed\n  left: \"" + again + "\"\n right: \"" + identity + "\"");
    // 17. Signing out removes the saved login.
    QURO_TRY_VOID(restarted.logout());
    QURO_TRY(bool after_logout, restarted.restore());
    if (after_logout) stop("assertion failed: !restarted.restore()?");
  }

  // 18-20. Sign-in by password, then a refresh the caller does not see.
  QURO_TRY_VOID(client.email_login_with(kTestAddress, "", "", kTestPassword, Persistence::Persistent));
  // Expires the session held in memory, so the account request that follows has to renew it and
  // still name the same user.
  QURO_TRY(bool expired, client.expire_session_at(kit::WallTime{}));
  if (!expired) stop("no session after the password sign-in");
  QURO_TRY(const std::string refreshed, signed_in_user(client));
  if (refreshed != identity) return fail("identity changed");

  // 21-23. A refresh token revoked at the service ends the saved login.
  QURO_TRY(std::optional<auth::Session> taken, client.take_session());
  if (!taken || !taken->refresh_token) stop("no refresh token in the session");
  QURO_TRY_VOID(client.revoke_email(*taken->refresh_token));
  // The expected answer is false. A call that fails outright is passed on as an error instead.
  QURO_TRY(bool revived, client.restore());
  if (revived) stop("Revoked refresh token must require login");
  // An unreadable store and a leftover login are separate failures; a readable store with no entry
  // passes.
  auto left = client.login_store().load(client.base_text());
  if (!left) stop("saved login unreadable");
  if (*left) stop("assertion failed: client.login_store.load(client.address()).unwrap().is_none()");

  std::fputs("EMAIL_AUTH_SMOKE_OK registration=true code_login=true password_login=true refresh=true logout=true "
             "disk_restore=true revoked_cleanup=true no_keystore=true\n",
             stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace quro_core::control::email_auth
