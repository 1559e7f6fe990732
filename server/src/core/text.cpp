/*
 * Checks UTF-8 by hand and derives comparison keys from text with ICU. The validator walks the
 * bytes one sequence at a time. The key functions convert UTF-8 to an ICU string, transform it and
 * convert it back. collation_key uses a root-locale collator that each thread builds once, and it
 * falls back to case folding when no collator can be made.
 */
#include "core/text.hpp"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace chronavel::text {

bool valid(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c == 0) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    char32_t cp, min;
    // The lead byte fixes how many continuation bytes follow, the payload bits it carries, and the
    // smallest code point that needs that length. A stray continuation byte (10xxxxxx) or a byte
    // from F8 up is refused.
    if ((c & 0xE0) == 0xC0)
      extra = 1, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
      extra = 2, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
      extra = 3, cp = c & 0x07, min = 0x10000;
    else
      return false;
    // The sequence needs `extra` bytes after p. A two-byte lead as the last byte leaves end - p =
    // 1, which is not more than 1, so it is refused.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

std::string fold_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

namespace {

// Opening a collator loads its rules: once per thread, on first use.
const icu::Collator* root_collator() {
  // Each thread creates its own collator on first use. A failed creation stores null, and that
  // thread keeps getting null.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) c.reset();
    return c;
  }();
  return collator.get();
}

}  // namespace

std::string name_key(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .trim()
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

std::string collation_key(std::string_view text) {
  const auto* collator = root_collator();
  if (!collator) return fold_case(text);  // no collation data: still case-insensitive
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The buffer starts at 64 bytes. getSortKey answers the length it needs, including the
  // terminating zero. If that is larger, the loop grows the buffer to exactly that size and asks
  // again. For example, an answer of 100 resizes to 100, the next call fits, and the key keeps 99
  // bytes.
  std::string key(64, '\0');
  for (;;) {
    int32_t n =
        collator->getSortKey(s, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (n <= static_cast<int32_t>(key.size())) {
      // An answer of 0 (failure) gives an empty key.
      key.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);  // without the terminating zero
      return key;
    }
    key.resize(static_cast<size_t>(n));
  }
}

}  // namespace chronavel::text
