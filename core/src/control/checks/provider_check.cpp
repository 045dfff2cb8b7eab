/*
 * Signs two clients in through a real identity provider, with a Python script acting as the
 * browser, and then builds the organisation, course and lesson that the classroom check needs. The
 * script runs as a child process on a detached thread, while the client waits for its sign-in to
 * finish on the calling thread. The two sides meet in a shared cancel flag and a BrowserOutcome,
 * both held by shared pointers so that either side may end first. After both sign-ins
 * provider_smoke runs in sequence and uses the ids of each answer in the requests that follow.
 */
#include "control/checks/provider_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control/catalog.h"
#include "control/checks/classroom_check.h"
#include "control/checks/memory_events.h"
#include "control/client.h"
#include "control/course.h"
#include "kit/rfc3339.h"

// POSIX leaves it to the program to declare this. It is handed to the spawn call so that the
// script inherits the environment of the check.
extern char** environ;

namespace quro_core::control::auth {

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::string_view kStudentAddress = "oidc-student@quroclass.test";

// The outcome of one browser script run, handed from its thread.
struct BrowserOutcome {
  // Guards outcome, which the script's thread writes and sign_in reads.
  std::mutex mutex;
  std::condition_variable arrived;
  // Empty until the script has ended; after that it holds success or the script's failure.
  std::optional<Result<void>> outcome;
};

// Runs the browser script with `request` on its standard input; its
// output is discarded.
Result<void> run_browser_script(const std::string& request) {
  int input[2];
  // Close-on-exec keeps the child from inheriting the pipe's own descriptors. If it held the write
  // end, it would not see the end of its input once the parent closes its side. The copy that dup2
  // makes on standard input stays open across the exec.
  if (::pipe2(input, O_CLOEXEC) != 0) return fail("无法运行登录测试");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv takes pointers to writable characters, so both texts live in local strings that outlast
  // the spawn call.
  std::string program = "python3";
  std::string script = QURO_OIDC_BROWSER_SCRIPT;
  char* argv[] = {program.data(), script.data(), nullptr};
  pid_t child = 0;
  // The p variant searches PATH for the program. It returns an error number directly, so the
  // result is compared with 0 and not with -1.
  const int spawned = ::posix_spawnp(&child, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    return fail("无法运行登录测试");
  }
  std::size_t written = 0;
  bool write_failed = false;
  // A pipe may take fewer bytes than offered: if 40 of 100 are accepted, the next write starts at
  // byte 40 with 60 left. A write broken off by a signal is simply tried again.
  while (written < request.size()) {
    const ssize_t count = ::write(input[1], request.data() + written, request.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      write_failed = true;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  ::close(input[1]);
  if (write_failed) {
    // The script is left to end on its own; it is reaped so that it leaves
    // no zombie behind.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return fail("无法启动登录流程");
  }
  int status = 0;
  pid_t waited = -1;
  // A signal can interrupt the wait before the child has ended, and giving up then would leave it
  // unreaped.
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return fail("登录测试进程失败");
  // The exit status means something only after a normal exit, so a script killed by a signal is
  // sorted out first and counts as failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("身份服务登录表单未完成");
  return ok();
}

// One provider sign-in driven by the browser script, then a forced refresh.
Result<void> sign_in(Client& client, std::string_view role) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto outcome = std::make_shared<BrowserOutcome>();
  // Copied into a string because the opener keeps it, while the view belongs to the caller.
  const std::string role_text(role);
  // The opener starts the script and returns success at once, so the client can go on waiting
  // while the form is filled in. A script that fails is therefore reported through the cancel flag
  // and the outcome, not by this return value.
  auto opener = [cancel, outcome, role_text](const std::string& address) -> Result<void> {
    const std::string request = ordered_json{{"url", address}, {"role", role_text}}.dump();
    std::thread([cancel, outcome, request] {
      Result<void> result = run_browser_script(request);
      // Only a failed script stops the client's wait; a script that is
      // done must not cancel a sign-in that is about to finish.
      if (!result) cancel->store(true);
      // The result is stored under the lock, so the waiting side cannot miss it between testing
      // its condition and going to sleep.
      std::lock_guard lock(outcome->mutex);
      outcome->outcome = std::move(result);
      outcome->arrived.notify_all();
    }).detach();
    return ok();
  };
  // If this fails, the function returns without waiting for the script; the detached thread keeps
  // its own references to the flag and the outcome.
  QURO_TRY_VOID(client.login_with(cancel, opener));
  {
    std::unique_lock lock(outcome->mutex);
    // The sign-in may finish before the script has exited, so the script gets up to 5 more
    // seconds. The condition is tested first, so an outcome that is already there returns without
    // waiting.
    if (!outcome->arrived.wait_for(lock, 5s, [&] { return outcome->outcome.has_value(); })) {
      return fail("浏览器回调没有完成");
    }
    if (!*outcome->outcome) return fail(outcome->outcome->error());
  }
  // The expiry is moved to the present before the account request, so that this request has to go
  // out with renewed tokens.
  QURO_TRY(bool expired, client.expire_session_at(std::chrono::system_clock::now()));
  if (!expired) checks::stop_check("assertion failed: session present after sign-in");
  QURO_TRY_VOID(client.request<nlohmann::json>("GET", "v1/account"));
  return ok();
}

std::string lesson_time(std::chrono::sys_time<std::chrono::nanoseconds> instant) {
  return kit::write_rfc3339_utc(instant);
}

}  // namespace

Result<void> provider_smoke() {
  const auto address = checks::environment_text("KELU_CLASSROOM_URL");
  if (!address) return fail("缺少测试服务地址");
  // Neither sign-in is remembered: the clients have no login folder.
  ClientOptions options;
  options.login_folder = std::optional<std::filesystem::path>();
  QURO_TRY(Client teacher, Client::create(*address, options));
  QURO_TRY(Client student, Client::create(*address, options));
  // Both conditions are checked before the first sign-in, so no test login is started against an
  // address that is not loopback.
  if (!is_loopback(teacher.base()) || std::getenv("KELU_OIDC_TEST_CREDENTIALS") == nullptr) {
    return fail("真实身份测试仅允许显式配置的本机服务");
  }

  QURO_TRY_VOID(sign_in(teacher, "owner"));
  QURO_TRY_VOID(sign_in(student, "student"));

  // 9-11. The teacher's organisation.
  QURO_TRY(nlohmann::json organisation,
           teacher.request<nlohmann::json>("POST", "v1/account/bootstrap",
                                           ordered_json{{"name", "真实身份课堂"}, {"homeRegion", "nz"}}));
  const auto id = organisation.is_object() ? organisation.find("id") : organisation.end();
  if (id == organisation.end() || !id->is_string()) return fail("缺少机构");
  const std::string tenant = id->get<std::string>();
  QURO_TRY(Catalog teacher_catalog, teacher.catalog(tenant));
  // An empty suffix yields the tenant's path prefix, and the endpoint names below are appended to
  // it.
  QURO_TRY(const std::string base, teacher.tenant_path(tenant, ""));

  // 12-15. Course, invitation, acceptance.
  QURO_TRY(Course course, teacher.request<Course>("POST", base + "courses",
                                                  ordered_json{{"title", "OIDC 教师与学生"},
                                                               {"teacherIds", ordered_json::array({teacher_catalog.account.user.id})}}));
  QURO_TRY(nlohmann::json invitation,
           teacher.request<nlohmann::json>("POST", base + "invitations",
                                           ordered_json{{"role", "student"}, {"courseId", course.id}, {"email", kStudentAddress}}));
  // The id is passed on as the JSON value that was received. It stays null if the answer has none,
  // and the accept request then carries null.
  ordered_json accepted_id;
  if (invitation.is_object() && invitation.contains("id")) accepted_id = invitation["id"];
  QURO_TRY_VOID(student.request<nlohmann::json>("POST", base + "invitations/accept", ordered_json{{"id", accepted_id}}));
  QURO_TRY(Catalog student_catalog, student.catalog(tenant));
  // Membership is read from the student's own catalog, not taken from the answer to the
  // acceptance.
  const bool joined = std::ranges::any_of(student_catalog.courses, [&](const Course& item) { return item.id == course.id; });
  if (!joined) return fail("真实身份邀请失败");

  // 16-17. A lesson and the live class on it.
  const auto starts = std::chrono::system_clock::now() + 2h;
  // The lesson lies ahead of now: a run at 10:00 UTC plans it for 12:00 to 12:45 UTC.
  QURO_TRY(Lesson lesson, teacher.request<Lesson>("POST", base + "lessons",
                                                  ordered_json{{"courseId", course.id},
                                                               {"title", "真实身份课堂"},
                                                               {"startsAt", lesson_time(starts)},
                                                               {"endsAt", lesson_time(starts + 45min)},
                                                               {"timeZone", "Pacific/Auckland"}}));
  QURO_TRY_VOID(checks::classroom_smoke(teacher.clone(), student.clone(), tenant, lesson.id));

  std::fputs("OIDC_PROVIDER_SMOKE_OK real_keycloak=true pkce=true refresh=true api_jwt_verification=true "
             "invitation=true room_websocket=true keychain_tested=false\n",
             stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace quro_core::control::auth
