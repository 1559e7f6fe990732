/*
 * RAII owners for GLib resources. Deleters let unique_ptr manage GObjects, g_free memory, GError,
 * GBytes and GVariant; adopt takes ownership of new objects; SourceId is a move-only owner of a
 * main-loop source id.
 */
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace chronavel::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes != nullptr) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Takes the floating or full reference of a new GObject.
template <typename T>
GObjectPtr<T> adopt(T* object) {
  // Sinking turns a floating reference into a full one, so the single unref in the deleter
  // balances it. Non-floating new objects already hold a full reference.
  if (object != nullptr && g_object_is_floating(object)) g_object_ref_sink(object);
  return GObjectPtr<T>(object);
}

// A GLib source removed when the owner goes away.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  // The moved-from owner is set to 0, so only one SourceId ever removes the source.
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    reset();
    id_ = std::exchange(other.id_, 0);
    return *this;
  }
  ~SourceId() { reset(); }
  void reset() {
    if (id_ != 0) g_source_remove(id_);
    id_ = 0;
  }
  // Gives the id back without removing the source; the caller takes over its removal.
  guint release() { return std::exchange(id_, 0); }

 private:
  guint id_ = 0;
};

}  // namespace chronavel::shell::gtk
