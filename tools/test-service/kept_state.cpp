#include "kept_state.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/crypto.h"
#include "server.h"

// Optional members are kept as null when absent.
template <class T>
struct nlohmann::adl_serializer<std::optional<T>> {
  static void to_json(json& value, const std::optional<T>& given) {
    if (given) {
      value = *given;
    } else {
      value = nullptr;
    }
  }
  static void from_json(const json& value, std::optional<T>& read) {
    if (value.is_null()) {
      read.reset();
    } else {
      read = value.get<T>();
    }
  }
};

template <>
struct nlohmann::adl_serializer<std::chrono::seconds> {
  static void to_json(json& value, std::chrono::seconds given) { value = given.count(); }
  static void from_json(const json& value, std::chrono::seconds& read) {
    read = std::chrono::seconds(value.get<std::int64_t>());
  }
};

namespace quro_test_service {

// The records as rows. Members missing from a kept row take their defaults,
// so a row written before a member was added still reads.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RefreshGrant, subject, client_id, renewed_lifetime)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(AuthorizationCode, client_id, redirect_uri, code_challenge, subject)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(EmailChallenge, email, code)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PasswordHash, salt, hash, iterations)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StoredRecord, revision, data)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(GeneratedPages, pages, items_per_page)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ListScript, first, by_cursor, generated)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ClassroomParticipant, id, subject, role, vendor_user_id, status)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ClassroomConnection, participant_id, lease_term, device_id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ClassroomLeave, count, lease_term)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ClassroomSession, id, tenant, lesson_id, owner, status, policy, created_at,
                                                media_epoch, media_rotations, forbidden, lease_term, checkpoint_term, checkpoint_saves, drops, participants, connections, leaves)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ClassroomLesson, id, tenant, course_id, title, starts_at, ends_at, quick)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CatalogMembership, tenant_id, role)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CatalogInvitation, id, tenant_id, title, inviter_name, role, expires_at,
                                                course_id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CatalogUser, display_name, memberships, invitations)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CatalogTenant, courses, lessons, page_size, open_courses)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(QuickClassRecord, tenant, teacher, lesson, open, taken, student, guest)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CourseRoll, members, page_size)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PendingMenu, document, reads_left)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LiteracyTestRecord, id, tenant, student, started_at, shuffled, source, marks,
                                                posts)

namespace {

using nlohmann::json;
using Wall = std::chrono::system_clock;
using Steady = std::chrono::steady_clock;

// Values are written with invalid UTF-8 replaced, so no text a client sent
// can make a commit throw; bytes that must stay exact are kept as Base64.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Rows of a list whose order counts: keys that sort in the list's order.
std::string position(std::size_t index) { return fmt::format("{:010}", index); }

// The steady clock's times as wall-clock milliseconds, against one pair of
// readings taken at start, so that a kept time reads the same at every
// commit and its row is written only when it changes.
struct ClockPair {
  Wall::time_point wall = Wall::now();
  Steady::time_point steady = Steady::now();

  std::int64_t wall_ms(Steady::time_point at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>((wall + (at - steady)).time_since_epoch()).count();
  }
  // At restore: the time left now of a kept wall-clock time.
  static Steady::time_point steady_of(std::int64_t wall_ms) {
    return Steady::now() + (std::chrono::milliseconds(wall_ms) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                        Wall::now().time_since_epoch()));
  }
};

template <class Map>
void add_map(KeptSnapshot& into, const std::string& kind, const Map& map) {
  KeptRows& rows = into[kind];
  for (const auto& [key, value] : map) rows[key] = compact(json(value));
}

template <class Map>
void read_map(const KeptSnapshot& kept, const std::string& kind, Map& map) {
  map.clear();
  for (const auto& [key, value] : kept_rows(kept, kind)) {
    map[key] = json::parse(value).template get<typename Map::mapped_type>();
  }
}

// Maps of compact JSON texts are kept as the texts themselves.
template <class Map>
void add_texts(KeptSnapshot& into, const std::string& kind, const Map& map) {
  KeptRows& rows = into[kind];
  for (const auto& [key, value] : map) rows[key] = value;
}

template <class Map>
void read_texts(const KeptSnapshot& kept, const std::string& kind, Map& map) {
  map.clear();
  for (const auto& [key, value] : kept_rows(kept, kind)) map[key] = value;
}

void add_identity(KeptSnapshot& into, const IdentityState& identity, const ClockPair& clock) {
  KeptRows& access = into["identity.access"];
  for (const auto& [token, grant] : identity.access_tokens) {
    access[token] = compact(json{{"subject", grant.subject}, {"expires_at", clock.wall_ms(grant.expires_at)}});
  }
  add_map(into, "identity.refresh", identity.refresh_tokens);
  add_map(into, "identity.codes", identity.codes);
  add_map(into, "identity.challenges", identity.email_challenges);
  add_map(into, "identity.passwords", identity.email_passwords);
  add_map(into, "identity.accounts", identity.email_accounts);
  into["identity.counters"]["subjects"] = std::to_string(identity.subjects);
}

void read_identity(const KeptSnapshot& kept, IdentityState& identity) {
  identity.access_tokens.clear();
  for (const auto& [token, value] : kept_rows(kept, "identity.access")) {
    const json grant = json::parse(value);
    identity.access_tokens[token] =
        AccessGrant{grant.at("subject").get<std::string>(), ClockPair::steady_of(grant.at("expires_at").get<std::int64_t>())};
  }
  read_map(kept, "identity.refresh", identity.refresh_tokens);
  read_map(kept, "identity.codes", identity.codes);
  read_map(kept, "identity.challenges", identity.email_challenges);
  read_map(kept, "identity.passwords", identity.email_passwords);
  read_map(kept, "identity.accounts", identity.email_accounts);
  const KeptRows& counters = kept_rows(kept, "identity.counters");
  if (auto subjects = counters.find("subjects"); subjects != counters.end()) {
    identity.subjects = std::max(identity.subjects, static_cast<std::uint64_t>(std::stoull(subjects->second)));
  }
}

// A finished answer is kept so that a client's repeat after a restart gets
// it again instead of running the change twice; one still running was never
// answered, and goes.
void add_idempotency(KeptSnapshot& into, const IdempotencyState& idempotency) {
  KeptRows& rows = into["idempotency"];
  for (const auto& [owner, entry] : idempotency.entries) {
    if (!entry.finished) continue;
    if (!entry.kept_row.empty()) {
      rows.emplace(entry.kept_key, entry.kept_row);
      continue;
    }
    json headers = json::array();
    for (const auto& [name, value] : entry.answer.headers) headers.push_back(json::array({name, value}));
    entry.kept_key = compact(json::array({owner.first, owner.second}));
    entry.kept_row =
        compact(json{{"method", entry.method},
                     {"target", entry.target},
                     {"body_sha256", entry.body_sha256},
                     {"status", entry.answer.status},
                     {"content_type", entry.answer.content_type},
                     {"answer", quro_core::kit::base64_encode(entry.answer.body)},
                     {"headers", std::move(headers)}});
    rows.emplace(entry.kept_key, entry.kept_row);
  }
}

std::string decoded(const json& value) {
  auto bytes = quro_core::kit::base64_decode(value.get<std::string>());
  if (!bytes) throw std::invalid_argument(bytes.error());
  return std::move(*bytes);
}

void read_idempotency(const KeptSnapshot& kept, IdempotencyState& idempotency) {
  idempotency = {};
  for (const auto& [key, value] : kept_rows(kept, "idempotency")) {
    const json owner = json::parse(key);
    const json row = json::parse(value);
    IdempotentEntry entry;
    entry.method = row.at("method").get<std::string>();
    entry.target = row.at("target").get<std::string>();
    // Kept before the store held digests only: the body itself.
    entry.body_sha256 = row.contains("body_sha256") ? row.at("body_sha256").get<std::string>()
                                                    : quro_core::kit::sha256_hex(decoded(row.at("body")));
    entry.finished = true;
    entry.kept_key = key;
    entry.kept_row = value;
    entry.answer.status = row.at("status").get<int>();
    entry.answer.content_type = row.at("content_type").get<std::string>();
    entry.answer.body = decoded(row.at("answer"));
    for (const json& header : row.at("headers")) {
      entry.answer.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    remember_finished(idempotency, {owner.at(0).get<std::string>(), owner.at(1).get<std::string>()}, std::move(entry));
  }
}

void add_records(KeptSnapshot& into, const RecordsState& records) {
  add_map(into, "records", records.records);
  into["records.order"]["order"] = compact(json(records.order));
  into["records.counters"]["created"] = std::to_string(records.created);
}

void read_records(const KeptSnapshot& kept, RecordsState& records) {
  read_map(kept, "records", records.records);
  const KeptRows& order = kept_rows(kept, "records.order");
  records.order = order.contains("order") ? json::parse(order.at("order")).get<std::vector<std::string>>()
                                          : std::vector<std::string>{};
  const KeptRows& counters = kept_rows(kept, "records.counters");
  records.created = counters.contains("created") ? std::stoull(counters.at("created")) : 0;
}

void add_classroom(KeptSnapshot& into, const ClassroomState& classroom) {
  // The signing key stays, so identities signed before a restart still
  // check against the public key clients hold.
  KeptRows& key = into["classroom.key"];
  if (!classroom.signing_seed.empty()) key["seed"] = compact(json(quro_core::kit::base64_encode(classroom.signing_seed)));
  // A board's checkpoint is most of a session and changes far less often
  // than its connections and leases: it is a row of its own, its compact
  // JSON text as it is, so a lease's commit does not encode it again (the
  // session's own row leaves it out).
  KeptRows& sessions = into["classroom.sessions"];
  KeptRows& checkpoints = into["classroom.checkpoints"];
  for (const auto& [id, session] : classroom.sessions) {
    sessions[id] = compact(json(session));
    if (session.checkpoint) checkpoints[id] = *session.checkpoint;
  }
  add_map(into, "classroom.active", classroom.active);
  add_map(into, "classroom.lessons", classroom.lessons);
  add_map(into, "classroom.free_boards", classroom.free_boards);
  add_map(into, "classroom.roles", classroom.roles);
}

void read_classroom(const KeptSnapshot& kept, ClassroomState& classroom) {
  const KeptRows& key = kept_rows(kept, "classroom.key");
  classroom.signing_seed = key.contains("seed") ? decoded(json::parse(key.at("seed"))) : std::string();
  read_map(kept, "classroom.sessions", classroom.sessions);
  for (const auto& [id, checkpoint] : kept_rows(kept, "classroom.checkpoints")) {
    if (auto session = classroom.sessions.find(id); session != classroom.sessions.end()) session->second.checkpoint = checkpoint;
  }
  read_map(kept, "classroom.active", classroom.active);
  read_map(kept, "classroom.lessons", classroom.lessons);
  read_map(kept, "classroom.free_boards", classroom.free_boards);
  read_map(kept, "classroom.roles", classroom.roles);
}

// A tenant's courses and lessons are a row each, keyed by the tenant and
// the record's place in its list (kept in that order), so a write of one
// course or lesson rewrites its own row alone: one huge title no longer
// costs every later write of the studio its size. The tenant's own row
// holds its page size and the courses a test scripted.
void add_catalog(KeptSnapshot& into, const CatalogState& catalog) {
  add_map(into, "catalog.users", catalog.users);
  KeptRows& tenants = into["catalog.tenants"];
  KeptRows& courses = into["catalog.courses"];
  KeptRows& lessons = into["catalog.lessons"];
  for (const auto& [id, tenant] : catalog.tenants) {
    tenants[id] = compact(json{{"page_size", tenant.page_size}, {"open_courses", tenant.open_courses}});
    for (std::size_t index = 0; index < tenant.courses.size(); ++index) courses[id + "/" + position(index)] = tenant.courses[index];
    for (std::size_t index = 0; index < tenant.lessons.size(); ++index) lessons[id + "/" + position(index)] = tenant.lessons[index];
  }
}

void read_catalog(const KeptSnapshot& kept, CatalogState& catalog) {
  read_map(kept, "catalog.users", catalog.users);
  // A tenant row of the format before holds the lists themselves; the
  // commit after the start writes them as rows of their own.
  read_map(kept, "catalog.tenants", catalog.tenants);
  for (const auto& [kind, list] : {std::pair{"catalog.courses", &CatalogTenant::courses}, std::pair{"catalog.lessons", &CatalogTenant::lessons}}) {
    for (const auto& [key, text] : kept_rows(kept, kind)) {
      const auto slash = key.rfind('/');
      if (slash == std::string::npos) continue;
      (catalog.tenants[key.substr(0, slash)].*list).push_back(text);
    }
  }
}

void add_literacy(KeptSnapshot& into, const LiteracyState& literacy) {
  KeptRows& rows = into["literacy.tests"];
  for (std::size_t index = 0; index < literacy.tests.size(); ++index) rows[position(index)] = compact(json(literacy.tests[index]));
}

void read_literacy(const KeptSnapshot& kept, LiteracyState& literacy) {
  literacy.tests.clear();
  for (const auto& [key, value] : kept_rows(kept, "literacy.tests")) {
    literacy.tests.push_back(json::parse(value).get<LiteracyTestRecord>());
  }
}

// The kinds of the shared state, each its own part: a request's commit
// turns only the kinds it changed into rows.
struct Group {
  Kept kinds;
  void (*add)(KeptSnapshot& into, const State& state, const ClockPair& clock);
  void (*read)(const KeptSnapshot& kept, State& state);
};

constexpr Group kGroups[] = {
    {Kept::Identity, [](KeptSnapshot& into, const State& state, const ClockPair& clock) { add_identity(into, state.identity, clock); },
     [](const KeptSnapshot& kept, State& state) { read_identity(kept, state.identity); }},
    {Kept::Idempotency, [](KeptSnapshot& into, const State& state, const ClockPair&) { add_idempotency(into, state.idempotency); },
     [](const KeptSnapshot& kept, State& state) { read_idempotency(kept, state.idempotency); }},
    {Kept::Records, [](KeptSnapshot& into, const State& state, const ClockPair&) { add_records(into, state.records); },
     [](const KeptSnapshot& kept, State& state) { read_records(kept, state.records); }},
    {Kept::Pages, [](KeptSnapshot& into, const State& state, const ClockPair&) { add_map(into, "pages", state.pages.lists); },
     [](const KeptSnapshot& kept, State& state) { read_map(kept, "pages", state.pages.lists); }},
    {Kept::Classroom, [](KeptSnapshot& into, const State& state, const ClockPair&) { add_classroom(into, state.classroom); },
     [](const KeptSnapshot& kept, State& state) { read_classroom(kept, state.classroom); }},
    {Kept::Catalog, [](KeptSnapshot& into, const State& state, const ClockPair&) { add_catalog(into, state.catalog); },
     [](const KeptSnapshot& kept, State& state) { read_catalog(kept, state.catalog); }},
    {Kept::QuickClasses,
     [](KeptSnapshot& into, const State& state, const ClockPair&) {
       add_map(into, "quick_classes", state.quick_classes.classes);
       KeptRows& guests = into["quick_classes.guests"];
       if (state.quick_classes.guest_expires_at) guests["expires_at"] = *state.quick_classes.guest_expires_at;
     },
     [](const KeptSnapshot& kept, State& state) {
       read_map(kept, "quick_classes", state.quick_classes.classes);
       const KeptRows& guests = kept_rows(kept, "quick_classes.guests");
       state.quick_classes.guest_expires_at =
           guests.contains("expires_at") ? std::optional(guests.at("expires_at")) : std::nullopt;
     }},
    {Kept::Enrollments,
     [](KeptSnapshot& into, const State& state, const ClockPair&) { add_map(into, "enrollments", state.enrollments.courses); },
     [](const KeptSnapshot& kept, State& state) { read_map(kept, "enrollments", state.enrollments.courses); }},
    {Kept::Study,
     [](KeptSnapshot& into, const State& state, const ClockPair&) {
       add_texts(into, "study.rosters", state.study.rosters);
       add_texts(into, "study.profiles", state.study.profiles);
     },
     [](const KeptSnapshot& kept, State& state) {
       read_texts(kept, "study.rosters", state.study.rosters);
       read_texts(kept, "study.profiles", state.study.profiles);
     }},
    {Kept::Menus,
     [](KeptSnapshot& into, const State& state, const ClockPair&) {
       add_texts(into, "menus.documents", state.menus.documents);
       add_map(into, "menus.pending", state.menus.pending);
     },
     [](const KeptSnapshot& kept, State& state) {
       read_texts(kept, "menus.documents", state.menus.documents);
       read_map(kept, "menus.pending", state.menus.pending);
     }},
    {Kept::Literacy, [](KeptSnapshot& into, const State& state, const ClockPair&) { add_literacy(into, state.literacy); },
     [](const KeptSnapshot& kept, State& state) { read_literacy(kept, state.literacy); }},
};

}  // namespace

std::vector<KeptPart> kept_state() {
  auto clock = std::make_shared<const ClockPair>();
  std::vector<KeptPart> parts;
  for (const Group& group : kGroups) {
    parts.push_back(KeptPart{
        .kinds = group.kinds,
        .rows = [clock, add = group.add](Service& service, KeptSnapshot& into) {
          service.locked([&](State& state) { add(into, state, *clock); });
        },
        .restore = [read = group.read](Service& service, const KeptSnapshot& kept) {
          service.locked([&](State& state) { read(kept, state); });
        },
    });
  }
  // Keeps no rows of its own: the materials the seed handed over are in
  // the material area's rows already, and taking them again would list
  // them twice.
  parts.push_back(KeptPart{
      .kinds = Kept::Nothing,
      .rows = [](Service&, KeptSnapshot&) {},
      .restore = [](Service& service, const KeptSnapshot&) {
        service.locked([](State& state) { state.material_seeds.clear(); });
      },
  });
  return parts;
}

}  // namespace quro_test_service
