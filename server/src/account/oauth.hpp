#pragma once
#include <functional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "account/state.hpp"
#include "http/message.hpp"

namespace chronavel::account::oauth {

enum class Provider { github, google };

// The address the provider vouches for, and a name for a new account.
struct Identity {
  std::string email;
  std::string name;
};

// The path to land on after signing in: a path of this origin, else "/".
std::string same_origin_path(std::string_view wanted);

// {"providers":[{"id","name"}…]}: the providers this server can sign in with, for the sign-in
// pages to offer only those.
boost::json::value providers(const State& service);

// Sends the browser to the provider (authorization-code flow with `state` and PKCE); the
// state and the verifier stay here, bound to this browser by a short-lived cookie.
http::Response begin(State& service, const http::Request& request, Provider provider);

// Handles the provider's return: checks the state against this browser, trades the code for
// a token, reads the verified address, lets `sign_in` find or create the account (it answers
// the session token) and sends the browser on. Every refusal sends the browser back to
// "/login?error=<code>&provider=<id>", where the sign-in page says what went wrong.
http::Response finish(State& service, const http::Request& request, Provider provider,
                      const std::function<std::string(const Identity&)>& sign_in);

}  // namespace chronavel::account::oauth
