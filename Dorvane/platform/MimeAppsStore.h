#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where the user's mimeapps.list is kept: read whole, replaced whole. The
// file on disk serves the application (MimeAppsFile); tests use the
// in-memory store (tests/support/MemoryMimeAppsStore).
class MimeAppsStore
{
public:
    struct Contents {
        // Absent: there is no file. An empty file is present and empty.
        std::optional<QByteArray> bytes;
        // Set when the file exists but could not be read; bytes is then absent.
        std::optional<QString> error;
    };

    virtual ~MimeAppsStore() = default;

    // The path the desktop reads the file from.
    virtual QString location() const = 0;

    virtual Contents read() const = 0;

    // Replaces the contents with `bytes` in one step, so that a reader sees
    // either the old or the new contents and never a part; absent bytes
    // remove the file. Returns the reason of a failure, nothing on success.
    virtual std::optional<QString> write(const std::optional<QByteArray> &bytes) = 0;
};
