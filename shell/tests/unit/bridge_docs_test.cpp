// shell/BRIDGE.md and the pages' bridge types must name exactly the operations of the shell's
// operation table: a command added, renamed or dropped in one place and not the others fails here.
#include "core/operation_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace chronavel::shell {
namespace {

// Commands the pages may call that are not in the operation table; BRIDGE.md and bridge.ts must
// still list them.
const std::set<std::string> kApplicationCommands{"set_widget_interactive", "is_cursor_over_widget"};

std::string read(const std::string& relative) {
  // Paths are relative to the source tree; a missing file is reported as a failure and reads as
  // empty text.
  std::ifstream in(std::string(CHRONAVEL_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text from `heading` to the next heading of the same level.
std::string section(const std::string& text, const std::string& heading) {
  auto start = text.find(heading + "\n");
  EXPECT_NE(start, std::string::npos) << heading;
  if (start == std::string::npos) return {};
  // The search starts after the heading, so the heading cannot match itself, and a ### subheading
  // does not end the section because its third character is not a space.
  auto end = text.find("\n## ", start + heading.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Backticked names in the first cell of each table row: "| `a.b` / `a.c` | …".
std::set<std::string> first_cell_commands(const std::string& text) {
  std::set<std::string> names;
  // A row is a pipe and a space at the start of a line, then everything up to the next pipe; a
  // name is lowercase words with underscores and at most one dot, so `store.load` and `app` match
  // but `Foo` and a header cell without backticks do not.
  std::regex row(R"(^\| ([^|]*)\|)", std::regex::multiline);
  std::regex name("`([a-z_]+(?:\\.[a-z_]+)?)`");
  for (auto r = std::sregex_iterator(text.begin(), text.end(), row); r != std::sregex_iterator(); ++r) {
    std::string cell = (*r)[1];
    for (auto n = std::sregex_iterator(cell.begin(), cell.end(), name); n != std::sregex_iterator(); ++n) {
      names.insert((*n)[1]);
    }
  }
  return names;
}

// Every backticked dotted name anywhere in the text.
std::set<std::string> dotted_names(const std::string& text) {
  std::set<std::string> names;
  // A dot is required here, so neither a lone service name nor a wildcard such as `store.*` is
  // collected.
  std::regex name("`([a-z_]+\\.[a-z_]+)`");
  for (auto n = std::sregex_iterator(text.begin(), text.end(), name); n != std::sregex_iterator(); ++n) {
    names.insert((*n)[1]);
  }
  return names;
}

std::set<std::string> table_names(bool (*keep)(const Operation&)) {
  std::set<std::string> names;
  for (const auto& op : operation_table()) {
    if (keep(op)) names.emplace(op.name);
  }
  return names;
}

bool provided(const Operation& op) {
  return op.grant == Grant::kGranted && op.handler != nullptr;
}

// Both sections together must equal the provided operations plus the application commands; a name
// extra or absent on either side fails.
TEST(BridgeDocs, BridgeMdListsExactlyTheProvidedOperations) {
  std::string doc = read("shell/BRIDGE.md");
  std::set<std::string> expected = table_names(&provided);
  expected.insert(kApplicationCommands.begin(), kApplicationCommands.end());
  std::set<std::string> listed = first_cell_commands(section(doc, "## Granted operations"));
  auto application =
      first_cell_commands(section(doc, "## Application commands (not subject to the grant set)"));
  listed.insert(application.begin(), application.end());
  EXPECT_EQ(listed, expected);
}

TEST(BridgeDocs, BridgeMdNamesTheGrantedButMissingAndTheRefusedOperations) {
  std::string doc = read("shell/BRIDGE.md");
  std::set<std::string> named = dotted_names(doc);
  for (const auto& op : operation_table()) {
    if (op.grant == Grant::kRefused) {
      EXPECT_TRUE(named.contains(std::string(op.name)))
          << op.name << " is refused but BRIDGE.md does not say so";
    }
    bool missing = op.grant == Grant::kGranted && op.handler == nullptr;
    // A wildcard `service.*` in the text covers every unprovided operation of that service.
    // Example: a granted store.load without a handler passes if the text names either `store.load`
    // or `store.*`.
    bool service_named =
        doc.find("`" + std::string(op.name.substr(0, op.name.find('.'))) + ".*`") != std::string::npos;
    if (missing && !service_named) {
      EXPECT_TRUE(named.contains(std::string(op.name)))
          << op.name << " is not provided but BRIDGE.md does not say so";
    }
  }
}

TEST(BridgeDocs, ThePagesBridgeTypesHaveExactlyTheProvidedOperations) {
  std::string types = read("packages/app/src/core/platform/bridge.ts");
  auto start = types.find("export interface BridgeCommands {");
  ASSERT_NE(start, std::string::npos);
  // The interface body runs to the first line holding only a closing brace; keys count only at a
  // two-space indent, optionally quoted and followed by an object, so nested fields are skipped.
  // Example: the line  'store.load': { gives store.load.
  std::string body = types.substr(start, types.find("\n}\n", start) - start);
  std::set<std::string> typed;
  std::regex key(R"(^  '?([a-z_]+(?:\.[a-z_]+)?)'?: \{)", std::regex::multiline);
  for (auto k = std::sregex_iterator(body.begin(), body.end(), key); k != std::sregex_iterator(); ++k) {
    typed.insert((*k)[1]);
  }
  std::set<std::string> expected = table_names(&provided);
  expected.insert(kApplicationCommands.begin(), kApplicationCommands.end());
  EXPECT_EQ(typed, expected);
}

TEST(BridgeDocs, TheTableHasEachNameOnceAndOnlyKnownServices) {
  std::set<std::string> seen;
  for (const auto& op : operation_table()) {
    EXPECT_TRUE(seen.insert(std::string(op.name)).second) << op.name;
    // A name without a dot is checked whole: find returns npos, and substr then keeps everything.
    EXPECT_TRUE(is_known_service(op.name.substr(0, op.name.find('.')))) << op.name;
    // find_operation must return this very entry, not merely one with the same name.
    EXPECT_EQ(find_operation(op.name), &op) << op.name;
  }
}

}  // namespace
}  // namespace chronavel::shell
