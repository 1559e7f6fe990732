#include <boost/json.hpp>

#include "account/rate_limiter.hpp"
#include "account/rules.hpp"
#include "admin/handlers.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"

namespace chronavel::admin {

namespace json = boost::json;
using http::Response;

namespace {

// Reports per user and hour: enough for anyone reporting by hand, not for a script filling the table.
constexpr int kReportsPerHour = 10;

RateLimiter& report_limiter() {
  static RateLimiter limiter(kReportsPerHour, std::chrono::hours(1));
  return limiter;
}

std::string bounded(const std::string& text, std::string_view field, std::size_t max) {
  if (account::utf8_length(text) > max)
    bad_request(std::string(field) + " must be at most " + std::to_string(max) + " characters.");
  return text;
}

}  // namespace

Response handle_submit_bug_report(Context& c) {
  const auto& body = c.json();
  auto description = body.required_string("description");
  auto page_url = body.required_string("pageUrl");
  auto recording = body.nullable_string("claritySessionUrl").value_or(std::nullopt);
  if (account::trim(description).empty()) bad_request("Description is required.");
  bounded(description, "The description", kBugReportDescriptionMax);
  bounded(page_url, "pageUrl", kBugReportUrlMax);
  if (recording) {
    bounded(*recording, "claritySessionUrl", kBugReportUrlMax);
    // Administrators open this link: only a web address may reach them, never script.
    if (recording->rfind("https://", 0) != 0) bad_request("claritySessionUrl must be an https:// address.");
  }
  const auto& user = c.user;
  if (!report_limiter().allow(user.id))
    throw HttpError(429, "You have sent many bug reports in the last hour. Please try again later.");
  return c.tx([&](soci::session& s) {
    std::string id = crypto::uuid_v4();
    long long now = now_ms();
    soci::indicator recording_ind = recording ? soci::i_ok : soci::i_null;
    std::string recording_text = recording.value_or("");
    s << "INSERT INTO bug_reports (id, user_id, description, page_url, clarity_session_url, created_at) "
         "VALUES (:id, :u, :d, :p, :r, :c)",
        soci::use(id), soci::use(user.id), soci::use(description), soci::use(page_url),
        soci::use(recording_text, recording_ind), soci::use(now);
    return Response::json(json::object{{"id", id}}, 201);
  });
}

Response handle_list_bug_reports(Context& c) {
  return c.tx([&](soci::session& s) {
    std::string id, name, email, description, page_url, recording;
    soci::indicator recording_ind = soci::i_null;
    long long created_at = 0;
    soci::statement st =
        (s.prepare << "SELECT b.id, u.name, u.email, b.description, b.page_url, b.clarity_session_url, "
                      "b.created_at "
                      "FROM bug_reports b JOIN users u ON u.id = b.user_id ORDER BY b.created_at DESC, b.id",
         soci::into(id), soci::into(name), soci::into(email), soci::into(description), soci::into(page_url),
         soci::into(recording, recording_ind), soci::into(created_at));
    st.execute();
    json::array out;
    while (st.fetch()) {
      json::object o{{"id", id},
                     {"userName", name},
                     {"userEmail", email},
                     {"description", description},
                     {"createdAt", format_iso8601(created_at)},
                     {"pageUrl", page_url}};
      o["claritySessionUrl"] = recording_ind == soci::i_ok ? json::value(recording) : json::value(nullptr);
      out.push_back(std::move(o));
    }
    return Response::json(std::move(out));
  });
}

}  // namespace chronavel::admin
