// Literacy records of courseware decks: every record the operated deck's
// page reports goes into the local queue first and is then uploaded in the
// background, one upload at a time, again every 20 s while records wait;
// and the control line shown beside each deck.
#include <chrono>

#include "control/courseware_controller.h"
#include "control/literacy/mark.h"
#include "control/literacy/queue.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

using namespace std::chrono_literals;
namespace literacy = quro_core::control::literacy;

namespace {

constexpr auto kRetryPeriod = 20s;

// Waits once and does not loop: the repetition comes from `literacy_send`, which starts a new wait
// after an upload that leaves records behind. Only a weak handle is held during the wait.
toolkit::Task<void> literacy_retry(toolkit::WeakEntity<CloudScene> self, toolkit::App& app) {
  co_await app.timer(kRetryPeriod);
  (void)self.update(app, [](CloudScene& scene, CloudScene::Context& cx) { scene.literacy_send(cx); });
}

// Gives an empty string for a value that is not an object, a missing key or a member that is not a
// string, so callers can compare without further checks.
std::string member_text(const nlohmann::ordered_json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Only the side that operates the deck records, and only with a service to name the tenant. A
// record must then be readable and belong to one clear student before it is queued; each refusal
// leaves its own notice and queues nothing.
void CloudScene::literacy_record(const Uuid& object, const nlohmann::json& data, Context& cx) {
  if (!courseware.mine(teacher) || !access) return;
  auto service = access->service();
  if (!service) return;
  const auto student = literacy::tested_student(participants);
  // Set before the checks below, because `courseware_controls` shows the record status only beside
  // this object. A refused record is thus still reported at the deck it came from.
  courseware.literacy_object = object;
  cx.notify();
  // Goes through text because the page's data is plain `json` while the reader is given
  // `ordered_json`.
  const auto made = literacy::mark_of(nlohmann::ordered_json::parse(data.dump()));
  if (!made) {
    courseware.literacy_notice = "这份课件的记录不能上传，请更新课件";
    return;
  }
  if (!student) {
    courseware.literacy_notice = "课堂里有几个学生，记录没有上传：测完在成绩单复制记录，贴到官网";
    return;
  }
  auto queue = literacy::Queue::open();
  literacy::Pending pending;
  pending.tenant = service->tenant;
  pending.student = *student;
  pending.started_at = made->started_at;
  pending.shuffled = made->shuffled;
  pending.mark = made->mark;
  // A successful push returns the number of waiting records and clears any older notice; a failed
  // one shows the queue's error.
  if (auto pushed = queue.push(std::move(pending))) {
    courseware.literacy_notice.clear();
    courseware.waiting = *pushed;
  } else {
    courseware.literacy_notice = pushed.error();
  }
  // Older records still go out after a failed push.
  literacy_send(cx);
}

// `uploading` allows one upload at a time. A call made meanwhile only sets `again`, so several
// calls during one upload lead to a single further run.
void CloudScene::literacy_send(Context& cx) {
  auto service = access ? access->service() : std::nullopt;
  if (!service) return;
  if (courseware.uploading) {
    courseware.again = true;
    return;
  }
  courseware.uploading = true;
  // The background part opens its own queue and owns the service it was given, so it touches no
  // scene state. The counts come back in `sent` and are stored in the completion, which reaches
  // the scene through a weak handle.
  cx.app().background_run(
      [service = std::move(*service)]() mutable {
        auto queue = literacy::Queue::open();
        return queue.send(service.client, service.tenant);
      },
      [weak = cx.weak_entity()](literacy::Sent sent, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          auto& state = scene.courseware;
          // Has to be cleared before the follow-up call below; with the flag still set, that call
          // would only set `again` and return.
          state.uploading = false;
          state.saved += sent.sent;
          state.waiting = sent.waiting;
          // A failure shows as the records still waiting.
          if (sent.refused > 0) state.literacy_notice = std::to_string(sent.refused) + " 条识字记录服务器不收，已放弃";
          scx.notify();
          // A request that came in during the upload is served at once and takes the place of the
          // timer. Otherwise a wait is started only while records remain, so an empty queue ends
          // the cycle.
          if (state.again) {
            state.again = false;
            scene.literacy_send(scx);
          } else if (sent.waiting > 0) {
            scx.spawn([](toolkit::WeakEntity<CloudScene> self, toolkit::App& inner) {
                 return literacy_retry(std::move(self), inner);
               })
                .detach();
          }
        });
      });
}

// Sends records left in the queue from before, once per scene. Until there is access the check
// stays open for a later call; after that `checked` is set whether or not anything was waiting.
void CloudScene::literacy_check(Context& cx) {
  if (courseware.checked || !access) return;
  courseware.checked = true;
  const auto service = access->service();
  if (service && literacy::Queue::open().waiting(service->tenant) > 0) literacy_send(cx);
}

// Returns the control line and the deck's error text, or nothing if the object is not a web deck
// on the board with a courseware entry. The line may be empty, as it is for a teacher operating
// the deck with no records to report.
std::optional<std::pair<std::string, std::string>> CloudScene::courseware_controls(const Uuid& object, Context& cx) const {
  const auto* shown = board.read(cx.app()).model.doc.get(object);
  const auto item = courseware.items.find(object);
  if (shown == nullptr || !std::holds_alternative<model::Web>(shown->content) || item == courseware.items.end()) {
    return std::nullopt;
  }
  const auto controller = quro_core::control::courseware::controller(courseware.participants);
  const bool operate = courseware.mine(teacher);
  std::string who;
  if (!controller) {
    // The teacher operates its decks without a line of its own.
    if (!operate) who = "跟随老师";
  } else if (*controller == courseware.me) {
    who = "老师已授权你操作";
  } else {
    // Numbers students by their order among the participants, skipping other roles: for teacher,
    // student A, student B with B in control, the position is 2 of 2. The number is dropped when
    // there is only one student or the controller is not among them.
    std::size_t students = 0;
    std::size_t position = 0;
    if (courseware.participants.is_array()) {
      for (const auto& person : courseware.participants) {
        if (member_text(person, "role") != "student") continue;
        ++students;
        if (position == 0 && controller && member_text(person, "id") == *controller) position = students;
      }
    }
    const std::string name = students == 1 || position == 0 ? "学生" : "学生 " + std::to_string(position);
    who = name + "已授权操作";
  }
  const std::string records = courseware.literacy_object == object ? courseware.literacy_status() : std::string();
  std::string line = who;
  // The separator appears only when both parts have text.
  if (!records.empty()) line = line.empty() ? records : line + " · " + records;
  return std::pair{std::move(line), item->second.error};
}

}  // namespace workspace::cloud_scene
