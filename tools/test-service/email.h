// The e-mail sign-in area and the development sign-in.
//
// All posts take a JSON object of strings and carry no idempotency key.
// Tokens are 43 base64url characters; access tokens live 900 s.
//   POST v1/auth/email/code      {"email"} -> {"challenge","expiresIn":600,
//                                "retryAfter":60}; the mailed code is always
//                                kEmailCode
//   POST v1/auth/email/verify    {"email","challenge","code"} -> tokens; a
//                                challenge is good for one sign-in
//   POST v1/auth/email/password  {"email","password"} -> tokens
//   POST v1/auth/email/refresh   {"refreshToken"} -> tokens (rotated); 401
//                                for an unknown or used one
//   POST v1/auth/email/password/set  bearer; {"password"} -> {}
//   POST v1/auth/email/logout    {"refreshToken"} -> {} (revoked)
//   tokens: {"accessToken","refreshToken","expiresIn":900}
//   POST dev/login               {"role": "teacher"|"student"} ->
//                                development tokens; 403 unless the service
//                                is development-only, 400 for another role.
//                                The teacher is always "dev-teacher" (a
//                                teacher of the development tenant), the
//                                student always "dev-student" (see courses.h)
//   POST dev/refresh             {"refreshToken"} -> development tokens
//                                (rotated: each refresh token is good for one
//                                renewal); 401 for an unknown or used one or
//                                one of another sign-in, 403 unless
//                                development-only
//   development tokens: {"accessToken","refreshToken","expiresIn"}, the
//                                access token living the service's token
//                                lifetime (--token-lifetime, 3600 s)
//   GET  /_test/email-code       (open) {"code": the last mailed code, or
//                                null before any}
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quro_test_service {

class Routes;
struct State;
struct IdentityState;

inline constexpr std::string_view kEmailCode = "246810";
// The client id of the refresh grants of development sign-ins: only
// "dev/refresh" renews them.
inline constexpr std::string_view kDevelopmentClient = "quroclass-development";
// The client id of the refresh grants of e-mail sign-ins: only
// "v1/auth/email/refresh" renews them.
inline constexpr std::string_view kEmailClient = "quroclass-email";

// The subject of the account of an e-mail address: a UUID v4, made when the
// address is first met (a sign-in or an invitation), as the client takes
// only UUIDs for user ids. A new account is named by its address's local
// part until it is given a name.
std::string email_subject(State& state, std::string_view email);

// The address of an e-mail account; none for any other subject.
std::optional<std::string> email_address(const IdentityState& identity, std::string_view subject);

void add_email_routes(Routes& routes);

}  // namespace quro_test_service
