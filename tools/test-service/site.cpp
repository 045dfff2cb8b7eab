#include "site.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "demo_study.h"
#include "reply.h"
#include "server.h"

namespace quro_test_service {
namespace {

constexpr RouteRules kSite{.faults = FaultPolicy::Exempt, .access = Access::Open};

// What one page of the site is for: its heading (also the window's title)
// and a few lines of its own.
struct SitePage {
  std::string_view heading;
  std::string body;  // HTML
};

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// What the page of `path` needs of the service's state.
struct SiteFacts {
  // For "report/{id}": the name of that user when they study in a studio;
  // their report is their own, anyone else's is the class's.
  std::optional<std::string> student;
  bool has_video = false;
};

SiteFacts site_facts(const State& state, std::string_view path) {
  constexpr std::string_view kReport = "report/";
  SiteFacts facts;
  facts.has_video = state.demo_video != nullptr;
  if (!path.starts_with(kReport)) return facts;
  const auto user = state.catalog.users.find(std::string(path.substr(kReport.size())));
  if (user == state.catalog.users.end()) return facts;
  const auto& memberships = user->second.memberships;
  if (std::ranges::any_of(memberships, [](const CatalogMembership& membership) { return membership.role == "student"; })) {
    facts.student = user->second.display_name.value_or("同学");
  }
  return facts;
}

SitePage site_page(std::string_view path, std::string_view homework_id, const SiteFacts& facts) {
  if (path.starts_with("report/")) {
    if (facts.student) {
      return {"学习报告",
              "<p>" + escaped(*facts.student) + "本周上课 2 节，都按时到了。</p>"
              "<ul><li>读完绘本 3 本</li><li>新认识的字 12 个</li><li>作业按时完成 4 份</li></ul>"
              "<p class=\"soft\">报告每周一更新。</p>"};
    }
    return {"学习报告",
            "<p>本周上课 2 节，出勤 7 人次。</p>"
            "<ul><li>读完绘本 3 本</li><li>新认识的字 12 个</li><li>作业按时完成 4 份</li></ul>"
            "<p class=\"soft\">报告每周一更新。</p>"};
  }
  if (path.starts_with("study/homework/")) {
    // The page of the homework its address names, not of another; one
    // the demo does not hold gets the reading task with its example.
    const auto homework = demo_homework_text(homework_id).value_or(
        DemoHomeworkText{"读一读：春天的诗", "跟着老师示范，把《春天的诗》大声读一遍，读完录下来交给老师。", true});
    std::string body = "<h2>" + escaped(homework.title) + "</h2>";
    body += "<p>" + escaped(homework.instructions.empty() ? "按老师在作业页上的要求完成。" : homework.instructions) + "</p>";
    if (homework.example) {
      body += "<h2>老师示范</h2>";
      body += facts.has_video ? "<video controls preload=\"metadata\" width=\"320\" src=\"/site/media/example.mp4\"></video>"
                              : "<p class=\"soft\">示范视频还没有上传。</p>";
    }
    // The program's homework page only lists homework and opens this page,
    // so the hand-in is this page's; the stand-in takes none.
    body += "<p class=\"soft\">这是演示网站的作业页，只能查看，不能在这里交作业。</p>";
    return {"作业", std::move(body)};
  }
  if (path.starts_with("study/student/")) return {"学生学习", "<p>这位学生的作业、识字和上课记录。</p>"};
  if (path.starts_with("study/bank/")) return {"字库", "<p>已学过的字，按课次排列。</p>"};
  if (path.starts_with("study/learn/")) return {"识字练习", "<p>看字、听音、组词，一次练 10 个字。</p>"};
  return {"库罗中文", "<p>这个页面还没有内容。</p>"};
}

// The page asks the app's bridge for the access token and reads
// "v1/account" with it; once the answer is known the window's title is the
// heading, and a refused or missing token is said in the title and on the
// page. Its ground is a colour of its own (0xE3F1E6), kept beside and
// below the narrow column of text, so a probe can tell the page itself
// from the window around it.
std::string page_html(const SitePage& page) {
  return fmt::format(R"HTML(<!doctype html>
<html lang="zh"><head><meta charset="utf-8"><title>库罗中文</title>
<style>
body {{ margin:0; background:#E3F1E6; font-family:sans-serif; color:#24313B; }}
main {{ max-width:340px; padding:20px 24px; }}
h1 {{ font-size:22px; margin:0 0 12px; }} h2 {{ font-size:16px; margin:16px 0 8px; }}
p, li {{ font-size:14px; line-height:22px; }} .soft {{ color:#5F6F7A; font-size:12px; }}
</style></head>
<body><main><h1>{0}</h1>{1}<p class="soft" id="verdict">正在确认登录…</p></main>
<script>
(function () {{
  var heading = {2};
  var words = {{ TOKEN_OK: '已用你在程序里登录的账号打开。', TOKEN_REFUSED: '登录已失效，请回到程序重新登录',
                TOKEN_FAILED: '没有拿到登录信息', NO_BRIDGE: '请在库罗中文程序里打开这个页面' }};
  function done(verdict) {{
    document.title = verdict === 'TOKEN_OK' ? heading : heading + ' · ' + words[verdict] + '（' + verdict + '）';
    document.getElementById('verdict').textContent = words[verdict];
  }}
  var app = window.quroApp;
  if (!app) {{ done('NO_BRIDGE'); return; }}
  app.token().then(function (token) {{
    var base = app.apiBase.replace(/\/?$/, '/');
    return fetch(base + 'v1/account', {{ headers: {{ Authorization: 'Bearer ' + token }} }})
      .then(function (answer) {{ done(answer.ok ? 'TOKEN_OK' : 'TOKEN_REFUSED'); }});
  }}, function () {{ done('TOKEN_FAILED'); }}).catch(function () {{ done('TOKEN_REFUSED'); }});
}})();
</script></body></html>
)HTML",
                     page.heading, page.body, nlohmann::json(std::string(page.heading)).dump());
}

Reply video_reply(const std::shared_ptr<const std::string>& video) {
  if (!video) return message_reply(404, "视频不存在");
  return Reply{.status = 200, .content_type = "video/mp4", .body = *video, .headers = {}};
}

}  // namespace

void add_site_routes(Routes& routes) {
  routes.add(Method::Get, "/site/media/example\\.mp4", [](Service& service, const httplib::Request&) {
    return video_reply(service.locked([](State& state) { return state.demo_video; }));
  }, kSite);
  routes.add(Method::Get, "/demo/recordings/[0-9a-fA-F-]{36}\\.mp4", [](Service& service, const httplib::Request&) {
    return video_reply(service.locked([](State& state) { return state.demo_video; }));
  }, kSite);
  routes.add(Method::Get, "/site/(.*)", [](Service& service, const httplib::Request& request) {
    const std::string path = request.matches[1];
    const SiteFacts facts = service.locked([&](State& state) { return site_facts(state, path); });
    Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    const std::string homework_id = request.get_param_value("id");
    reply.body = page_html(site_page(path, homework_id, facts));
    return reply;
  }, kSite);
}

}  // namespace quro_test_service
