#pragma once
#include "pipeline/pipeline.hpp"

namespace chronavel::account {

// Personal API tokens: made, listed and revoked by their owner in a signed-in session.
http::Response handle_list_tokens(Context& c);
http::Response handle_create_token(Context& c);
http::Response handle_revoke_token(Context& c);

}  // namespace chronavel::account
