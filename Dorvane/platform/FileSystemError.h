#pragma once

#include <QString>

// A failure of a file-system call, as a value: where the code comes from, the
// code itself and a description for the interface (plain text, our own wording
// per errno, naming the item it is about).
struct FileSystemError {
    enum class Domain {
        Posix, // `code` is an errno value
        App,   // `code` is one of AppCode
    };
    enum AppCode {
        InvalidPath = 1, // a path that cannot name a file (empty, a NUL, not absolute)
        InvalidEncoding, // a name that is not valid UTF-8 and cannot be passed back to the system
    };

    Domain domain = Domain::Posix;
    int code = 0;
    QString description;

    // EACCES or EPERM: the process may not read or change the item.
    bool isPermissionError() const;

    // The error for errno `code` about the item at `path` (an absolute path;
    // the description names its last component).
    static FileSystemError fromErrno(int code, const QString &path);
    static FileSystemError app(AppCode code, const QString &description);

    bool operator==(const FileSystemError &other) const = default;
};
