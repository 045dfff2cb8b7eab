#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>

#include "scene/eraser.h"
#include "scene/model/document.h"

namespace quro_core::scene::model {
namespace {

// Ids of pieces that an Erase edit in `stack` added.
void collect_pieces(const std::deque<Edit>& stack, IdSet& ids) {
  for (const Edit& edit : stack) {
    if (const auto* erase = std::get_if<edit::Erase>(&edit)) {
      for (const auto& entry : erase->added) ids.insert(entry.object.id);
    }
  }
}

// A few bits of an id: a board of a hundred thousand objects asks for a few
// thousand of them (the strokes a sweep cut, the pieces), and most ids are
// told apart from those by these bits without a look-up.
constexpr std::size_t kIdBits = 4096;
std::size_t id_bits(const Uuid& id) {
  std::uint64_t word = 0;
  std::memcpy(&word, id.bytes().data(), sizeof word);
  return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ULL) >> 52);
}

}  // namespace

void Document::erase(const eraser::Trail& trail) {
  // Provenance is kept only for pieces that are on the board or that undo or
  // redo can bring back. The board may hold a hundred thousand objects and
  // few pieces: the objects are only looked up among the pieces, not
  // gathered into a set of their own.
  if (!pieces_.empty()) {
    IdSet live;
    collect_pieces(undo_stack_, live);
    collect_pieces(redo_stack_, live);
    std::bitset<kIdBits> piece_bits;
    for (const auto& entry : pieces_) piece_bits.set(id_bits(entry.first));
    for (const auto& object : objects) {
      if (piece_bits.test(id_bits(object.id)) && pieces_.contains(object.id)) live.insert(object.id);
    }
    std::erase_if(pieces_, [&](const auto& entry) { return !live.contains(entry.first); });
  }

  if (trail.cuts().empty()) return;
  std::bitset<kIdBits> cut_bits;
  for (const auto& entry : trail.cuts()) cut_bits.set(id_bits(entry.first));
  // The list is rewritten in place, in order: a new list of a long board
  // costs more in fresh memory than all the moving. Where the pieces so far
  // outnumber the strokes they replaced, the objects not yet read that
  // they would overwrite wait in `ahead`, in order.
  std::deque<BoardObject> ahead;
  std::size_t read = 0;   // the next object of the list not yet read or waiting
  std::size_t write = 0;  // where the next object of the new list goes
  const std::size_t count = objects.size();
  auto put = [&](BoardObject object) {
    while (read <= write && read < count) ahead.push_back(std::move(objects[read++]));
    if (write < objects.size()) {
      objects[write] = std::move(object);
    } else {
      objects.push_back(std::move(object));
    }
    ++write;
  };
  std::vector<Indexed> removed;
  std::vector<Indexed> added;
  for (std::size_t index = 0; index < count; ++index) {
    BoardObject object;
    if (!ahead.empty()) {
      object = std::move(ahead.front());
      ahead.pop_front();
    } else {
      object = std::move(objects[read++]);
    }
    const auto spans = cut_bits.test(id_bits(object.id)) ? trail.cuts().find(object.id) : trail.cuts().end();
    if (spans == trail.cuts().end()) {
      put(std::move(object));
      continue;
    }
    // Pieces take their stroke's place in the z-order.
    for (const eraser::Span& span : spans->second) {
      auto made = eraser::piece(object, span.start, span.end, random());
      if (!made) continue;
      pieces_[made->object.id] = PieceSource{made->source, made->start, made->end, made->origin};
      added.push_back({write, made->object});
      put(std::move(made->object));
    }
    removed.push_back({index, std::move(object)});
  }
  objects.resize(write);
  if (!removed.empty()) commit(edit::Erase{std::move(removed), std::move(added)});
}

}  // namespace quro_core::scene::model
