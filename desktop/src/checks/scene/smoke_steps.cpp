// The numbered scripted steps of the room and product checks. A step acts on
// this client's board as a user would, inside one update of the board, and
// asserts only what must show at once: the board is local-first, so an
// insert, a drag, a page turn or a stroke shows before any server answers.
// Whether two clients agree afterwards is the probes' business.
#include <cstdlib>
#include <string>

#include "checks/harness/fixture.h"
#include "checks/harness/format.h"
#include "checks/harness/stop.h"
#include "control/checks/test_pictures.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

using BoardContext = toolkit::Context<scene::Board>;
using quro_core::model::Tool;

// A board point in view points (relative to the painted bounds).
model::XY step_view_point(const scene::Board& shown, model::XY point) {
  // Board units are scaled first and the pan added after, since the pan is already in view points.
  // With zoom 2 and pan (10, 0), board point (30, 5) becomes (70, 10).
  const float zoom = shown.model.zoom();
  const model::XY pan = shown.model.pan();
  return {point.x * zoom + pan.x, point.y * zoom + pan.y};
}

// The same point measured from the window instead of the painted bounds. Step 41 hands these
// points to begin_move, while model.motion takes view points, so it subtracts the bounds' origin
// again between the two calls.
model::XY step_window_point(const scene::Board& shown, model::XY point) {
  const model::XY view = step_view_point(shown, point);
  return {view.x + shown.bounds.origin.x, view.y + shown.bounds.origin.y};
}

// Calls such as remove, resize and undo take no id, so a step that means a certain object has to
// name it here first, as both selection and target.
void step_select(scene::Board& shown, const Uuid& id) {
  shown.model.set_selection({id});
  shown.model.set_target(id);
}

// Steps 37 and 38 use this so that their undo runs with no object named, unlike steps 33 and 34,
// which select a material first.
void step_clear_selection(scene::Board& shown) {
  shown.model.set_selection({});
  shown.model.set_target(std::nullopt);
}

// Brings the object forward unless the board reports it locked.
void step_bring_front(scene::Board& shown, const Uuid& id, BoardContext& bcx) {
  if (shown.object_locked(id)) return;
  // The model's gesture is finished before the order changes, and the board is told of a change
  // only if raise reports one.
  shown.model.finish();
  if (shown.raise(id)) shown.changed(bcx);
}

// The frame is copied out, so a value noted before an edit still holds the old numbers when it is
// compared afterwards. A missing object gives nullopt.
std::optional<model::Frame> step_frame(const scene::Board& shown, const Uuid& id) {
  const auto* object = shown.model.doc.get(id);
  if (object == nullptr) return std::nullopt;
  return object->frame;
}

// The page a PDF object shows: its reader view's, else its own.
std::optional<std::size_t> step_shown_page(const scene::Board& shown, const Uuid& id) {
  // The reader view wins over the page stored in the object, which may lag behind it. Pages count
  // from 0. An object that is missing, or is no PDF and has no view, gives nullopt.
  if (auto view = shown.model.doc.views.find(id); view != shown.model.doc.views.end()) return view->second.page();
  const auto* object = shown.model.doc.get(id);
  if (object == nullptr) return std::nullopt;
  if (const auto* pdf = std::get_if<model::Pdf>(&object->content)) return pdf->page;
  return std::nullopt;
}

// Without a reader view there is no anchor. Steps 23 and 25 therefore take a view that first
// appears during the step as a change of anchor.
std::optional<quro_core::scene::pdf_view::Anchor> step_reader_anchor(const scene::Board& shown, const Uuid& id) {
  auto view = shown.model.doc.views.find(id);
  if (view == shown.model.doc.views.end()) return std::nullopt;
  return view->second.anchor();
}

// This only words the report; step 6 compares the frames themselves, not these strings.
std::string step_frame_text(const std::optional<model::Frame>& frame) {
  if (!frame) return "None";
  return "Some(Frame { position: XY { x: " + checks::number_text(frame->position.x) +
         ", y: " + checks::number_text(frame->position.y) + " }, size: XY { x: " + checks::number_text(frame->size.x) +
         ", y: " + checks::number_text(frame->size.y) + " } })";
}

// The standard equality report without a sentence of its own.
std::string step_equality(const std::string& seen, const std::string& wanted) {
  // Left is the value seen and right the value wanted, so the arguments must keep that order or
  // the report reads backwards.
  return "assertion `left == right` failed\n  left: " + seen + "\n right: " + wanted;
}

// For example, ("file materials", 0, 0) gives "file materials has no entry 0 (it has 0)".
std::string step_out_of_range(std::string_view list, std::size_t index, std::size_t length) {
  return std::string(list) + " has no entry " + std::to_string(index) + " (it has " + std::to_string(length) + ")";
}

}  // namespace

// Keeps the windows whose resource is a file asset, in the projection's order. The list is built
// anew on each call, so it reflects edits made earlier in the same step.
std::vector<scene_replica::Window> CloudScene::smoke_materials() const {
  auto windows = replica.projection();
  std::erase_if(windows, [](const scene_replica::Window& window) {
    return !std::holds_alternative<scene_replica::Asset>(window.resource);
  });
  return windows;
}

// Runs one step by its number. The courseware and ink history ranges are taken out first, the
// switch handles the rest, and a number nobody handles stops the check. Many steps build on what
// earlier ones left: step 7 needs a target already set, and step 9 needs two PDFs on pages 0 and
// 1.
void CloudScene::smoke_step(std::uint64_t step, Context& cx) {
  if ((step >= 61 && step <= 66) || step >= 10000) {
    courseware_smoke_step(step, cx);
    return;
  }
  if (step >= 37 && step <= 40) {
    ink_smoke_history(step, cx);
    return;
  }
  auto& app = cx.app();
  // Most steps act on the first file material; the list is read when asked.
  const auto first_file = [&]() -> std::optional<scene_replica::Window> {
    // The window is handed back as a copy, so callers can keep its id and placement while they
    // change the board. An empty list is reported right here, which is why callers simply return
    // on nullopt.
    const auto materials = smoke_materials();
    if (materials.empty()) {
      stop_check(step_out_of_range("file materials", 0, 0));
      return std::nullopt;
    }
    return materials.front();
  };
  // True once the replica holds a confirmation for at least one file material. Steps 1 and 5 use
  // it to show that what they saw came from the local board and not from a server answer.
  const auto confirmed_early = [&] {
    for (const auto& window : smoke_materials()) {
      if (replica.confirmed.contains(window.id)) return true;
    }
    return false;
  };
  // The steps read locals that act fills in as soon as this returns, so act must have run to its
  // end inside the update.
  const auto on_board = [&](auto&& act) {
    board.update(app, [&](scene::Board& shown, BoardContext& bcx) { act(shown, bcx); });
  };

  switch (step) {
    case 0:
      if (preparations.empty()) return stop_check("published prep missing");
      open(preparations.front().id, cx);
      return;
    case 1:
    case 8: {
      if (preparation_items.empty()) return stop_check(step_out_of_range("published items", 0, 0));
      // Both steps insert the same first item, 420 board units apart, so that step 8 leaves two
      // windows of one file whose pages step 9 can tell apart.
      const model::XY at = step == 1 ? model::XY{60, 90} : model::XY{480, 90};
      insert(preparation_items.front().second, at, cx);
      if (step == 8) {
        const auto count = smoke_materials().size();
        if (count != 2) stop_check(step_equality(std::to_string(count), "2"));
        return;
      }
      // Step 1 looks at the board's own document, which must already hold exactly one object,
      // whereas step 8 counts file windows in the replica's projection.
      if (board.read(app).model.doc.objects.size() != 1) return stop_check("insert must be visible before HTTP acknowledgement");
      if (confirmed_early()) stop_check("a material confirmed before the server answered");
      return;
    }
    case 2: {
      const auto first = first_file();
      if (!first) return;
      // This refers to the local copy of the window, so it still gives the place from before the
      // drag when the result is compared below.
      const auto& placement = first->placement;
      std::optional<model::Frame> after;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        shown.model.set_tool(Tool::Select);
        // The press lands 20 board units in from the bottom-right corner, on the object's body and
        // not on its edge.
        const model::XY press = step_view_point(shown, {placement.x + placement.width - 20, placement.y + placement.height - 20});
        const float zoom = shown.model.zoom();
        shown.model.begin(press.x, press.y);
        // Motion is given in view points, so the board distance is multiplied by the zoom. At zoom
        // 0.5, 55 view points move the object 110 board units, which the check below expects in x.
        shown.model.motion(press.x + 110 * zoom, press.y + 35 * zoom);
        shown.finish(bcx);
        after = step_frame(shown, first->id);
      });
      if (!after || after->position.x != placement.x + 110) stop_check("drag waited for server");
      return;
    }
    case 3:
      // No object is named here; the resize falls on whatever the earlier steps left selected.
      on_board([&](scene::Board& shown, BoardContext& bcx) { shown.resize(1.2f, bcx); });
      return;
    case 4: {
      const auto first = first_file();
      if (!first) return;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        step_select(shown, first->id);
        shown.remove(bcx);
      });
      return;
    }
    case 5: {
      if (confirmed_early()) return stop_check("a material confirmed before the server answered");
      on_board([&](scene::Board& shown, BoardContext& bcx) { shown.undo(false, bcx); });
      const auto& shown = board.read(app);
      // Undoing a delete must not bring the shared object back. Once the document is empty, what
      // was kept for drawing it has to be gone too: textures, PDF pages, videos, web views on both
      // the scene and the board, and player states.
      if (!shown.model.doc.objects.empty()) return stop_check("undo resurrected deleted shared ID");
      if (!textures.empty()) return stop_check("deleted image texture retained");
      if (!pdf_pages.empty()) return stop_check("deleted PDF retained");
      if (!videos.empty()) return stop_check("deleted video retained");
      if (!webs.empty() || !shown.webs.empty()) return stop_check("deleted web retained");
      if (!shown.shared_video_states().empty()) stop_check("deleted player retained");
      return;
    }
    case 6: {
      // Unlike steps 19, 24 and 28, which a teacher passes over quietly, this one stops the check
      // if it is run on a teacher.
      if (teacher) return stop_check(std::string(smoke::kNotOnTeacher));
      const auto first = first_file();
      if (!first) return;
      std::optional<model::Frame> before;
      std::optional<model::Frame> after;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        // Both frames are read inside the one update, so a difference can only come from the four
        // attempts between them.
        before = step_frame(shown, first->id);
        step_select(shown, first->id);
        shown.resize(2, bcx);
        shown.remove(bcx);
        step_bring_front(shown, first->id, bcx);
        shown.page(first->id, 1, bcx);
        after = step_frame(shown, first->id);
      });
      // A delete that went through leaves no frame after it. The separate test for that also keeps
      // two missing frames from counting as equal.
      if (!after || after != before) stop_check(step_equality(step_frame_text(after), step_frame_text(before)));
      return;
    }
    case 7: {
      std::optional<std::size_t> page;
      bool selected = false;
      bool paged = false;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        // This turns the page of the object already targeted, not of the first file, so an earlier
        // step must have left a target.
        const auto target = shown.model.target();
        if (!target) return;
        selected = true;
        if (!step_shown_page(shown, *target)) return;
        paged = true;
        shown.page(*target, 1, bcx);
        page = step_shown_page(shown, *target);
      });
      // The update's body only sets flags; the failures are reported out here, the missing target
      // first, because without it the page was never looked up.
      if (!selected) return stop_check("selected object is missing");
      if (!paged) return stop_check("shown page is missing");
      // Pages count from 0, so one turn forward from the first page must show 1.
      if (page != std::optional<std::size_t>(1)) stop_check("page did not change immediately");
      return;
    }
    case 9: {
      const auto pages = board.read(app).shared_pdf_pages();
      if (pages.size() != 2) return stop_check(step_equality(std::to_string(pages.size()), "2"));
      std::optional<Uuid> on_first;
      bool on_second = false;
      // The second half of each entry is the page index. Step 7 turned one copy to page 1 and the
      // copy from step 8 is still on 0; if the two shared their page, one of these finds would be
      // missing.
      for (const auto& [object, shown] : pages) {
        if (shown.second == 0) on_first = object;
        if (shown.second == 1) on_second = true;
      }
      if (!on_first || !on_second) return stop_check("PDF instances shared page state");
      // The copy on page 0 is deleted, which leaves the one that was turned.
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        step_select(shown, *on_first);
        shown.remove(bcx);
      });
      return;
    }
    case 10:
    case 11: {
      if (!ink.enabled) return stop_check("student permission not delivered");
      // The count is taken before drawing, so the stroke has to show as exactly one more: with 3
      // heads noted, the state must list 4 straight away.
      const auto noted = ink.heads.size();
      const auto first = first_file();
      if (!first) return;
      if (auto drawn = ink_smoke_draw(first->id, cx); !drawn) return stop_check(drawn.error());
      if (ink_smoke_state(app).size() != noted + 1) stop_check("ink missing before acknowledgement");
      return;
    }
    case 12: {
      if (teacher) return stop_check(std::string(smoke::kNotOnTeacher));
      if (!ink.participant) return stop_check("local participant is missing");
      const auto& shared = board.read(app).shared_inks;
      std::optional<Uuid> own;
      std::optional<Uuid> other;
      // Picks the first stroke of this participant and the first by someone else, passing over
      // heads the board does not show. Somebody else must therefore have drawn before this step
      // runs.
      for (const auto& [id, head] : ink.heads) {
        if (!shared.contains(id)) continue;
        if (head.author_participant_id == *ink.participant) {
          if (!own) own = id;
        } else if (!other) {
          other = id;
        }
      }
      if (!own) return stop_check("own stroke is missing");
      if (!other) return stop_check("other stroke is missing");
      // The other participant's stroke goes first and the own one second; swapping them would
      // reverse what is tested.
      if (auto edited = ink_smoke_edit_student(*other, *own, cx); !edited) stop_check(edited.error());
      return;
    }
    case 13:
    case 14:
    case 15: {
      const auto first = first_file();
      if (!first) return;
      const std::uint32_t action = step == 13 ? scene::video::Play : step == 14 ? scene::video::Seek : scene::video::Pause;
      // Only the seek carries a position, 7; play and pause pass 0.
      const double value = step == 14 ? 7.0 : 0.0;
      on_board([&](scene::Board& shown, BoardContext& bcx) { shown.video_action(first->id, action, value, bcx); });
      return;
    }
    case 16:
    case 17:
    case 18: {
      const auto first = first_file();
      if (!first) return;
      const std::uint32_t code = step == 16 ? 4 : step == 17 ? 10 : 0;
      on_board([&](scene::Board& shown, BoardContext& bcx) { shown.web_action(first->id, code, bcx); });
      return;
    }
    case 19:
    case 24:
    case 28: {
      if (teacher) return;
      const auto first = first_file();
      if (!first) return;
      bool read_apart = false;
      bool moved = false;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        // Page, reader anchor and frame are noted together, since a student's attempt could show
        // in one of them and leave the other two as they were.
        const auto noted = std::tuple(step_shown_page(shown, first->id), step_reader_anchor(shown, first->id),
                                      step_frame(shown, first->id));
        // A true result means the board accepted the reading input. That is already the failure
        // looked for, so the page turn is not tried after it.
        read_apart = shown.read_pdf(first->id, model::PdfZoom{10, 10, 1.3f}, 0, -120, bcx);
        if (read_apart) return;
        shown.page(first->id, 2, bcx);
        moved = noted != std::tuple(step_shown_page(shown, first->id), step_reader_anchor(shown, first->id),
                                    step_frame(shown, first->id));
      });
      if (read_apart) return stop_check("a student read the PDF apart");
      if (moved) stop_check("a student moved the PDF");
      return;
    }
    case 20:
    case 21: {
      if (!teacher) return;
      const auto first = first_file();
      if (!first) return;
      // Step 20 turns one page forward and step 21 one page back.
      on_board([&](scene::Board& shown, BoardContext& bcx) { shown.page(first->id, step == 20 ? 1 : -1, bcx); });
      return;
    }
    case 22:
    case 26:
    case 29:
    case 30:
      // These numbers have nothing to do on this client. They are listed so that they do not fall
      // to the default, which stops the check.
      return;
    case 23:
    case 25: {
      if (!teacher) return;
      const auto first = first_file();
      if (!first) return;
      std::optional<quro_core::scene::pdf_view::Anchor> before;
      std::optional<quro_core::scene::pdf_view::Anchor> after;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        // The anchor is judged instead of read_pdf's result. It may be missing before the scroll
        // but has to exist afterwards, and it must differ.
        before = step_reader_anchor(shown, first->id);
        (void)shown.read_pdf(first->id, std::nullopt, 0, step == 23 ? -120.0f : -260.0f, bcx);
        after = step_reader_anchor(shown, first->id);
      });
      if (!after) return stop_check("reader view is missing");
      if (after == before) stop_check("reading input waited for network");
      return;
    }
    case 33:
    case 34:
    case 36: {
      const auto first = first_file();
      if (!first) return;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        step_select(shown, first->id);
        if (step == 36) {
          step_bring_front(shown, first->id, bcx);
        } else {
          // False undoes and true redoes, so step 34 puts back what step 33 took away.
          shown.undo(step == 34, bcx);
        }
      });
      return;
    }
    case 41: {
      // Only a student who may edit materials goes through the attempts below. A teacher, or a
      // student without that right, drops to the stop at the end of the case.
      if (!teacher && can_edit_materials) {
        const auto first = first_file();
        if (!first) return;
        bool arranged = false;
        on_board([&](scene::Board& shown, BoardContext& bcx) {
          const auto frame_before = step_frame(shown, first->id);
          if (!frame_before) return;
          // The order is noted beside the frame because a press can bring an object forward
          // without moving it.
          std::vector<Uuid> order_before;
          for (const auto& object : shown.model.doc.objects) order_before.push_back(object.id);
          // All three gestures aim at this first frame, which stays right only as long as none of
          // them moves the object.
          const model::Frame f = *frame_before;
          const float zoom = shown.model.zoom();
          // A move by the top edge.
          const model::XY edge = step_window_point(shown, {f.position.x + 20, f.position.y});
          shown.begin_move(first->id, std::nullopt, edge, bcx);
          // The edge is a window point and motion wants view points, hence the origin is taken
          // off. The 90 by 40 is in board units, scaled by the zoom.
          shown.model.motion(edge.x - shown.bounds.origin.x + 90 * zoom, edge.y - shown.bounds.origin.y + 40 * zoom);
          shown.finish(bcx);
          // A resize by the bottom-right corner.
          const model::XY corner = step_window_point(shown, f.far());
          shown.begin_move(first->id, model::ResizeHandle{1, 1}, corner, bcx);
          shown.model.motion(corner.x - shown.bounds.origin.x + 90 * zoom, corner.y - shown.bounds.origin.y + 40 * zoom);
          shown.finish(bcx);
          // A drag of its centre with the select tool.
          shown.model.set_tool(Tool::Select);
          // begin_press takes a view point, so unlike the two gestures above nothing is subtracted
          // before the motion.
          const model::XY centre = step_view_point(shown, {f.position.x + f.size.x / 2, f.position.y + f.size.y / 2});
          shown.begin_press(first->id, centre, bcx);
          shown.model.motion(centre.x + 120 * zoom, centre.y + 60 * zoom);
          shown.finish(bcx);
          std::vector<Uuid> order_after;
          for (const auto& object : shown.model.doc.objects) order_after.push_back(object.id);
          arranged = step_frame(shown, first->id) != frame_before || order_after != order_before;
          // The delete comes after the comparison, so that a frame it removes would not count as
          // arranged.
          shown.remove_object(first->id, bcx);
        });
        if (arranged) return stop_check("an authorized student arranged a material");
        // The board looking unchanged is not enough: the replica must hold no layout intent and
        // have nothing in flight either.
        if (!replica.layout_intents.empty() || replica.in_flight) stop_check("an authorized student queued a layout change");
        return;
      }
      return stop_check("an authorized student");
    }
    case 50: {
      auto pictures = quro_core::control::checks::same_name_pictures();
      if (!pictures) return stop_check("test pictures: " + pictures.error());
      // Both entries 0 and 1 are used below. With a single picture the report reads "test pictures
      // has no entry 1 (it has 1)".
      if (pictures->size() < 2) return stop_check(step_out_of_range("test pictures", 1, pictures->size()));
      import_local((*pictures)[0], model::XY{520, 120}, cx);
      import_local((*pictures)[1], model::XY{560, 160}, cx);
      return;
    }
    case 51:
    case 52: {
      const auto projection = replica.projection();
      if (projection.empty()) return stop_check(step_out_of_range("the projection", 0, 0));
      // This takes the last entry of the whole projection, whatever its kind, and not the first
      // file. The id is copied before the delete changes the list.
      const Uuid top = projection.back().id;
      on_board([&](scene::Board& shown, BoardContext& bcx) {
        step_select(shown, top);
        shown.remove(bcx);
      });
      return;
    }
    case 60: {
      const char* named = std::getenv("KELU_COURSEWARE_FIXTURE");
      const std::filesystem::path folder =
          named != nullptr ? std::filesystem::path(named) : checks::fixtures_folder() / "courseware-test";
      import_local(folder, model::XY{80, 60}, cx);
      return;
    }
    default:
      stop_check(std::string(smoke::kUnreachable));
  }
}

// Steps 37 and 38 undo and redo with the pen tool and no selection; step 39 resizes and step 40
// deletes the stroke named by the newest undo entry, so both need ink that was drawn earlier.
void CloudScene::ink_smoke_history(std::uint64_t step, Context& cx) {
  if (step == 37 || step == 38) {
    board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
      shown.model.set_tool(Tool::Pen);
      step_clear_selection(shown);
      shown.undo(step == 38, bcx);
    });
    return;
  }
  if (ink.history.undo.empty()) return stop_check("ink history missing");
  const auto& last = ink.history.undo.back();
  if (last.empty()) return stop_check("ink history target is missing");
  // The id is copied before the board is updated, because last refers into the undo history, which
  // the edit itself may change.
  const Uuid stroke = last.front().id;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
    step_select(shown, stroke);
    if (step == 39) {
      shown.resize(1.2f, bcx);
    } else {
      shown.remove(bcx);
    }
  });
}

void CloudScene::courseware_smoke_step(std::uint64_t step, Context& cx) {
  // This comes before the question of who acts, so even a step that does nothing here stops the
  // check when no courseware was imported.
  if (courseware.items.empty()) return stop_check("courseware missing");
  const Uuid material = courseware.items.begin()->first;
  const bool teacher_only = step == 61 || step == 65 || step == 66 || step >= 10000;
  // Steps 61, 65, 66 and those from 10000 up act on the teacher, step 63 on the student, and steps
  // 62 and 64 on neither. The side with nothing to do returns quietly.
  if ((teacher_only && !teacher) || (step == 63 && teacher) || step == 62 || step == 64) return;
  board.update(cx.app(), [&](scene::Board& shown, BoardContext&) {
    if (step == 65 || step == 66) {
      // At least two pages are needed, or the turn forward below would have nowhere to go.
      const auto deck = shown.deck(material);
      if (!deck || !deck->operable || deck->pages < 2) return stop_check("the deck offers its pages to the window bar");
      shown.courseware_turn(material, 1);
      return;
    }
    // Step 61 runs test 0, step 63 test 1, and from 10000 up the rest of the number is the test,
    // so 10007 runs test 7. Smaller steps have returned by now, so the subtraction cannot go below
    // zero.
    const std::uint64_t test = step == 61 ? 0 : step == 63 ? 1 : step - 10000;
    shown.web_check(material, static_cast<std::uint32_t>(test));
  });
}

}  // namespace workspace::cloud_scene
