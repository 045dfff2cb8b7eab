// The OpenID Connect provider area beside the token endpoint of identity.h,
// and the test control that switches the sign-in configuration at run time.
// (The account record that confirms a new token is the catalog area's.)
//
//   GET  oidc/.well-known/openid-configuration
//        {"issuer": the configured issuer, "authorization_endpoint":
//         ".../oidc/authorize", "token_endpoint": ".../oidc/token"}; the
//        document is served under the default issuer's path whatever the
//        configured issuer says, so a test can set a mismatching one.
//   GET  oidc/authorize?response_type=code&client_id&redirect_uri&scope
//        &state&code_challenge&code_challenge_method=S256
//        302 to redirect_uri with "code", "state" and "iss" when the client
//        is the configured one and the redirect is
//        "http://127.0.0.1:PORT/callback"; 400 {"message"} otherwise. The
//        extra parameter "login_user" ("owner" or "student") stands for the
//        provider's sign-in form: the code signs in that fixed test user
//        (see courses.h); without it each code signs in a new user.
//   PUT  /_test/auth-config  changes the answer of GET v1/auth/config: any
//        of {"method","issuer" (null: the default),"clientId","audience",
//        "developmentOnly"}; 204
#pragma once

namespace quro_test_service {

class Routes;

void add_oidc_routes(Routes& routes);

}  // namespace quro_test_service
