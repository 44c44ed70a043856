#pragma once

#include <glib-object.h>

#include <memory>

// Owners for what GLib and GIO hand us, so that no path through a call can
// leak one: each releases what it holds with the function GLib asks for when
// it goes out of scope. Move-only. An owner takes over the reference it is
// given (a GObject returned by a *_new or *_get_* call that is "transfer full").
//
//     GObjectPtr<GFile> file(g_file_new_for_path(path));
//     GError *raw = nullptr;
//     g_file_trash(file.get(), nullptr, &raw);
//     const GErrorPtr error(raw);

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError *error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// A text GLib allocated (g_filename_to_uri and the like).
struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;
