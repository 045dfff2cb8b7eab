// The kept part of the shared `State`: sign-ins (the digests of tokens and
// codes, e-mail accounts and their passwords' salted hashes: secrets.h), finished idempotent answers, the record store,
// scripted lists, classes (sessions with their checkpoints, lessons, free
// boards, roles, the signing key), the catalog, quick classes, course
// rolls, study rosters and profiles, menus and literacy tests, each kind as
// rows of its own (kept.h).
//
// Not kept: the fault switches, the request log and the media answers
// tests bend, which belong to one test's run, and what the command line and
// the demo's files give every start (sign-in configuration, the demo's
// fixed accounts, videos and recordings). Materials handed to the material
// area are kept by that area once it takes them.
//
// Token lifetimes are kept as wall-clock times, so a token that ran out
// while the service was down stays expired.
#pragma once

#include <vector>

#include "kept.h"

namespace quro_test_service {

// One part for each kind of the shared state.
std::vector<KeptPart> kept_state();

}  // namespace quro_test_service
