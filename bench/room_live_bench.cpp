// The live followers' share of the room's 16 ms pump tick: ink and eraser,
// text, pen and PDF view, each with 32 records waiting on its channel
// (0, 3, 4 and 1) from an allowed writer, on boards without a window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "control/checks/memory_events.h"
#include "kit/clock.h"
#include "scene/board/board.h"
#include "scene/live/ink_preview.h"
#include "scene/live/pen_preview.h"
#include "scene/live/text_preview.h"
#include "toolkit/toolkit.h"
#include "workspace/room/ink_live.h"
#include "workspace/room/pdf_live.h"
#include "workspace/room/pen_live.h"
#include "workspace/room/text_live.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::checks::MemoryEvents;
using quro_core::control::checks::MemoryInbox;
using quro_core::kit::Uuid;
using quro_core::transport::Channel;
using quro_core::transport::Order;

// Goes into the room state, the preview session and the ink, text and pen records, so all of them
// name one class. It has to stay a parseable UUID, because the result of Uuid::parse is
// dereferenced directly.
const char* const kBenchSession = "6f1c1f0e-8a43-4c55-9a3b-1f0f2a6c7d01";

// Builds a live room seen from the student's side. The bindings tie each participant to the name
// its MemoryEvents end carries, "t" for the teacher and "s" for the student, and mediaEpoch "3" is
// the text form of the 3 in the session and the records.
quro_core::control::room::State bench_state() {
  quro_core::control::room::State state;
  // Version "5" is the number the records below carry as author_version or room_version; change
  // them together.
  const ordered_json teacher{{"id", "0b7e9d4e-1111-4c55-9a3b-1f0f2a6c7d01"}, {"role", "teacher"}, {"status", "present"},
                             {"canWriteBoard", true}, {"version", "5"}};
  const ordered_json student{{"id", "0b7e9d4e-2222-4c55-9a3b-1f0f2a6c7d01"}, {"role", "student"}, {"status", "present"},
                             {"canWriteBoard", true}, {"version", "7"}};
  state.room = {{"session", {{"id", kBenchSession}, {"status", "live"}}},
                {"participants", ordered_json::array({teacher, student})},
                {"mediaPlan",
                 {{"mediaEpoch", "3"},
                  {"bindings", ordered_json::array({{{"participantId", teacher["id"]}, {"vendorUserId", "t"}},
                                                    {{"participantId", student["id"]}, {"vendorUserId", "s"}}})}}}};
  state.participant = student;
  return state;
}

void BM_FollowersWithThirtyTwoWaitingPerChannel(benchmark::State& bench) {
  // Declared before the app, which is given a pointer to it through the options, so it is
  // destroyed after the app.
  quro_core::kit::VirtualClock clock;
  toolkit::AppOptions options;
  options.clock = &clock;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  auto app = toolkit::App::create(toolkit::headless_platform({}), options);
  auto board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
  // The two ends take the same inboxes in opposite order, which makes what the teacher sends the
  // student's to receive.
  auto teacher_inbox = std::make_shared<MemoryInbox>();
  auto student_inbox = std::make_shared<MemoryInbox>();
  MemoryEvents teacher("t", teacher_inbox, student_inbox);
  auto student = std::make_shared<MemoryEvents>("s", student_inbox, teacher_inbox);
  const auto state = bench_state();
  const workspace::room::PreviewSession session{"s", student, *Uuid::parse(kBenchSession), 3};

  workspace::room::ink_live::LiveInk ink;
  ink.report = nullptr;
  workspace::room::text_live::LiveText text;
  workspace::room::pen_live::LivePen pen;
  workspace::room::pdf_live::PdfFollower pdf;
  workspace::room::pdf_live::NoPdfViews views;

  // Lives outside the loop so numbers keep rising across iterations: the first sends 1 to 32, the
  // second 33 to 64. Ink, text and pen records of one round share a number.
  std::uint64_t sequence = 0;
  auto now = quro_core::kit::MonotonicTime(1h);
  for (auto _ : bench) {
    // Building, encoding and sending the 128 records (32 on each of four channels) stays out of
    // the measured time.
    bench.PauseTiming();
    for (int i = 0; i < 32; ++i) {
      ++sequence;
      quro_core::scene::ink_preview::Preview stroke;
      for (int p = 0; p < 100; ++p) stroke.points.push_back({static_cast<float>(p), static_cast<float>(p % 9)});
      stroke.session = *Uuid::parse(kBenchSession);
      stroke.media_epoch = 3;
      // A fresh id each round gives 32 separate strokes of 100 points per iteration, not 32
      // updates of one; the text record reuses the id as its object.
      stroke.stroke = Uuid::v4(quro_core::kit::system_random());
      stroke.sequence = sequence;
      stroke.author_version = 5;
      stroke.width = 3;
      (void)teacher.send(Channel::Ink, Order::Unordered, *stroke.encode());
      quro_core::scene::text_preview::TextPreview typed;
      typed.text = "正在输入的文字";
      typed.session = stroke.session;
      typed.media_epoch = 3;
      typed.object = stroke.stroke;
      typed.sequence = sequence;
      typed.author_version = 5;
      typed.width = 200;
      typed.font_size = 24;
      (void)teacher.send(Channel::Text, Order::Unordered, *typed.encode());
      quro_core::scene::pen_preview::PenPreview pointer;
      pointer.session = stroke.session;
      pointer.media_epoch = 3;
      pointer.sequence = sequence;
      pointer.room_version = 5;
      // The y value runs from 0 to 31, so successive pen records differ in position.
      pointer.point = quro_core::model::XY{10, static_cast<float>(i)};
      (void)teacher.send(Channel::Pen, Order::Unordered, *pointer.encode());
      (void)teacher.send(Channel::Pdf, Order::Unordered, std::string(136, 'x'));
    }
    // One iteration stands for one pump tick: ten iterations move the followers' time by 160 ms,
    // however long they really take.
    now += 16ms;
    bench.ResumeTiming();
    ink.tick(now, session, state, board, *app);
    text.tick(now, session, state, board, *app);
    pen.tick(now, session, state, board, *app);
    // This follower is given views instead of the board and app, and its waiting records are 136
    // filler bytes each, unlike the encoded messages on the other channels.
    pdf.tick(now, session, state, views);
  }
}
// The time covers all four ticks together; against a 16 ms pump tick, 160 microseconds would be
// one percent.
BENCHMARK(BM_FollowersWithThirtyTwoWaitingPerChannel)->Unit(benchmark::kMicrosecond);

}  // namespace
