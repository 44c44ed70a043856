#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An application that can open files, as the desktop knows it.
struct ApplicationInfo {
    // The desktop file id ("org.gnome.TextEditor.desktop"): the identity used
    // to launch it. An application known only by its file has that file's
    // absolute path here.
    QString id;
    // The user-facing name (the desktop entry's localized Name).
    QString name;
    // A theme icon name, or an absolute image path; empty when none.
    QString iconName;
    // The desktop entry file; empty when unknown.
    QString desktopFilePath;

    friend bool operator==(const ApplicationInfo &, const ApplicationInfo &) = default;
};

// The desktop's knowledge of applications and content types. The GIO
// implementation serves the application; tests put a fake in its place.
// Called from any thread: the open-with bar reads the application lists on
// the GUI thread and looks up content types on a worker; opening an item
// (its type, its application, the launch) runs wholly on a worker, as the
// item's file system may not answer.
class ApplicationCatalog
{
public:
    virtual ~ApplicationCatalog() = default;

    // The content (MIME) type of the item at path: "inode/directory" for a
    // folder, else from the name, and from the first bytes of a regular file
    // whose name tells nothing. Safe to call from any thread.
    virtual QString contentType(const QString &path) = 0;

    // The application that opens the type by default, if any.
    virtual std::optional<ApplicationInfo> defaultApplication(const QString &contentType) = 0;

    // Every application that can open the type (the default included), in the
    // desktop's order.
    virtual QList<ApplicationInfo> applications(const QString &contentType) = 0;

    // The application with the given id, if it is installed.
    virtual std::optional<ApplicationInfo> application(const QString &id) = 0;

    // Starts the application with the files (absolute paths) in one request.
    // Returns the failure text, or nothing when it was started. Called on a
    // worker thread.
    virtual std::optional<QString> launch(const QString &applicationId, const QStringList &paths) = 0;
};
