#include "pipeline/pipeline.hpp"
#include "core/text.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "pipeline/idempotency.hpp"

namespace chronavel {

namespace {

struct Admitted {
  account::CurrentUser user;
  workspaces::Access access;
  bool answered = false;  // a write already done under this Idempotency-Key: only its answer is due
};

void require_role(Who who, workspaces::Role role) {
  using workspaces::Role;
  switch (who) {
    case Who::tracker:
      if (role == Role::viewer) forbidden("Viewers cannot track time in this workspace.");
      break;
    case Who::editor:
      workspaces::require_editor({{}, role, false, {}});
      break;
    case Who::owner:
      if (role != Role::owner) forbidden("Only the owner of this workspace may do this.");
      break;
    default:
      break;
  }
}

// Who is calling, in which workspace, and whether the route lets them: everything that can
// refuse a request before its body is read.
Admitted admit(Pipeline& pipe, const RouteRule& rule, soci::session& s, const http::Request& req,
               const http::PathParams& params, bool may_replay = true) {
  Admitted a;
  if (rule.who == Who::anyone) return a;
  a.user = account::authenticate(pipe.gate, s, req);
  if (rule.who == Who::administrator && !a.user.is_admin)
    forbidden("Only service administrators may do this.");
  // A repeated write gets its first answer even where the write itself took the access away
  // (a deleted workspace, a member who left): that answer was already this caller's.
  if (may_replay && keyed_write(rule) && idempotency::Once::answered(s, a.user.id, req, pipe.clock())) {
    a.answered = true;
    return a;
  }
  if (rule.workspace == WorkspaceFrom::header)
    a.access = workspaces::resolve(s, a.user, req);
  else if (rule.workspace == WorkspaceFrom::path)
    a.access = workspaces::resolve_id(s, a.user, params.at("id"));
  require_role(rule.who, a.access.role);
  return a;
}

bool needs_database(const RouteRule& rule) {
  return rule.who != Who::anyone;
}

// The cheap refusal first: no token, no database session.
void require_token(const RouteRule& rule, const http::Request& req) {
  if (needs_database(rule) && !account::presents_token(req)) unauthorized();
}

// The JSON body, parsed. On routes that take large bodies (imports) the text is freed as soon
// as it is parsed, so it is not held twice; their handlers read the parsed body only.
std::optional<JsonBody> take_json_body(const RouteRule& rule, http::Request& req) {
  if (req.body.empty()) return std::nullopt;
  // A route that takes a larger body may hold proportionally more values (about one per 16 bytes).
  auto max_elements = std::max(JsonBody::kDefaultMaxElements, rule.body_limit / 16);
  if (rule.body_limit <= http::kDefaultBodyLimit) return JsonBody::parse(req.body, max_elements);
  std::string text = std::move(req.body);
  req.body.clear();
  return JsonBody::parse(text, max_elements);
}

// Signed-in writes may carry an Idempotency-Key; anonymous ones (such as opening a printing pass)
// have no caller to keep an answer for, so they ignore it. Read before the body may be freed.
std::optional<idempotency::Once> once_of(Pipeline& pipe, const RouteRule& rule, const http::Request& req) {
  if (!keyed_write(rule)) return std::nullopt;
  return idempotency::Once::of(req, pipe.clock());
}

// After the request's change is committed: its events reach their listeners, then the work
// that needed the commit gives the answer to send.
http::Response committed(Context& c, http::Response answer) {
  c.announced.deliver(c.pipeline.events);
  return c.after_commit ? c.after_commit(std::move(answer)) : answer;
}

http::Response run(Pipeline& pipe, const RouteRule& rule, const http::Request& req,
                   const http::PathParams& params, const std::optional<Admitted>& admitted,
                   std::optional<JsonBody> body, const std::optional<idempotency::Once>& once) {
  Context c{pipe, pipe.db, req, params, {}, {}, nullptr, std::move(body), {}, {}};
  bool answered = false;
  auto take = [&](const Admitted& a) {
    c.user = a.user;
    c.access = a.access;
    answered = a.answered;
  };
  if (admitted) take(*admitted);
  auto in_transaction = [&](soci::session& s) {
    c.session = &s;
    c.after_commit = nullptr;  // a retried handler sets it anew
    c.announced.clear();       // and announces anew what it then commits
    if (!admitted) take(admit(pipe, rule, s, req, params));
    if (once)
      if (auto kept = once->kept(s, c.user.id)) return std::move(*kept);
    // The kept answer expired since admission: the caller is admitted in full after all.
    if (answered) take(admit(pipe, rule, s, req, params, false));
    if (once) once->claim(s, c.user.id);
    // Users come first in the lock order, so the caller's zone is remembered before the rest.
    if (rule.tx == Tx::write) account::remember_time_zone(pipe.gate, s, c.user);
    auto answer = rule.endpoint(c);
    if (once) once->keep(s, c.user.id, answer);
    return answer;
  };
  if (rule.tx == Tx::read) return committed(c, pipe.db.read(in_transaction));
  if (rule.tx == Tx::write) {
    http::Response answer;
    try {
      answer = pipe.db.write(in_transaction);
    } catch (const db::UniqueViolation& e) {
      // Another request with the same key committed while this one ran: its answer is the one.
      if (!once || !idempotency::Once::lost_race(e)) throw;
      c.after_commit = nullptr;
      c.announced.clear();
      auto kept = pipe.db.read([&](soci::session& s) { return once->kept(s, c.user.id); });
      if (!kept) throw;
      answer = std::move(*kept);
    }
    c.session = nullptr;
    return committed(c, std::move(answer));
  }
  if (!admitted && needs_database(rule))
    take(pipe.db.read([&](soci::session& s) { return admit(pipe, rule, s, req, params); }));
  if (!once) {
    auto answer = rule.endpoint(c);
    return committed(c, std::move(answer));
  }
  // The handler opens transactions of its own: the key is claimed before it runs and its
  // answer kept after, each in a short transaction.
  std::optional<http::Response> kept;
  try {
    kept = pipe.db.write([&](soci::session& s) -> std::optional<http::Response> {
      if (auto k = once->kept(s, c.user.id)) return k;
      // The kept answer expired since admission: the caller is admitted in full after all.
      if (answered) take(admit(pipe, rule, s, req, params, false));
      once->claim(s, c.user.id);
      return std::nullopt;
    });
  } catch (const db::UniqueViolation& e) {
    if (!idempotency::Once::lost_race(e)) throw;
    kept = pipe.db.read([&](soci::session& s) { return once->kept(s, c.user.id); });
    if (!kept) throw;
  }
  if (kept) return std::move(*kept);
  http::Response answer;
  try {
    answer = rule.endpoint(c);
  } catch (...) {
    pipe.db.write([&](soci::session& s) { once->release(s, c.user.id); });
    throw;
  }
  pipe.db.write([&](soci::session& s) { once->keep(s, c.user.id, answer); });
  return committed(c, std::move(answer));
}

// Texts of the request head the service reads besides the path and the query.
void check_head(const http::Request& req) {
  for (const char* name : {"X-Workspace-Id", "X-Time-Zone"})
    if (auto v = req.header(name); v && !text::valid(*v))
      bad_request(std::string(name) + " must be valid UTF-8 text without NUL characters.");
}

}  // namespace

Changed Context::stamped(Changed change) const {
  if (change.actor.id.empty() && change.actor.name.empty())
    change.actor = Actor{user.id, user.name, change.actor.via == via::pages ? user.via : change.actor.via};
  if (change.at == 0) change.at = now();
  return change;
}

const JsonBody& Context::json() const {
  if (!body) bad_request("The request needs a JSON body.");
  return *body;
}

void add_route(http::Router& router, Pipeline& pipe, const RouteRule& rule) {
  pipe.routes.push_back(rule);
  router.add(
      rule.method, rule.path,
      [&pipe, rule](const http::Request& head, const http::PathParams& params,
                    bool body_follows) -> std::variant<http::Response, http::Continuation> {
        check_head(head);
        require_token(rule, head);
        // Without a body the whole request is one transaction; with one, the caller is
        // admitted first and the body read only for those the route lets in.
        if (!body_follows)
          return run(pipe, rule, head, params, std::nullopt, std::nullopt, once_of(pipe, rule, head));
        std::optional<Admitted> admitted;
        if (needs_database(rule))
          admitted = pipe.db.read([&](soci::session& s) { return admit(pipe, rule, s, head, params); });
        else
          admitted = Admitted{};
        return http::Continuation([&pipe, rule, params, admitted](http::Request& req) {
          auto once = once_of(pipe, rule, req);
          auto body = take_json_body(rule, req);
          return run(pipe, rule, req, params, admitted, std::move(body), once);
        });
      },
      rule.execution, rule.body_limit);
}

}  // namespace chronavel
