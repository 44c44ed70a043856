#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which application the desktop opens a content type with, worked out from
// the mimeapps.list files in the order freedesktop.org's MIME applications
// rules give them (the order GIO and xdg-mime read them in):
//
//   $XDG_CONFIG_HOME, then each of $XDG_CONFIG_DIRS: for each desktop named
//   in $XDG_CURRENT_DESKTOP <desktop>-mimeapps.list, then mimeapps.list;
//   then the same in $XDG_DATA_HOME/applications and each of
//   $XDG_DATA_DIRS/applications (with the older defaults.list last).
//
// The default is the first installed application of the first file whose
// "[Default Applications]" names one for the type; without any, the first
// installed one of the "[Added Associations]" in the same order, and then of
// the mimeinfo.cache indexes of the application folders.
//
// Our own resolution instead of GIO's answer: GIO notices a change of the
// files only later, through its file monitors, and would report the
// application of before a write we just made.
class MimeAppsResolver
{
public:
    struct File {
        enum class Level { User, System };
        enum class Kind { List, Cache };
        QString path;
        Level level = Level::System;
        Kind kind = Kind::List;

        friend bool operator==(const File &, const File &) = default;
    };

    struct Choice {
        QString id;
        // The file that named it.
        QString file;

        friend bool operator==(const Choice &, const Choice &) = default;
    };

    // The contents of a file, or nothing when it is missing or unreadable.
    using Reader = std::function<std::optional<QByteArray>(const QString &path)>;
    // Whether an application with this desktop id is installed.
    using Installed = std::function<bool(const QString &id)>;

    // The lower-case names of $XDG_CURRENT_DESKTOP, in order.
    static QStringList currentDesktops();
    // Every file that can decide, highest precedence first, from the
    // environment as it is now.
    static QList<File> searchPath();
    // Reads from disk.
    static Reader diskReader();

    // The default application of the type. With systemOnly the user's own
    // files are left out (what the system alone would choose); applications
    // in `excluded` are passed over.
    static std::optional<Choice> defaultApplication(const QString &mimeType, const QList<File> &files,
                                                    const Reader &read, const Installed &installed,
                                                    bool systemOnly = false, const QStringList &excluded = {});
};
