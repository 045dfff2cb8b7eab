// Carrying unsaved edits of a preparation over to a newer stored version,
// after the service refused a save because another device saved first.
//
// The edits are what differs between `base` (the preparation as this view
// last opened or saved it) and `mine` (the working copy). They are laid
// onto `theirs` (the version now stored), so that both devices' work is
// kept:
//   - a title or a stage plan changed here replaces the stored one;
//   - an item added here is added to its stage, after the stored items;
//   - an item removed here is removed when it is still stored;
//   - an item changed here (label, note, stage, start) replaces the stored
//     one when that is still stored; one removed elsewhere is added back,
//     since the change here would otherwise be lost without a word.
// Everything else is as stored, the order of the stored items included.
// The result carries the stored id and revision, so the next save sends
// the revision the service now holds.
#pragma once

#include "control/materials/preparation.h"

namespace workspace::library {

[[nodiscard]] quro_core::control::materials::Preparation rebase(
    const quro_core::control::materials::Preparation& base, const quro_core::control::materials::Preparation& mine,
    const quro_core::control::materials::Preparation& theirs);

}  // namespace workspace::library
