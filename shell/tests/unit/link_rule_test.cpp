/*
 * Checks opens_in_default_handler against a table of clicks. A click is expected to leave for the
 * system handler only when it asks for a new window, by Ctrl, Shift or target=_blank. It must also
 * use the primary button with neither Meta nor Alt held, and point at an http, https, mailto or
 * tel URL, with the scheme matched in any case.
 */
#include "core/link_rule.hpp"

#include <gtest/gtest.h>

namespace chronavel::shell {
namespace {

TEST(LinkRule, OnlyNewWindowOrModifiedClicksOnWebMailAndPhoneLinksLeave) {
  struct Case {
    LinkClick click;
    bool external;
  };
  // Fields a row leaves out keep LinkClick's defaults; the row that sets primary_button to false
  // shows that it is true by default.
  const Case cases[] = {
      {{.ctrl = true, .url = "https://example.org"}, true},
      {{.shift = true, .url = "http://example.org"}, true},
      {{.target_blank = true, .url = "mailto:a@example.org"}, true},
      {{.target_blank = true, .url = "TEL:+4930123"}, true},
      {{.url = "https://example.org"}, false},                              // plain click stays inside
      {{.meta = true, .ctrl = true, .url = "https://example.org"}, false},  // Meta held
      {{.alt = true, .target_blank = true, .url = "https://example.org"}, false},
      {{.primary_button = false, .target_blank = true, .url = "https://example.org"}, false},
      {{.target_blank = true, .url = "app://localhost/settings"}, false},
      {{.ctrl = true, .url = "file:///etc/passwd"}, false},
      {{.ctrl = true, .url = "javascript:alert(1)"}, false},
      {{.target_blank = true, .url = ""}, false},
      {{.target_blank = true, .url = "https:"}, false},
  };
  for (const auto& c : cases) {
    // Streaming the URL names the failing row, since rows carry no other label.
    EXPECT_EQ(opens_in_default_handler(c.click), c.external) << c.click.url;
  }
}

}  // namespace
}  // namespace chronavel::shell
