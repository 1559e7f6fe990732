/*
 * Tests the embedded page table. The fixture compresses each file's text with Brotli and builds a
 * PageEntry from its path, MIME type, blob and uncompressed length. PageTable then resolves
 * request paths to those entries, and decode_page inflates an entry and checks it against the
 * recorded length. The window configuration and MIME type lookups are checked against fixed
 * expectations in the same file.
 */
#include "core/page_table.hpp"
#include "core/window_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace chronavel::shell {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer is the encoder's worst-case bound plus slack; size goes in as the capacity and
  // comes back as the bytes written, which resize then keeps.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

class PageTableTest : public ::testing::Test {
 protected:
  PageTableTest() {
    const std::pair<std::string_view, std::string_view> files[] = {
        {"200.html", "spa"},
        {"assets/index-1a2b.js", "console.log(1)"},
        {"index.html", "<html>root</html>"},
        {"settings/shortcuts/index.html", "<html>root</html>"},
        {"widget/index.html", "<html>root</html>"},
    };
    // Every blob is compressed before any entry is made, so blobs_ does not grow while the second
    // loop reads blobs_[i].
    for (auto [path, text] : files) blobs_.push_back(compress(text));
    for (std::size_t i = 0; i < std::size(files); ++i) {
      // The last field is the uncompressed length, which decode_page must see reproduced exactly.
      entries_.push_back({files[i].first, mime_type_for(files[i].first), blobs_[i], files[i].second.size()});
    }
  }

  std::vector<std::vector<std::uint8_t>> blobs_;
  std::vector<PageEntry> entries_;
};

TEST_F(PageTableTest, ResolvesPathsAndFallsBackToTheRootDocument) {
  PageTable table(entries_);
  struct Case {
    std::string_view request;
    std::string_view file;
  };
  // Query strings are dropped, percent escapes decoded, repeated slashes and single dots
  // collapsed, and a folder maps to its index.html. Anything unknown, including a path climbing
  // above the root, falls back to index.html. A '..' that stays inside the tree still resolves, so
  // /widget/../200.html reaches 200.html.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/widget", "widget/index.html"},
      {"/widget/", "widget/index.html"},
      {"/widget/index.html", "widget/index.html"},
      {"/settings/shortcuts", "settings/shortcuts/index.html"},
      {"/assets/index-1a2b.js", "assets/index-1a2b.js"},
      {"/assets/index-1a2b.js?v=3", "assets/index-1a2b.js"},
      {"/assets/%69ndex-1a2b.js", "assets/index-1a2b.js"},
      {"//assets//./index-1a2b.js", "assets/index-1a2b.js"},
      {"/projects/42", "index.html"},
      {"/assets/missing.js", "index.html"},
      {"/../../etc/passwd", "index.html"},
      {"/widget/../200.html", "200.html"},
  };
  for (const auto& c : cases) {
    const PageEntry* entry = table.resolve(c.request);
    // ASSERT ends the test on a null entry so the next line never dereferences it.
    ASSERT_NE(entry, nullptr) << c.request;
    EXPECT_EQ(entry->path, c.file) << c.request;
  }
}

TEST_F(PageTableTest, DecodesWhatWasCompressed) {
  PageTable table(entries_);
  auto body = decode_page(*table.resolve("/widget"));
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), "<html>root</html>");

  // Entry 1 is the 14-byte script; with size raised to 19 the inflated length no longer matches,
  // so decode_page must give a false result.
  PageEntry damaged = entries_[1];
  damaged.size += 5;  // the table disagrees with the data
  EXPECT_FALSE(decode_page(damaged));
}

// With index.html filtered out there is nothing to fall back to, so an unknown path must give null
// rather than some other entry.
TEST_F(PageTableTest, NoRootDocumentNoAnswer) {
  std::vector<PageEntry> without_root;
  std::ranges::copy_if(entries_, std::back_inserter(without_root),
                       [](const auto& e) { return e.path != "index.html"; });
  PageTable table(without_root);
  EXPECT_EQ(table.resolve("/nothing"), nullptr);
}

// Main starts at / with a minimum height of 812. The widget starts at /widget hidden, undecorated,
// fixed in size, on top, off the taskbar and transparent. A label with no config gives null.
TEST(WindowTable, WindowsOpenTheirRoutes) {
  const WindowConfig* main = find_window_config("main");
  const WindowConfig* widget = find_window_config("widget");
  ASSERT_TRUE(main && widget);
  EXPECT_EQ(start_path(*main), "/");
  EXPECT_EQ(start_path(*widget), "/widget");
  EXPECT_EQ(main->min_size->height, 812);
  EXPECT_FALSE(widget->visible || widget->decorations || widget->resizable);
  EXPECT_TRUE(widget->always_on_top && widget->skip_taskbar && widget->transparent);
  EXPECT_EQ(find_window_config("settings"), nullptr);
}

// Extensions match in any case, as the .JS path shows; a dot in a folder name does not count when
// the file itself has no extension.
TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/a.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("fonts/outfit.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(mime_type_for("a.d/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace chronavel::shell
