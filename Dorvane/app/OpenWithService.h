#pragma once

#include "platform/ApplicationCatalog.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// Why an item could not be opened. The caller shows description as a notice.
struct OpenWithError {
    enum class Code {
        NotFound,            // nothing at the path (any more)
        NoApplication,       // no application is set to open the item's type
        ApplicationNotFound, // the chosen application is not installed
        LaunchFailed,        // the application could not be started
        UnreadableName,      // the name was not valid text: encoded back it would name another item
    };

    Code code = Code::LaunchFailed;
    // The item concerned, or the first of a request with a chosen application.
    QString path;
    // A complete sentence in plain text.
    QString description;

    friend bool operator==(const OpenWithError &, const OpenWithError &) = default;
};

// The one way to open files in applications and to list the applications
// that can open a file. Stateless. contentType() and open() may block on the
// file system (they look at the item, may read its first bytes, and hand its
// path to the application): callers that must not wait run them on a worker
// thread, with the catalog taken on the GUI thread. The rest reads only the
// desktop's application lists.
class OpenWithService
{
public:
    OpenWithService() = delete;

    // The content type that decides which applications open the item: the
    // catalog's answer, from the name and, when the name tells nothing, from
    // the first bytes of a regular file. The one lookup for the open-with bar
    // and for opening, so both name the same applications. May read the
    // file: callers that must not wait (the bar) run it on a worker thread,
    // with the catalog given explicitly.
    static QString contentType(const QString &path);
    static QString contentType(const QString &path, ApplicationCatalog &catalog);

    // The applications that can open the item, sorted by name with the
    // desktop's order kept among equal names (localized, case-insensitive,
    // numbers by value: "App 9" before "App 10"). The default application is
    // part of the list; an empty list when none is known.
    static QList<ApplicationInfo> applications(const QString &path);

    // The application that opens the item by default, if any.
    static std::optional<ApplicationInfo> defaultApplication(const QString &path);

    // Opens the items. Without an application (empty id) each item is opened
    // on its own with its default application, in list order; with one, all
    // items go to it in one request. An empty list does nothing. Returns one
    // error per failed request (empty when everything was started), in the
    // order of the requests. Blocks for as long as the items' file system
    // takes: the application calls it on a worker thread.
    static QList<OpenWithError> open(const QStringList &paths, const QString &applicationId = {});
    static QList<OpenWithError> open(const QStringList &paths, const QString &applicationId,
                                     ApplicationCatalog &catalog);

    // The catalog in use: GIO unless a test installed its own (nullptr
    // restores GIO). The caller keeps ownership of what it installs and keeps
    // it until no worker that was handed it runs any more.
    static ApplicationCatalog &catalog();
    static void setCatalog(ApplicationCatalog *catalog);

    // Sorts applications by name as described above (stable), in the
    // locale's collation (English when the locale is C).
    static void sortByName(QList<ApplicationInfo> &applications, QLocale locale = QLocale());
};
