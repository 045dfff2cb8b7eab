/*
 * Signs users in by mailed code or by password, renews and revokes their tokens, and signs in
 * development identities. Challenges and refresh tokens are looked up by digest, so a handler
 * digests the text it is given before searching. E-mail and development refresh grants share one
 * map and are told apart by their client id. Handlers built by with_strings run wholly under the
 * service lock, while the two password handlers take it twice and do the slow hashing in between.
 */
#include "email.h"

#include "courses.h"

#include <algorithm>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "classroom_records.h"
#include "kit/random.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr long kEmailLifetime = 900;

// 32 bytes are 256 bits; at 6 bits a character that makes 43 characters without padding.
std::string new_token() { return quro_core::kit::base64url_encode(quro_core::kit::system_random().bytes(32)); }

// Characters of a UTF-8 text: every byte that does not continue a sequence.
std::size_t characters(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80. "é" is 0xC3 0xA9:
  // the first byte masks to 0xC0 and counts, the second to 0x80 and does not, which gives one
  // character. Malformed text is counted by the same rule, not refused.
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

// The maps receive only digests, so the reply is the one place where the plain tokens appear. The
// refresh grant is stamped with kEmailClient, which the e-mail refresh route later demands.
// Callers hold the service lock, as both maps are changed here.
Reply issue_tokens(IdentityState& identity, const std::string& subject) {
  const std::string access = new_token();
  const std::string refresh = new_token();
  identity.access_tokens[token_digest(access)] =
      AccessGrant{subject, std::chrono::steady_clock::now() + std::chrono::seconds(kEmailLifetime)};
  identity.refresh_tokens[token_digest(refresh)] =
      RefreshGrant{subject, std::string(kEmailClient), std::chrono::seconds(kEmailLifetime)};
  return json_reply(200, ordered_json{{"accessToken", access}, {"refreshToken", refresh}, {"expiresIn", kEmailLifetime}});
}

// A development identity's grant: access tokens of the service's token
// lifetime and a refresh token that only "dev/refresh" takes.
MintRequest development_grant(const State& state) {
  MintRequest grant;
  grant.lifetime = state.token_lifetime;
  grant.renewed_lifetime = state.token_lifetime;
  grant.refresh = RefreshTokenIssue::Issue;
  grant.client_id = std::string(kDevelopmentClient);
  return grant;
}

// The lifetime reported is the same state.token_lifetime that development_grant asks for, so both
// have to be read under one hold of the lock to agree.
Reply development_tokens(const State& state, const std::string& access, const std::string& refresh) {
  return json_reply(200, ordered_json{{"accessToken", access},
                                      {"refreshToken", refresh},
                                      {"expiresIn", state.token_lifetime.count()}});
}

// The named text members of a JSON object body, in order; none when one is
// missing or not a text.
std::optional<std::vector<std::string>> strings_of(const std::vector<const char*>& names, const httplib::Request& request) {
  // With exceptions turned off, a malformed body becomes a discarded value, which the loop below
  // turns into "none". That test sits inside the loop, so an empty list of names would accept any
  // body; the callers here each pass at least one name.
  json parsed = json::parse(request.body, nullptr, false);
  std::vector<std::string> values;
  for (const char* name : names) {
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains(name) || !parsed.at(name).is_string()) {
      return std::nullopt;
    }
    values.push_back(parsed.at(name).get<std::string>());
  }
  return values;
}

// Turns a function over the state into a route handler. The body is parsed before the lock is
// taken, and the function then runs under a single hold of it, so that finding a token and erasing
// it cannot be split by another request.
template <class Body>
Handler with_strings(std::initializer_list<const char*> names, Body body) {
  // The array behind an initializer_list ends with the registering expression, while the handler
  // lives on, so the pointers are copied. The texts they point to are literals and stay valid.
  std::vector<const char*> kept(names);
  return [kept, body](Service& service, const httplib::Request& request) -> Reply {
    const auto values = strings_of(kept, request);
    if (!values) return message_reply(400, "请求内容无效");
    return service.locked([&](State& state) { return body(state, *values, request); });
  };
}

// Keeps a missing header apart from one that is present but empty: check_bearer receives no value
// for the first and an empty text for the second.
std::optional<std::string> authorization_of(const httplib::Request& request) {
  if (!request.has_header("Authorization")) return std::nullopt;
  return request.get_header_value("Authorization");
}

// A password sign-in. The hash is checked outside the service's lock, since
// it is slow by design; a password changed meanwhile is read again.
Reply password_sign_in(Service& service, const httplib::Request& request) {
  const auto values = strings_of({"email", "password"}, request);
  if (!values) return message_reply(400, "请求内容无效");
  const std::string& address = (*values)[0];
  // The hash is copied out, because a reference into the map could dangle once the lock is
  // released.
  const auto kept = service.locked([&](State& state) -> std::optional<PasswordHash> {
    auto found = state.identity.email_passwords.find(address);
    if (found == state.identity.email_passwords.end()) return std::nullopt;
    return found->second;
  });
  // An address without a password costs the same as a wrong one, so the
  // time taken does not tell which addresses have accounts.
  static const PasswordHash kNone = hash_password("");
  // The order matters: password_matches runs first, so the slow work is done for unknown addresses
  // too, and swapping the operands would skip it. The has_value test then keeps a match against
  // kNone from signing anyone in.
  const bool matches = password_matches(kept.value_or(kNone), (*values)[1]) && kept.has_value();
  return service.locked([&](State& state) {
    auto found = state.identity.email_passwords.find(address);
    // If the password changes from A to B while A is being checked, matches is true but the stored
    // hash is no longer the one checked, so the answer is 401. kept is dereferenced last, when
    // matches has already shown that it holds a value.
    if (!matches || found == state.identity.email_passwords.end() || found->second.hash != kept->hash) {
      return message_reply(401, "邮箱或密码错误");
    }
    return issue_tokens(state.identity, email_subject(state, address));
  });
}

// Setting the signed-in account's password: checked under the lock, hashed
// outside it, stored under it again for the account still signed in.
Reply set_password(Service& service, const httplib::Request& request) {
  const auto values = strings_of({"password"}, request);
  if (!values) return message_reply(400, "请求内容无效");
  // An empty result means the request may go on. Checking here first gives a caller without rights
  // a 401 or 403 before the password is judged, and spares the cost of a hash.
  auto refused = service.locked([&](State& state) -> std::optional<Reply> {
    auto subject = check_bearer(state.identity, authorization_of(request));
    if (!subject) return subject.error();
    if (!email_address(state.identity, *subject)) return message_reply(403, "没有此操作权限");
    return std::nullopt;
  });
  if (refused) return std::move(*refused);
  // The length is counted in characters, not bytes: nine Chinese characters take 27 bytes and are
  // still refused.
  if (characters((*values)[0]) < 10) return message_reply(400, "密码至少需要 10 个字符");
  PasswordHash hash = hash_password((*values)[0]);
  // The lock was released for the hashing, and the token may have expired or been revoked since.
  // The subject and address are therefore worked out again, not carried over from the first check.
  return service.locked([&](State& state) {
    auto subject = check_bearer(state.identity, authorization_of(request));
    if (!subject) return subject.error();
    const std::optional<std::string> address = email_address(state.identity, *subject);
    if (!address) return message_reply(403, "没有此操作权限");
    state.identity.email_passwords[*address] = std::move(hash);
    return json_reply(200, ordered_json::object());
  });
}

}  // namespace

std::string email_subject(State& state, std::string_view email) {
  // One call both looks up and inserts: a known address keeps its subject, and a new one starts
  // with an empty text that is filled in below.
  auto [found, made] = state.identity.email_accounts.try_emplace(std::string(email));
  if (made) {
    found->second = classroom_id();
    const std::string local(email.substr(0, email.find('@')));
    CatalogUser& user = state.catalog.users[found->second];
    if (!user.display_name) user.display_name = local.empty() ? std::string(email) : local;
  }
  return found->second;
}

// The accounts are keyed by address, so finding one by its subject walks the whole map.
std::optional<std::string> email_address(const IdentityState& identity, std::string_view subject) {
  for (const auto& [address, owner] : identity.email_accounts) {
    if (owner == subject) return address;
  }
  return std::nullopt;
}

void add_email_routes(Routes& routes) {
  routes.add(Method::Post, "/v1/auth/email/code",
             with_strings({"email"}, [](State& state, const std::vector<std::string>& values, const httplib::Request&) {
               const std::string challenge = new_token();
               // The challenge is tied to the address it was requested for, and verify compares
               // the two.
               state.identity.email_challenges[token_digest(challenge)] =
                   EmailChallenge{values[0], token_digest(kEmailCode)};
               state.identity.last_mailed_code = std::string(kEmailCode);
               return json_reply(200, ordered_json{{"challenge", challenge}, {"expiresIn", 600}, {"retryAfter", 60}});
             }));
  routes.add(Method::Post, "/v1/auth/email/verify",
             with_strings({"email", "challenge", "code"},
                          [](State& state, const std::vector<std::string>& values, const httplib::Request&) {
                            auto found = state.identity.email_challenges.find(token_digest(values[1]));
                            // An unknown challenge, another address and a wrong code get the same
                            // answer. The test against end() has to come first, since the others
                            // read the entry. A refused attempt leaves the challenge in place; a
                            // successful one erases it before tokens are issued, so it cannot be
                            // used twice.
                            if (found == state.identity.email_challenges.end() || found->second.email != values[0] ||
                                !matches_digest(found->second.code, values[2])) {
                              return message_reply(401, "验证码错误或已过期");
                            }
                            state.identity.email_challenges.erase(found);
                            return issue_tokens(state.identity, email_subject(state, values[0]));
                          }));
  routes.add(Method::Post, "/v1/auth/email/password", password_sign_in);
  routes.add(Method::Post, "/v1/auth/email/refresh",
             with_strings({"refreshToken"},
                          [](State& state, const std::vector<std::string>& values, const httplib::Request&) {
                            auto found = state.identity.refresh_tokens.find(token_digest(values[0]));
                            // A development refresh token is found in the same map but refused
                            // here, and it stays valid for its own route.
                            if (found == state.identity.refresh_tokens.end() ||
                                found->second.client_id != kEmailClient) {
                              return message_reply(401, "登录已过期，请重新登录");
                            }
                            // The subject is copied because erase destroys the grant that found
                            // points to.
                            const std::string subject = found->second.subject;
                            state.identity.refresh_tokens.erase(found);
                            return issue_tokens(state.identity, subject);
                          }));
  routes.add(Method::Post, "/v1/auth/email/password/set", set_password);
  routes.add(Method::Post, "/v1/auth/email/logout",
             with_strings({"refreshToken"},
                          [](State& state, const std::vector<std::string>& values, const httplib::Request&) {
                            // Erasing an unknown digest does nothing, so a second logout with the
                            // same token also answers 200.
                            state.identity.refresh_tokens.erase(token_digest(values[0]));
                            return json_reply(200, ordered_json::object());
                          }));
  // What the mail would have carried, for checks that sign in by code.
  routes.add(
      Method::Get, "/_test/email-code",
      [](Service& service, const httplib::Request&) {
        return service.locked([](State& state) {
          ordered_json code = nullptr;
          if (state.identity.last_mailed_code) code = *state.identity.last_mailed_code;
          return json_reply(200, ordered_json{{"code", std::move(code)}});
        });
      },
      RouteRules{FaultPolicy::Exempt, Access::Open});
  routes.add(Method::Post, "/dev/login",
             with_strings({"role"}, [](State& state, const std::vector<std::string>& values, const httplib::Request&) {
               if (!state.auth_config.development_only) return message_reply(403, "此服务不允许本机测试身份");
               if (values[0] != "teacher" && values[0] != "student") return message_reply(400, "未知角色");
               // The demo's fixed accounts first; otherwise one teacher and one
               // student, the same users at every sign-in, as the development
               // accounts of the real service.
               std::optional<std::string> subject;
               // The fixed accounts are keyed by role name. When one matches, the development
               // teacher is not seated in the catalog.
               if (auto fixed = state.identity.fixed_subjects.find(values[0]); fixed != state.identity.fixed_subjects.end()) {
                 subject = fixed->second;
               } else {
                 const bool teacher = values[0] == "teacher";
                 if (teacher) seat_development_teacher(state.catalog);
                 subject = std::string(teacher ? kDevelopmentTeacher : kDevelopmentStudent);
               }
               MintedSession minted = mint_session(state.identity, development_grant(state), subject);
               // Dereferencing the refresh token relies on development_grant asking for one with
               // RefreshTokenIssue::Issue.
               return development_tokens(state, minted.access_token, *minted.refresh_token);
             }));
  routes.add(Method::Post, "/dev/refresh",
             with_strings({"refreshToken"},
                          [](State& state, const std::vector<std::string>& values, const httplib::Request&) {
                            if (!state.auth_config.development_only) {
                              return message_reply(403, "此服务不允许本机测试身份");
                            }
                            auto found = state.identity.refresh_tokens.find(token_digest(values[0]));
                            if (found == state.identity.refresh_tokens.end() ||
                                found->second.client_id != kDevelopmentClient) {
                              return message_reply(401, "登录已过期，请重新登录");
                            }
                            // Rotation: the used refresh token is gone, its successor takes over.
                            const std::string subject = found->second.subject;
                            state.identity.refresh_tokens.erase(found);
                            // The grant is built afresh from the state, so a renewed session takes
                            // the token lifetime in force now, not the one at sign-in.
                            MintedSession minted = mint_session(state.identity, development_grant(state), subject);
                            return development_tokens(state, minted.access_token, *minted.refresh_token);
                          }));
}

}  // namespace quro_test_service
