// Opens one toolkit window on GTK and checks web objects in it against a
// fixture site this probe serves on loopback: the site token goes only to
// the configured origin and the current load's secret; courseware messages
// go both ways and the package's page cannot reach the network; the
// scheme serves a real load; the mouse reaches a page outside the UI's
// holes and the UI inside them; keys reach a page that has the focus; a snapshot has the page's colours; the
// clipboard reads files, pictures, rich and plain text; the media lab's own
// page passes its embed checks, its prompt answers, its player loops; the
// material library's preview of the fixture page shows its snapshot, goes
// live on the toggle and back to a fresh snapshot. Prints
// "WEB_PROBE_OK ..." and exits 0, or the reason and non-zero. Run by the
// web objects test under its own Xvfb with a temporary HOME.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "native/media/kelu_host.h"
#include "native/services.h"
#include "native/web/kelu_web.h"
#include "scene/web/view.h"
#include "toolkit/toolkit.h"
#include "workspace/library_web/preview.h"
#include "drawn_window.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long something the probe asks for may take to happen before it counts as
// never: long, because a sanitizer build on a loaded machine is slow, and a
// wait ends as soon as the thing happens.
constexpr std::chrono::milliseconds kEventLimit = 120s;

namespace {

// Fills the whole window and counts left presses. The count sits behind a shared pointer, so each
// handler that render makes and the probe's own reads refer to one number. The routing checks
// compare the count before and after a press to tell whether the UI got it.
struct ProbeRoot {
  std::shared_ptr<int> clicks = std::make_shared<int>(0);
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ProbeRoot>&) {
    auto counter = clicks;
    return toolkit::div().size_full().on_mouse_down(toolkit::MouseButton::Left,
                                                    [counter](const toolkit::MouseDownEvent&, toolkit::Window&, toolkit::App&) { ++*counter; });
  }
};

// The last argument turns parse exceptions off, so a status that is not JSON gives a discarded
// value here instead of throwing.
nlohmann::json status_of(void* web) { return nlohmann::json::parse(kelu_web_status(web), nullptr, false); }

// Takes the waiting messages out until the poll returns null. A message comes out once, so a check
// that looks for several of them, or for one that may come early, has to keep what it drained in a
// vector of its own.
std::vector<std::string> drain(void* web) {
  std::vector<std::string> messages;
  while (const char* m = kelu_web_poll(web)) messages.emplace_back(m);
  return messages;
}

// GTK hands over the list but not the widgets in it, so only the list is freed. It picks no
// particular window. The probe calls it while its own window is open and before it opens a prompt
// or the preview window. Returns null when there is no toplevel.
GtkWidget* first_toplevel() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* first = toplevels != nullptr ? GTK_WIDGET(toplevels->data) : nullptr;
  g_list_free(toplevels);
  return first;
}

// Every web view inside `widget`, in the order GTK holds them.
void collect_views(GtkWidget* widget, std::vector<WebKitWebView*>& views) {
  if (widget == nullptr) return;
  // A web view is a GTK container too, so this test has to come before the container test.
  // Returning here keeps the walk out of the view's own children.
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    views.push_back(WEBKIT_WEB_VIEW(widget));
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  // The children come as a new list of borrowed widgets, so the list is freed after the walk and
  // the widgets are left alone.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* node = children; node != nullptr; node = node->next) collect_views(GTK_WIDGET(node->data), views);
  g_list_free(children);
}

// Binary mode keeps the bytes as given, which the range check and the clipboard offers depend on.
// The temporary stream closes at the end of the statement, so the file is complete before the
// caller hands its path to another program.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Searches depth first, the widget itself before its children, and stops at the first match: once
// `found` is set the loop looks at no further sibling. Returns null when nothing under `widget`
// has the name.
GtkWidget* find_named(GtkWidget* widget, const char* name) {
  if (widget == nullptr) return nullptr;
  if (std::strcmp(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* node = children; node != nullptr && found == nullptr; node = node->next)
    found = find_named(GTK_WIDGET(node->data), name);
  g_list_free(children);
  return found;
}

// Answers the lab's prompt once it shows: types `text` and presses the
// button with `response`.
struct PromptAnswer {
  std::string text;
  gint response;
};

// A GLib timeout callback that owns its `data`. While no dialog is visible it returns CONTINUE and
// is called again after the same interval. Once it has answered it frees `data` and returns
// REMOVE, so the freed pointer is not used by another tick.
gboolean answer_prompt(gpointer data) {
  auto* answer = static_cast<PromptAnswer*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* node = toplevels; node != nullptr; node = node->next) {
    // Hidden dialogs do not count. With several visible ones the last in GTK's list is answered.
    if (GTK_IS_DIALOG(node->data) && gtk_widget_get_visible(GTK_WIDGET(node->data))) dialog = GTK_WIDGET(node->data);
  }
  g_list_free(toplevels);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  // The text is typed for a cancelled prompt as well, so that the caller can check that cancelling
  // throws it away. A dialog without the field still gets its response.
  if (GtkWidget* field = find_named(dialog, "lab-prompt-field")) gtk_entry_set_text(GTK_ENTRY(field), answer->text.c_str());
  gtk_dialog_response(GTK_DIALOG(dialog), answer->response);
  delete answer;
  return G_SOURCE_REMOVE;
}

nlohmann::json host_status(KeluHostHandle* host) { return nlohmann::json::parse(kelu_host_status(host), nullptr, false); }

}  // namespace

// Starts the fixture site on a thread of its own, writes the package, then runs the toolkit's loop
// with all checks in one coroutine. The checks run in order and the first failure ends the run.
// Its number becomes the exit status and its sentence goes to stderr, so a number points to one
// place in the sequence.
int main() {
  // The library preview step shows the built-in fixture page.
  ::setenv("KELU_WEB_SCENE_TEST", "", 1);
  // The fixture site: its pages, and a counter of requests that courseware
  // must never make.
  httplib::Server server;
  // Raised by the server's threads and read by the checks on the UI thread, hence atomic.
  std::atomic<int> leaked{0};
  // The pages that point at the other origin need the port, but they are registered before it is
  // known. They capture it by reference, and it gets its value before the server starts to listen,
  // so no request sees the 0.
  int port = 0;
  server.Get("/site", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>site</title><script>"
                    "window.quroApp.token().then(function(t){document.title='token:'+t;},"
                    "function(e){document.title='error:'+e.message;});</script>",
                    "text/html");
  });
  server.Get("/framed", [&](const httplib::Request&, httplib::Response& res) {
    // The frame comes from the same server and port, but under the name localhost instead of
    // 127.0.0.1. A different host makes it a different origin, which lets one server play both
    // sides.
    res.set_content("<!doctype html><title>framed</title><iframe src='http://localhost:" + std::to_string(port) +
                        "/evil'></iframe>",
                    "text/html");
  });
  server.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>away</title><script>location.href='http://localhost:" + std::to_string(port) +
                        "/evil';</script>",
                    "text/html");
  });
  // A page of the right origin that forges a request without the secret.
  server.Get("/forge", [](const httplib::Request&, httplib::Response& res) {
    // Two forgeries: a pair whose first part is a wrong secret, and a bare string with no secret
    // at all. The check further down therefore waits for two dropped messages.
    res.set_content("<!doctype html><title>forge</title><script>var h=window.webkit.messageHandlers.quroApp;"
                    "h.postMessage(['guess', JSON.stringify({type:'token',id:7})]);"
                    "h.postMessage(JSON.stringify({type:'token',id:8}));</script>",
                    "text/html");
  });
  server.Get("/evil", [](const httplib::Request&, httplib::Response& res) {
    // Serves as the foreign page for both the frame and the page that tries to leave. It posts
    // straight to the message handler, once with an empty secret and once with none. Anything of
    // it that shows up in an inbox is a failure.
    res.set_content("<!doctype html><title>evil</title><script>var h=window.webkit.messageHandlers.quroApp;"
                    "h.postMessage(['', JSON.stringify({type:'token',id:9})]);"
                    "h.postMessage(JSON.stringify({type:'token',id:9}));"
                    "document.title=typeof window.quroApp;</script>",
                    "text/html");
  });
  server.Get("/ping", [&](const httplib::Request&, httplib::Response& res) {
    ++leaked;
    res.set_content("pong", "text/plain");
  });
  // Binding and listening are separate steps because the system picks the free port here, and the
  // site address and the package's page are built from it.
  port = server.bind_to_any_port("127.0.0.1");
  // Listening blocks, so it has its own thread. The thread is joined when it goes out of scope,
  // and that join ends only after server.stop() at the end of main.
  std::jthread serving([&] { server.listen_after_bind(); });
  const std::string site = "http://127.0.0.1:" + std::to_string(port);

  // A courseware package in a temporary folder.
  char folder_name[] = "/tmp/web-probe-package-XXXXXX";
  // The X's of the name are replaced in place, so the name has to be a writable array and is read
  // only after this call.
  if (::mkdtemp(folder_name) == nullptr) return 3;
  const fs::path package = folder_name;
  // The page reports on itself. It connects with three pages, takes n from a restore, and commits
  // {n} when it becomes controller. It tries the network twice, by fetch and by image, and ignores
  // the errors because the server's counter decides. If window.quro.record exists it reports its
  // background colour after 300 ms. Last it asks for bytes 2-5 of data.bin and reports status,
  // body and Content-Range.
  write_file(package / "index.html",
             "<!doctype html><html><head><link rel=stylesheet href='style.css'></head><body>"
             "<div id=box style='width:1024px;height:768px'></div><script>"
             "var seen=0;window.quro.onrole=function(r){if(r==='controller')window.quro.commit({n:seen});};"
             "window.quro.connect({state:function(){return {n:seen};},restore:function(d){seen=d.n;},pages:3});"
             "fetch('" + site + "/ping').catch(function(){});"
             "var img=new Image();img.src='" + site + "/ping';"
             "var css=getComputedStyle(document.body).backgroundColor;"
             "window.quro.record&&setTimeout(function(){window.webkit.messageHandlers.quro.postMessage("
             "JSON.stringify({type:'style',color:getComputedStyle(document.body).backgroundColor}));},300);"
             "fetch('data.bin',{headers:{Range:'bytes=2-5'}}).then(function(r){return r.text().then(function(t){"
             "window.webkit.messageHandlers.quro.postMessage(JSON.stringify({type:'range',status:r.status,body:t,"
             "range:r.headers.get('Content-Range')}));});}).catch(function(e){"
             "window.webkit.messageHandlers.quro.postMessage(JSON.stringify({type:'range',error:String(e)}));});"
             "</script></body></html>");
  write_file(package / "style.css", "body{margin:0;background:rgb(0,128,0)}");
  // Ten bytes, each equal to its own offset. Range ends are inclusive, so bytes 2-5 are "2345" and
  // the answer's header has to read "bytes 2-5/10".
  write_file(package / "data.bin", "0123456789");

  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "WEB_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = toolkit::App::create(std::move(*platform));
  // Stays 10 if the loop ends before the checks set a result, so an early end is not taken for
  // success.
  int status = 10;
  std::string report;
  // The closure refers to status, report, site and package in main. That holds because run returns
  // only after the loop has quit, while those variables still exist.
  app->run([&](toolkit::App& cx) {
    toolkit::WindowOptions options;
    options.title = "web probe";
    options.size = {1100, 800};
    auto window = cx.open_window<ProbeRoot>(options, [](toolkit::Window&, toolkit::App& c) {
      return c.make_entity<ProbeRoot>(ProbeRoot{});
    });
    if (!window) {
      report = "open: " + window.error();
      status = 4;
      cx.quit();
      return;
    }
    // The checks are a coroutine on the application's own loop. Each co_await hands control back,
    // so GTK and WebKit can do the work the check is waiting for; a blocking wait here would hold
    // up that same work. The window handle is copied in because `window` belongs to the enclosing
    // callback.
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
      // The web objects still to be released. Both `fail` and the last step walk this list, so a
      // new object has to be added to it before the next check that can fail.
      std::vector<void*> webs;
      // Releases the web objects, records the reason and the exit status, and asks the loop to
      // quit. It returns nothing, so `co_return fail(...)` reports and ends the coroutine in one
      // statement. Without the co_return the checks would go on with released objects.
      auto fail = [&](int code, std::string why) {
        for (void* w : webs) kelu_web_release(w);
        report = std::move(why);
        status = code;
        c.quit();
      };
      // The later steps press at window positions and send key events to the window, so they need
      // it drawn and settled first.
      if (co_await drawn_window::wait(c, handle, drawn_window::Drawn::Settled, kEventLimit) == nullptr) co_return fail(5, "GTK never drew the window");
      toolkit::Window* win = c.window(handle.id());
      win->set_background(toolkit::transparent_black());
      void* view = win;
      const ProbeRoot& root = handle.root(c)->read(c);
      // Waits up to `limit` for `done`, placing `placed` every frame.
      auto wait_for = [&](std::function<bool()> done, std::chrono::milliseconds limit,
                          std::function<void()> placed = {}) -> toolkit::Task<bool> {
        // Time is counted in sleeps of 20 ms, not by a clock, so a limit of 300 ms is 15 rounds
        // and lasts longer on a slow machine. `done` runs once a round and may have side effects;
        // many callers drain messages in it.
        for (auto waited = 0ms; waited < limit; waited += 20ms) {
          // Placing comes before the test, so `done` judges a page that was placed in this same
          // round.
          if (placed) placed();
          if (done()) co_return true;
          co_await c.timer(20ms);
        }
        // One more look after the last sleep, so something that happened during it still counts.
        co_return done();
      };

      // --- The site token ---
      const std::string configuration = R"({"origin":")" + site + R"(","apiBase":"x","tenantId":"t"})";
      // The address is the good one and only the configuration differs, by the slash after the
      // origin. A refusal can therefore come only from the origin's form.
      if (kelu_web_site(view, (site + "/site").c_str(), (R"({"origin":")" + site + R"(/"})").c_str()) != nullptr) {
        co_return fail(20, "a configuration origin with a trailing slash was taken");
      }
      void* good = kelu_web_site(view, (site + "/site").c_str(), configuration.c_str());
      if (good == nullptr) co_return fail(21, "the site page was refused");
      webs.push_back(good);
      std::vector<std::string> asked;
      // The condition moves the drained messages into `asked`, since they cannot be polled a
      // second time for the comparison below.
      if (!co_await wait_for([&] { for (auto& m : drain(good)) asked.push_back(m); return !asked.empty(); }, kEventLimit)) {
        co_return fail(22, "the site page asked for no token: " + std::string(kelu_web_status(good)));
      }
      if (asked.front() != R"({"type":"token","id":1})") co_return fail(23, "token request: " + asked.front());
      // The answer carries the id of the request, 1. The page then puts the token into its title,
      // and the status reports the title, so "token:T0K" shows the whole way there and back.
      kelu_web_call(good, R"({"id":1,"token":"T0K"})");
      if (!co_await wait_for([&] { return status_of(good)["title"] == "token:T0K"; }, kEventLimit)) {
        co_return fail(24, "the token did not reach the page: " + std::string(kelu_web_status(good)));
      }

      void* framed = kelu_web_site(view, (site + "/framed").c_str(), configuration.c_str());
      void* away = kelu_web_site(view, (site + "/away").c_str(), configuration.c_str());
      void* forged = kelu_web_site(view, (site + "/forge").c_str(), configuration.c_str());
      webs.push_back(framed);
      webs.push_back(away);
      webs.push_back(forged);
      if (!co_await wait_for([&] { return kelu_web_dropped(forged) >= 2; }, kEventLimit)) {
        co_return fail(25, "a request without the secret was not refused: dropped " +
                               std::to_string(kelu_web_dropped(forged)));
      }
      // The frame and the leaving page give no sign when they are stopped. Their silence can only
      // be judged after they have had some time, here a fixed second on top of the wait for the
      // forgeries.
      co_await c.timer(1000ms);
      if (!drain(forged).empty()) co_return fail(29, "a request without the secret reached the inbox");
      if (!drain(framed).empty()) co_return fail(26, "a message of the other origin's frame reached the inbox");
      if (!drain(away).empty()) co_return fail(27, "a page that tried to leave spoke");
      const std::string away_url = status_of(away)["url"];
      if (!away_url.starts_with(site)) co_return fail(28, "the site page left its origin: " + away_url);

      // --- Packaged courseware ---
      void* course = kelu_web_create(view, "index.html", nullptr, package.c_str(), 2, 1, 768);
      if (course == nullptr) co_return fail(30, "the package was refused");
      webs.push_back(course);
      std::vector<std::string> said;
      // Adds new messages to `said` and searches everything kept so far, so a message that arrived
      // while another was awaited still counts. For the same reason `said` has to be cleared
      // before waiting for a fresh message of a kind that came earlier.
      auto heard = [&](const std::string& part) {
        for (auto& m : drain(course)) said.push_back(m);
        for (auto& m : said) {
          if (m.find(part) != std::string::npos) return true;
        }
        return false;
      };
      if (!co_await wait_for([&] { return heard(R"("type":"connect")"); }, kEventLimit)) {
        co_return fail(31, "no connect from the package: " + std::string(kelu_web_status(course)));
      }
      if (!heard(R"("pages":3)") || !heard(R"("version":2)")) co_return fail(32, "connect lacks its fields");
      // The page's restore sets `seen` to 5 and its state function returns {n: seen}. An answer
      // with id r1 and n of 5 shows that the data arrived and was taken over before the state was
      // read.
      kelu_web_call(course, R"({"type":"restore","data":{"n":5},"id":"r1"})");
      if (!co_await wait_for([&] { return heard(R"({"type":"state","id":"r1")") && heard(R"("data":{"n":5})"); }, kEventLimit)) {
        co_return fail(33, "restore was not answered with its state");
      }
      kelu_web_call(course, R"({"type":"role","role":"controller","offset":0})");
      if (!co_await wait_for([&] { return heard(R"("type":"commit")"); }, kEventLimit)) co_return fail(34, "no commit as controller");
      // The raw string needs its own delimiter because the colour text contains a closing bracket
      // followed by a quote, which would end a plain raw string too early.
      if (!co_await wait_for([&] { return heard(R"x("color":"rgb(0, 128, 0)")x"); }, kEventLimit)) {
        co_return fail(35, "the package's style sheet was not served");
      }
      // This comes after the colour report on purpose. The page starts its two network attempts
      // first and reports the colour at least 300 ms later, so the attempts had time to reach the
      // server.
      if (leaked.load() != 0) co_return fail(36, "packaged courseware reached the network");
      // A byte range through WebKit: a real 206 with its part of the file.
      if (!co_await wait_for([&] { return heard(R"("type":"range")"); }, kEventLimit)) co_return fail(37, "no answer to a range");
      if (!heard(R"x({"type":"range","status":206,"body":"2345","range":"bytes 2-5/10"})x")) {
        std::string all;
        for (auto& m : said) all += m + " ";
        co_return fail(38, "the range was not answered with 206: " + all);
      }

      // --- The checks' courseware package, clicked by position ---
      // Element 0 steps on, 1 picks its first card, 6 plays its own tone;
      // the page reports them, and the level this side set, when read.
      const fs::path lesson = fs::path(QURO_CHECK_FIXTURES) / "courseware-test";
      void* checked = kelu_web_create(view, "index.html", nullptr, lesson.c_str(), 3, 1, 768);
      if (checked == nullptr) co_return fail(90, "the checks' package was refused");
      webs.push_back(checked);
      std::vector<std::string> lesson_said;
      auto lesson_heard = [&](const std::string& part) {
        for (auto& m : drain(checked)) lesson_said.push_back(m);
        for (auto& m : lesson_said) {
          if (m.find(part) != std::string::npos) return true;
        }
        return false;
      };
      if (!co_await wait_for([&] { return lesson_heard(R"("type":"connect")"); }, kEventLimit)) {
        co_return fail(91, "the checks' package did not connect: " + std::string(kelu_web_status(checked)));
      }
      // Numbers the reads, so that a late answer to an earlier read is not mistaken for the
      // current one.
      int reads = 0;
      // The page's state as it answers a "read" now. A read is asked again
      // each second until the page answers: on a loaded machine the first
      // may come before the page's script runs again.
      auto read_state = [&]() -> toolkit::Task<nlohmann::json> {
        nlohmann::json data;
        for (int asked = 0; asked < 30 && data.is_null(); ++asked) {
          const std::string id = std::to_string(++reads);
          kelu_web_call(checked, (R"({"type":"read","id":)" + id + "}").c_str());
          // The comma at the end matters: without it the prefix for id 1 would also match the
          // answers to 10 or 11.
          const std::string answer = R"({"type":"state","id":)" + id + ",";
          co_await wait_for([&] {
            for (auto& m : drain(checked)) lesson_said.push_back(m);
            for (auto& m : lesson_said) {
              if (m.starts_with(answer)) data = nlohmann::json::parse(m, nullptr, false)["data"];
            }
            return !data.is_null();
          }, 1s);
        }
        co_return data;
      };
      // Waits until the page's state holds `member` = `wanted`; the last
      // state read, or null.
      auto state_shows = [&](std::string member, nlohmann::json wanted) -> toolkit::Task<nlohmann::json> {
        nlohmann::json seen;
        for (int tries = 0; tries < 50; ++tries) {
          seen = co_await read_state();
          if (seen.is_object() && seen.contains(member) && seen[member] == wanted) co_return seen;
          co_await c.timer(100ms);
        }
        co_return seen.is_null() ? nlohmann::json("no state") : seen;
      };
      const nlohmann::json first = co_await read_state();
      // The whole state is compared, so an extra or missing member fails as well. JSON numbers
      // compare by value, so a volume of 1.0 equals this 1.
      const nlohmann::json fresh{{"step", 0},   {"picked", nlohmann::json::array()}, {"sound", "idle"},
                                 {"volume", 1}, {"page", 1},                         {"log", nlohmann::json::array()}};
      if (first != fresh) {
        co_return fail(92, "the checks' package starts as " + first.dump() + ", dropped " +
                               std::to_string(kelu_web_dropped(checked)) + ", " + std::string(kelu_web_status(checked)));
      }
      kelu_web_check(checked, 0);
      nlohmann::json seen = co_await state_shows("step", 1);
      if (seen["step"] != 1) co_return fail(93, "click 0 did not step on: " + seen.dump());
      if (seen["page"] != 2) co_return fail(86, "click 0 did not open the second page: " + seen.dump());
      // The deck's pages, turned by the host, stop at the third.
      if (!lesson_heard(std::string(R"("pages":3,"turn":true)"))) co_return fail(87, "the package announced no three-page deck");
      // The page stands at 2 here. The first turn leads to 3 and the second has nowhere to go, so
      // the state has to stay at page 3 with step still 1.
      kelu_web_call(checked, R"({"type":"turn","dir":1})");
      kelu_web_call(checked, R"({"type":"turn","dir":1})");
      seen = co_await state_shows("page", 3);
      if (seen["page"] != 3 || seen["step"] != 1) co_return fail(88, "the turns did not reach page 3: " + seen.dump());
      // An answer card logs its character and, while this side operates,
      // reports a record the classroom can keep.
      kelu_web_call(checked, R"({"type":"role","role":"controller","offset":0})");
      const nlohmann::json mouth = nlohmann::json::parse(R"(["口"])");
      const nlohmann::json mouths = nlohmann::json::parse(R"(["口","口"])");
      kelu_web_check(checked, 3);
      seen = co_await state_shows("log", mouth);
      if (seen["log"] != mouth) co_return fail(89, "click 3 did not log its answer: " + seen.dump());
      if (!co_await wait_for([&] { return lesson_heard(std::string(R"("type":"record")")) && lesson_heard(std::string(R"("hanzi":"口")")); },
                             kEventLimit)) {
        co_return fail(99, "click 3 reported no record");
      }
      // Clicking the same card again has to add a second entry to the log and leave `picked`
      // empty.
      kelu_web_check(checked, 3);
      seen = co_await state_shows("log", mouths);
      if (seen["picked"] != nlohmann::json::array()) co_return fail(89, "a second answer kept its card: " + seen.dump());
      kelu_web_check(checked, 1);
      const nlohmann::json brain = nlohmann::json::array({"脑"});
      seen = co_await state_shows("picked", brain);
      if (seen["picked"] != brain) co_return fail(94, "click 1 did not pick its card: " + seen.dump());
      // The level is set before the tone starts, to show that a new tone begins at it. Further
      // down it is changed to 0 during the tone, which must go on playing.
      kelu_web_call(checked, R"({"type":"volume","volume":0.25})");
      kelu_web_check(checked, 6);
      seen = co_await state_shows("sound", "playing");
      if (seen["sound"] != "playing") co_return fail(95, "click 6 did not play the page's tone: " + seen.dump());
      // The player may hand the page back the level its pipeline holds,
      // rounded on the way (0.2499983… on a busy machine): near is the level.
      const bool at_level = seen["volume"].is_number() && std::fabs(seen["volume"].get<double>() - 0.25) < 1e-3;
      if (!at_level) co_return fail(96, "the page's tone ignores this side's level: " + seen.dump());
      kelu_web_call(checked, R"({"type":"volume","volume":0})");
      seen = co_await state_shows("volume", 0);
      if (seen["volume"] != 0 || seen["sound"] != "playing") {
        co_return fail(97, "a level set while the tone plays: " + seen.dump());
      }
      seen = co_await state_shows("sound", "idle");
      if (seen["sound"] != "idle") co_return fail(98, "the page's tone never ended: " + seen.dump());

      // --- The checks' converted presentation: three pages the host turns ---
      // Each turn that moves reports the new page as a commit; a turn past
      // the last page reports nothing, so a follower is never sent a page
      // the deck does not have.
      const fs::path deck_root = fs::path(QURO_CHECK_FIXTURES) / "deck-test";
      void* deck = kelu_web_create(view, "index.html", nullptr, deck_root.c_str(), 2, 1, 720);
      if (deck == nullptr) co_return fail(100, "the deck package was refused");
      webs.push_back(deck);
      std::vector<nlohmann::json> deck_said;
      // Drains into `deck_said` and rebuilds the commits from everything heard so far, in order of
      // arrival. The list can only grow, so callers may wait for its size and then compare the
      // whole sequence.
      auto deck_commits = [&] {
        for (auto& m : drain(deck)) deck_said.push_back(nlohmann::json::parse(m, nullptr, false));
        std::vector<nlohmann::json> commits;
        for (auto& m : deck_said) {
          if (m.is_object() && m.value("type", "") == "commit") commits.push_back(m["data"]);
        }
        return commits;
      };
      const bool deck_connected = co_await wait_for([&] {
        (void)deck_commits();
        return std::ranges::any_of(deck_said, [](const nlohmann::json& m) {
          return m.is_object() && m.value("type", "") == "connect" && m.value("pages", 0) == 3 && m.value("turn", false);
        });
      }, kEventLimit);
      if (!deck_connected) co_return fail(101, "the deck announced no three turnable pages: " + std::string(kelu_web_status(deck)));
      kelu_web_call(deck, R"({"type":"role","role":"controller","offset":0})");
      const auto page_state = [](int page) { return nlohmann::json{{"page", page}, {"step", nlohmann::json::array()}}; };
      // The commits expected so far. Each turn is sent only after the page before it was reported:
      // wait for 1 and turn, wait for 2 and turn. When the loop ends `wanted` holds pages 1, 2, 3,
      // and the commit of page 3 may still be on its way.
      std::vector<nlohmann::json> wanted{page_state(1)};
      for (const int page : {2, 3}) {
        if (!co_await wait_for([&] { return deck_commits().size() >= wanted.size(); }, kEventLimit)) {
          co_return fail(102, "the deck did not report page " + std::to_string(page - 1));
        }
        kelu_web_call(deck, R"({"type":"turn","dir":1})");
        wanted.push_back(page_state(page));
      }
      // The turn past the last page, then one back: only the way back reports.
      kelu_web_call(deck, R"({"type":"turn","dir":1})");
      kelu_web_call(deck, R"({"type":"turn","dir":-1})");
      // The full expected sequence is 1, 2, 3, 2. Had the turn past the end reported anything, it
      // would stand fourth and the comparison would fail.
      wanted.push_back(page_state(2));
      const bool all_reported = co_await wait_for([&] { return deck_commits().size() >= wanted.size(); }, kEventLimit);
      if (!all_reported || deck_commits() != wanted) {
        co_return fail(103, "the deck's turns reported " + nlohmann::json(deck_commits()).dump());
      }

      // --- The mouse: a page outside its hole, the UI inside it ---
      // The page at half scale at (100, 100); a hole over its top-left quarter.
      auto place_course = [&] { kelu_web_place(course, 3, 100, 100, 512, 384, 0, 0, 1100, 800); };
      // The condition is never true, so this simply places the page for 300 ms before the first
      // press.
      co_await wait_for([] { return false; }, 300ms, place_course);
      said.clear();
      const int clicks_before = *root.clicks;
      kelu_web_press(view, 400, 300, 0, 0);
      if (!co_await wait_for([&] { return heard(R"({"type":"pointer"})"); }, kEventLimit, place_course)) {
        co_return fail(40, "a press on the page did not reach it");
      }
      if (*root.clicks != clicks_before) co_return fail(41, "a press on the page reached the UI too");
      // The hole is given in the page's own size. 512 by 384 of 1024 by 768 is, at half scale, the
      // window area from 100 to 356 across and 100 to 292 down. The press at (150, 150) falls
      // inside it and the one at (400, 300) outside.
      const float hole[] = {0, 0, 0, 512, 384};
      kelu_web_mask(course, hole, 5);
      said.clear();
      kelu_web_press(view, 150, 150, 0, 0);
      // Asks for exactly one more click, so a press delivered twice would not pass.
      if (!co_await wait_for([&] { return *root.clicks == clicks_before + 1; }, kEventLimit, place_course)) {
        co_return fail(42, "a press in the hole did not reach the UI");
      }
      if (heard(R"({"type":"pointer"})")) co_return fail(43, "a press in the hole reached the page");
      kelu_web_place(course, 1, 100, 100, 512, 384, 0, 0, 1100, 800);
      said.clear();
      kelu_web_press(view, 400, 300, 0, 0);
      // Nothing is expected to happen, so there is no event to wait for and the time is fixed.
      co_await wait_for([] { return false; }, 500ms);
      if (heard(R"({"type":"pointer"})")) co_return fail(44, "a page that is only shown took the mouse");

      // --- Keys reach a page being operated ---
      // The window sees every key first; once a click has given the page
      // the focus, the key must travel on to it.
      void* typing = kelu_web_create(view, "",
                                    "<!doctype html><body style='margin:0'><input id=field autofocus "
                                    "oninput='document.title=this.value' style='width:600px;height:200px'></body>",
                                    nullptr, 0, 1, 0);
      webs.push_back(typing);
      auto place_typed = [&] { kelu_web_place(typing, 3, 0, 0, 1024, 768, 0, 0, 1100, 800); };
      if (!co_await wait_for([&] { return status_of(typing)["ready"] == true; }, kEventLimit, place_typed)) {
        co_return fail(45, "the typing page did not load: " + std::string(kelu_web_status(typing)));
      }
      std::vector<WebKitWebView*> typing_views;
      collect_views(first_toplevel(), typing_views);
      if (typing_views.empty()) co_return fail(46, "no web view to type into");
      // The newest page's view is taken as the last one in GTK's order. The field's autofocus
      // works only inside the page; the widget needs GTK's focus as well before keys are passed to
      // it.
      gtk_widget_grab_focus(GTK_WIDGET(typing_views.back()));
      // The key goes through the window's own event path, as one from the
      // X server would after GTK read it.
      GtkWidget* typing_toplevel = first_toplevel();
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(typing_toplevel));
      for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* key = gdk_event_new(type);
        // Freeing the event drops a reference to its window and frees its string. The event
        // therefore gets a reference and a copy of its own.
        key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(typing_toplevel)));
        key->key.send_event = TRUE;
        key->key.time = GDK_CURRENT_TIME;
        key->key.keyval = GDK_KEY_k;
        key->key.string = g_strdup("k");
        key->key.length = 1;
        GdkKeymapKey* codes = nullptr;
        gint count = 0;
        // The event also carries the key's hardware code, looked up in the display's keymap. If
        // the keymap has no entry for the letter, the code keeps its initial value.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(typing_toplevel)), GDK_KEY_k,
                                              &codes, &count) && count > 0) {
          key->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
        }
        g_free(codes);
        // An event built by hand names no device, so the seat's keyboard is set as its source.
        gdk_event_set_device(key, gdk_seat_get_keyboard(seat));
        gtk_main_do_event(key);
        gdk_event_free(key);
      }
      if (!co_await wait_for([&] { return status_of(typing)["title"] == "k"; }, kEventLimit, place_typed)) {
        co_return fail(47, "a key typed into the focused page did not reach it: " + std::string(kelu_web_status(typing)));
      }
      kelu_web_place(typing, 0, 0, 0, 0, 0, 0, 0, 0, 0);

      // --- A snapshot of a known page ---
      void* red = kelu_web_create(view, "", "<!doctype html><body style='margin:0;background:rgb(255,0,0)'></body>",
                                  nullptr, 0, 1, 0);
      webs.push_back(red);
      if (!co_await wait_for([&] { return status_of(red)["frames"].get<int>() >= 1; }, kEventLimit)) {
        co_return fail(50, "no snapshot of the red page: " + std::string(kelu_web_status(red)));
      }
      // A row is 1024 pixels of 4 bytes, 4096 bytes, and there are 768 rows: 3,145,728 bytes in
      // all.
      std::vector<std::uint8_t> pixels(4096 * 768);
      // The order of the three calls matters. The short buffer has to get 0 without using the
      // snapshot up, because the next call still expects it. The third call then shows that one
      // snapshot is handed out once.
      if (kelu_web_frame(red, pixels.data(), static_cast<std::uint32_t>(pixels.size() - 1)) != 0) {
        co_return fail(51, "a buffer one byte short got pixels");
      }
      if (kelu_web_frame(red, pixels.data(), static_cast<std::uint32_t>(pixels.size())) != 4096 * 768) {
        co_return fail(52, "the snapshot was not handed out");
      }
      if (kelu_web_frame(red, pixels.data(), static_cast<std::uint32_t>(pixels.size())) != 0) {
        co_return fail(53, "a snapshot was handed out twice");
      }
      // Row 384, column 512: 1,572,864 + 2,048 = byte 1,574,912. Red is looked for in the third
      // byte, as the pixels are stored blue, green, red, alpha. Ten steps of deviation are allowed
      // per colour and none for alpha.
      const std::size_t middle = 4096 * 384 + 512 * 4;
      if (pixels[middle] > 10 || pixels[middle + 1] > 10 || pixels[middle + 2] < 245 || pixels[middle + 3] != 255) {
        co_return fail(54, "the snapshot is not red: " + std::to_string(pixels[middle]) + "," +
                               std::to_string(pixels[middle + 1]) + "," + std::to_string(pixels[middle + 2]));
      }
      if (status_of(red)["nonblank"] != false) co_return fail(55, "a single-colour page counted as not blank");

      // --- A web process that ends is reported, and the page loads again ---
      std::vector<WebKitWebView*> views;
      // The views are collected anew because the red page was created after the first collection.
      // Its view is expected last, and the crash count of `red` confirms that the right process
      // was ended.
      collect_views(first_toplevel(), views);
      if (views.empty()) co_return fail(56, "no web views in the window");
      webkit_web_view_terminate_web_process(views.back());
      if (!co_await wait_for([&] { return status_of(red)["crashes"] == 1; }, kEventLimit)) {
        co_return fail(57, "the ended web process was not reported: " + std::string(kelu_web_status(red)));
      }
      if (status_of(red)["error"] != "网页进程已退出，请重新加载" || status_of(red)["ready"] != false) {
        co_return fail(58, "the status after the end: " + std::string(kelu_web_status(red)));
      }
      kelu_web_action(red, 1);
      // `ready` was just checked to be false, so seeing it true again can only come from the new
      // load.
      if (!co_await wait_for([&] { return status_of(red)["ready"] == true; }, kEventLimit)) {
        co_return fail(59, "the page did not load again: " + std::string(kelu_web_status(red)));
      }

      // --- A page whose server refuses says so in words, not a bare code ---
      // A port that was just free on the loopback: nothing listens there.
      int refusing_port = 0;
      {
        // The server lives only in this block. Its end gives the port back, while the number is
        // kept for the address.
        httplib::Server closed;
        refusing_port = closed.bind_to_any_port("127.0.0.1");
      }
      const std::string refused_address = "https://127.0.0.1:" + std::to_string(refusing_port) + "/";
      void* refusing = kelu_web_create(view, refused_address.c_str(), nullptr, nullptr, 0, 1, 0);
      if (refusing == nullptr) co_return fail(110, "no web object for " + refused_address);
      webs.push_back(refusing);
      if (!co_await wait_for([&] { return !status_of(refusing)["error"].get<std::string>().empty(); }, kEventLimit)) {
        co_return fail(111, "a refused page reported no failure: " + std::string(kelu_web_status(refusing)));
      }
      const std::string refused_text = status_of(refusing)["error"].get<std::string>();
      // The engine reports this one as a cancelled operation of the network
      // layer, so its kind stays general; the sentence must be there.
      const std::size_t words = refused_text.find("）：");
      // The message has the form of a fixed opening, a kind in full-width brackets, a colon and a
      // sentence. A match of rfind at position 0 means the text starts with the opening. The size
      // test asks for at least one byte after the bracket and colon, so an empty sentence fails.
      if (refused_text.rfind("网页加载失败（", 0) != 0 || words == std::string::npos ||
          refused_text.size() <= words + std::strlen("）：")) {
        co_return fail(112, "a refused page's failure: " + refused_text);
      }

      // --- A port the engine never opens is told, not left a white page ---
      // The engine puts an empty page in its place without a failure of
      // its own; nothing is sent to the port.
      void* restricted = kelu_web_create(view, "https://127.0.0.1:1/", nullptr, nullptr, 0, 1, 0);
      if (restricted == nullptr) co_return fail(113, "no web object for port 1");
      webs.push_back(restricted);
      if (!co_await wait_for([&] { return !status_of(restricted)["error"].get<std::string>().empty(); }, kEventLimit)) {
        co_return fail(114, "a refused port reported no failure: " + std::string(kelu_web_status(restricted)));
      }
      const std::string restricted_text = status_of(restricted)["error"].get<std::string>();
      if (restricted_text.find("端口") == std::string::npos || status_of(restricted)["ready"] != false) {
        co_return fail(115, "a refused port's status: " + std::string(kelu_web_status(restricted)));
      }

      // --- The media lab's own page, prompt and player ---
      KeluHostHandle* host = kelu_host_create(view);
      kelu_host_bounds(host, 1, 40, 40, 600, 400);
      kelu_host_scene(host, 2);
      // Three kinds of input that are refused: markup that begins with an upper-case doctype, an
      // address with another scheme, and plain words. The status is read right after the call, so
      // the refusal has to be immediate. The page accepted next begins with the lower-case
      // doctype.
      for (const char* refused : {"<!DOCTYPE html><p>upper case</p>", "ftp://127.0.0.1/x", "no address"}) {
        kelu_host_load_web(host, refused);
        if (host_status(host)["webStatus"] != "请输入 http 或 https 网页地址" || host_status(host)["webReady"] != false) {
          kelu_host_release(host);
          co_return fail(70, std::string("the lab page took ") + refused);
        }
      }
      kelu_host_load_web(host,
                         "<!doctype html><html><head><title>lab</title></head><body style='height:3000px'>"
                         "<input id=answer><button id=count onclick=\"window.n=(window.n||0)+1;"
                         "document.getElementById('result').textContent=String(window.n)\">+</button>"
                         "<div id=result>0</div></body></html>");
      if (!co_await wait_for([&] { return host_status(host)["webReady"] == true; }, kEventLimit)) {
        const std::string why = kelu_host_status(host);
        kelu_host_release(host);
        co_return fail(71, "the lab page did not load: " + why);
      }
      // The title may arrive later than `webReady`, so it has its own wait. The result is not used
      // because the next line looks at title and status together.
      co_await wait_for([&] { return host_status(host)["webTitle"] == "lab"; }, kEventLimit);
      if (host_status(host)["webTitle"] != "lab" || host_status(host)["webStatus"] != "网页已加载") {
        const std::string why = kelu_host_status(host);
        kelu_host_release(host);
        co_return fail(72, "the lab page's title or status: " + why);
      }
      kelu_host_embed_check(host, 0);
      const bool typed = co_await wait_for([&] { return host_status(host)["webTest"] == true; }, kEventLimit);
      kelu_host_embed_check(host, 1);
      const bool kept = co_await wait_for([&] { return host_status(host)["webPersist"] == true; }, kEventLimit);
      if (!typed || !kept) {
        const std::string why = kelu_host_status(host);
        kelu_host_release(host);
        co_return fail(73, "the embed checks failed: " + why);
      }
      // The timer is set before the prompt opens, because the call returns only with the answer
      // and the callback has to run in the meantime. The first prompt must return the typed text,
      // including a character outside ASCII. The cancelled one must return an empty string,
      // neither "edited" nor the initial "room".
      g_timeout_add(300, &answer_prompt, new PromptAnswer{"https://example.com/课", GTK_RESPONSE_OK});
      const std::string entered = kelu_host_prompt(host, 1, "http://");
      g_timeout_add(300, &answer_prompt, new PromptAnswer{"edited", GTK_RESPONSE_CANCEL});
      const std::string cancelled = kelu_host_prompt(host, 0, "room");
      if (entered != "https://example.com/课" || !cancelled.empty()) {
        kelu_host_release(host);
        co_return fail(75, "the prompt answered '" + entered + "' and '" + cancelled + "'");
      }
      const fs::path clip = fs::path(std::getenv("HOME")) / "lab.mp4";
      // 15 frames at 15 a second make one second of video. The command returns when the file is
      // finished, so it can be opened right after.
      const std::string make_clip = "gst-launch-1.0 -q videotestsrc num-buffers=15 ! "
                                    "video/x-raw,width=320,height=240,framerate=15/1 ! x264enc ! mp4mux ! filesink "
                                    "location='" + clip.string() + "' >/dev/null 2>&1";
      if (std::system(make_clip.c_str()) != 0) {
        kelu_host_release(host);
        co_return fail(76, "gst-launch-1.0 could not make the lab's clip");
      }
      kelu_host_open_video(host, clip.c_str());
      kelu_host_scene(host, 1);
      if (!co_await wait_for([&] { return host_status(host)["videoReady"] == true; }, kEventLimit)) {
        const std::string why = kelu_host_status(host);
        kelu_host_release(host);
        co_return fail(77, "the lab's video did not get ready: " + why);
      }
      kelu_host_player_action(host, 0);
      // The clip lasts one second: its position going back while it still
      // plays means it looped.
      int furthest = 0;
      nlohmann::json looped;
      const bool loops = co_await wait_for([&] {
        looped = host_status(host);
        if (looped["videoPlaying"] != true || looped["videoVisible"] != true) return false;
        const int at = looped["videoMs"].get<int>();
        // With a furthest position of 900 ms, a reading of 60 counts as a loop because 260 is
        // below 900. A reading of 750 does not, so small steps backwards are ignored.
        if (at + 200 < furthest) return true;
        furthest = std::max(furthest, at);
        return false;
      }, kEventLimit);
      if (!loops) {
        kelu_host_release(host);
        co_return fail(78, "the lab's video did not loop on show: " + looped.dump());
      }
      // The same action as before the loop check; this time it has to leave the player paused.
      kelu_host_player_action(host, 0);
      if (!co_await wait_for([&] { return host_status(host)["videoPlaying"] == false; }, kEventLimit)) {
        kelu_host_release(host);
        co_return fail(79, "the lab's video did not pause");
      }
      kelu_host_release(host);

      // --- The material library's preview of the fixture page ---
      {
        using workspace::library_web::Preview;
        toolkit::WindowOptions preview_options;
        preview_options.title = "library preview";
        preview_options.size = {900, 700};
        auto opened = c.open_window<Preview>(preview_options, [](toolkit::Window&, toolkit::App& app) {
          return app.new_entity<Preview>([](Preview::Context& inner) {
            return Preview::create(std::string(scene::web::kFixtureAddress), workspace::library_web::WebKind{}, inner);
          });
        });
        if (!opened) co_return fail(80, "the preview window did not open: " + opened.error());
        auto preview = opened->root(c);
        // Returns a copy of the state as it is now. It is a function because the waits below need
        // a new reading in each round.
        auto shown = [&] { return preview->read(c).state; };
        // Both conditions are needed: a snapshot with something on it, and an image pointer that
        // may be dereferenced below.
        if (!co_await wait_for([&] { return shown().nonblank && preview->read(c).image != nullptr; }, kEventLimit)) {
          co_return fail(81, "the preview never showed a snapshot: " + preview->read(c).error);
        }
        // The fixture's header band is dark green; below it the page is pale.
        const toolkit::Raster& still = *preview->read(c).image;
        const toolkit::Rgba header = still.pixel(10, 10);
        const toolkit::Rgba body = still.pixel(10, still.height / 2);
        // Colour channels run from 0 to 1 and are scaled to 255 first. A wanted 0x12 is 18, so
        // readings between 2 and 34 pass. The comparison with `body` below rules out a picture
        // that is green all over.
        auto near = [](float value, int wanted) { return std::abs(value * 255.0f - static_cast<float>(wanted)) < 16.0f; };
        if (!near(header.r, 0x12) || !near(header.g, 0x67) || !near(header.b, 0x46) || header == body) {
          co_return fail(82, "the preview's snapshot is not the fixture page");
        }
        // Remembered before the page goes live. After the second toggle the count has to be
        // higher, so the old picture does not pass for a fresh one.
        const std::uint64_t frames_still = shown().frames;
        preview->update(c, [](Preview& p, Preview::Context& inner) { p.toggle(inner); });
        if (!co_await wait_for([&] { return shown().interactive && shown().shown; }, kEventLimit)) {
          co_return fail(83, "the toggle did not show the page live");
        }
        preview->update(c, [](Preview& p, Preview::Context& inner) { p.toggle(inner); });
        if (!co_await wait_for([&] { return !shown().shown && !shown().interactive && shown().frames > frames_still; },
                               kEventLimit)) {
          co_return fail(84, "ending operation did not hide the page behind a fresh snapshot");
        }
        if (preview->read(c).image == nullptr) co_return fail(85, "the preview lost its picture");
        c.window(opened->id())->remove_window();
      }

      // --- The clipboard ---
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      const std::uint8_t* bytes = nullptr;
      std::uint32_t length = 0;
      gtk_clipboard_set_text(clipboard, "纯文本", -1);
      // The code tells the kind of content: 1 for files, 2 for a picture, 3 for text. The bytes
      // come with a length, so the string is built from both.
      if (kelu_clipboard_read(&bytes, &length) != 3 || std::string(reinterpret_cast<const char*>(bytes), length) != "纯文本") {
        co_return fail(60, "plain text did not read as code 3");
      }
      // The empty line between the paths has to disappear and the space inside the first name has
      // to survive.
      kelu_clipboard_write_files("/tmp/a b.txt\n\n/tmp/c.png");
      if (kelu_clipboard_read(&bytes, &length) != 1 ||
          std::string(reinterpret_cast<const char*>(bytes), length) != "/tmp/a b.txt\n/tmp/c.png") {
        co_return fail(61, "written files did not read back as code 1");
      }
      GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
      gdk_pixbuf_fill(picture, 0x0000ffff);
      gtk_clipboard_set_image(clipboard, picture);
      g_object_unref(picture);
      const std::int32_t image_code = kelu_clipboard_read(&bytes, &length);
      // The length is tested before the first four bytes are read. Those bytes are the start of
      // the PNG signature.
      if (image_code != 2 || length < 8 || std::string(reinterpret_cast<const char*>(bytes), 4) != "\x89PNG") {
        co_return fail(62, "a picture did not read as PNG with code 2");
      }
      // Offers of another program (xclip serves one type each).
      struct Foreign {
        // The type offered, the bytes put on the clipboard, then the code and the text expected
        // back.
        const char* type;
        std::string bytes;
        std::int32_t code;
        std::string read;
      };
      // Begins like a JPEG but holds no picture. It can come back unchanged only if the stored
      // bytes are passed on without decoding.
      const std::string jpeg("\xFF\xD8\xFF\xE0 not decoded, kept as stored");
      const Foreign offers[] = {
          {"text/uri-list", "# comment\r\nfile:///tmp/x%20y.txt\r\nhttps://example.com/\r\n", 1, "/tmp/x y.txt"},
          {"x-special/gnome-copied-files", "copy\nfile:///tmp/one.txt\nfile:///tmp/two.txt", 1, "/tmp/one.txt\n/tmp/two.txt"},
          {"image/jpeg", jpeg, 2, jpeg},
          {"UTF8_STRING", "外来文本", 3, "外来文本"},
          // Rich text alone: its plain text.
          {"text/rtf", "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 SimSun;}}\\f0 \\'d6\\'d0\\'ce\\'c4 \\u25991? ok\\par}", 3,
           "中文 文 ok\n"},
      };
      const fs::path offered = fs::path(std::getenv("HOME")) / "offer.bin";
      for (const auto& offer : offers) {
        write_file(offered, offer.bytes);
        const std::string command = "xclip -selection clipboard -t " + std::string(offer.type) + " -i '" +
                                    offered.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) co_return fail(63, std::string("xclip could not offer ") + offer.type);
        // Lets the application's loop run between the change of the clipboard's owner and the
        // read.
        co_await c.timer(200ms);
        const std::int32_t code = kelu_clipboard_read(&bytes, &length);
        const std::string read(reinterpret_cast<const char*>(bytes), length);
        if (code != offer.code || read != offer.read) {
          co_return fail(64, std::string("the foreign ") + offer.type + " read as " + std::to_string(code) + ": " + read);
        }
      }
      // Clearing works only on a clipboard this program owns, and at this point xclip owns it.
      // Setting an empty text takes it over first.
      gtk_clipboard_set_text(clipboard, "", -1);
      gtk_clipboard_clear(clipboard);
      for (void* w : webs) kelu_web_release(w);
      webs.clear();
      // The packaged courseware compiled the engine's content rules: their
      // folder and the program's cache folder are this user's alone.
      const char* cache_home = std::getenv("XDG_CACHE_HOME");
      // An XDG_CACHE_HOME that is not an absolute path is ignored, and .cache in the home folder
      // is used instead.
      const fs::path cache = (cache_home != nullptr && cache_home[0] == '/' ? fs::path(cache_home)
                                                                            : fs::path(std::getenv("HOME")) / ".cache") /
                             "quroclass";
      for (const fs::path& folder : {cache, cache / "web-rules"}) {
        std::error_code error;
        const auto perms = fs::status(folder, error).permissions();
        // The mode has to be exactly 0700: 0755 fails because others may read, and 0500 fails
        // because the owner may not write.
        if (error || (perms & fs::perms::all) != fs::perms::owner_all) {
          co_return fail(65, folder.string() + " is not private: " + std::to_string(static_cast<int>(perms & fs::perms::all)));
        }
      }
      // Reached only when no check failed. The web objects test searches the output for
      // WEB_PROBE_OK and library_preview=yes, so a change of these words has to be made there too.
      report = "WEB_PROBE_OK token=yes frame_refused=yes courseware=yes checks_package=yes range=206 offline=yes routing=yes typing=yes lab=yes snapshot=red refused_page=yes library_preview=yes clipboard=yes";
      status = 0;
      c.quit();
    }).detach();
  });
  // Makes the listening call return, so that the server thread can be joined when main ends.
  server.stop();
  fs::remove_all(package);
  std::fprintf(stderr, "%s\n", report.c_str());
  return status;
}
