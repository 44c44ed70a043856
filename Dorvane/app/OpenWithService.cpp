/*
 * Implements the static open-with service. Every public call works through one catalog: the one a
 * test installed through an atomic pointer, or else a GIO catalog built on first use. Lookups
 * first ask the catalog for the item's content type, then for the applications or the default
 * application of that type, and application lists are collated before they are returned. open()
 * first sets aside names that hold undecoded bytes. It then either hands all remaining paths to
 * the chosen application in one launch, or opens each path with its own default application,
 * collecting one error per failed request.
 */
#include "app/OpenWithService.h"

#include "platform/GioApplicationCatalog.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"

#include <QCollator>

#include <algorithm>
#include <atomic>

namespace {

// Set by tests on the GUI thread, read where a request is made.
std::atomic<ApplicationCatalog *> installedCatalog = nullptr;

// When the path gives no file name, the whole path is shown instead.
QString displayName(const QString &path)
{
    const QString name = PathNames::fileName(path);
    return PathNames::displayed(name.isEmpty() ? path : name);
}

} // namespace

ApplicationCatalog &OpenWithService::catalog()
{
    // A pointer installed by setCatalog() wins; nullptr falls through to GIO. The installer must
    // keep its catalog alive while any call can still reach it.
    if (ApplicationCatalog *installed = installedCatalog.load())
        return *installed;
    // A function-local static: built on the first call without an installed catalog, with
    // initialization the language makes thread-safe.
    static GioApplicationCatalog gio;
    return gio;
}

void OpenWithService::setCatalog(ApplicationCatalog *catalog)
{
    installedCatalog = catalog;
}

void OpenWithService::sortByName(QList<ApplicationInfo> &applications, QLocale locale)
{
    // Qt's collator compares plain code points in the C locale, numeric mode
    // ignored ("App 10" before "App 9"); names still sort as a person reads them.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // Numeric mode compares digit runs by value, so "App 9" sorts before "App 10". The stable sort
    // keeps the desktop's order among names that compare equal.
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names are compared once per pair; the lists are a handful of entries.
    std::stable_sort(applications.begin(), applications.end(),
                     [&collator](const ApplicationInfo &a, const ApplicationInfo &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
}

QString OpenWithService::contentType(const QString &path)
{
    return contentType(path, catalog());
}

QString OpenWithService::contentType(const QString &path, ApplicationCatalog &catalog)
{
    return catalog.contentType(path);
}

QList<ApplicationInfo> OpenWithService::applications(const QString &path)
{
    ApplicationCatalog &apps = catalog();
    // The content type comes from the same catalog as the list, so the bar and open() name the
    // same applications.
    QList<ApplicationInfo> result = apps.applications(contentType(path, apps));
    sortByName(result);
    return result;
}

std::optional<ApplicationInfo> OpenWithService::defaultApplication(const QString &path)
{
    ApplicationCatalog &apps = catalog();
    return apps.defaultApplication(contentType(path, apps));
}

QList<OpenWithError> OpenWithService::open(const QStringList &requested, const QString &applicationId)
{
    return open(requested, applicationId, catalog());
}

QList<OpenWithError> OpenWithService::open(const QStringList &requested, const QString &applicationId,
                                           ApplicationCatalog &apps)
{
    QList<OpenWithError> errors;
    // A listed name that was not valid UTF-8 (see PathNames): encoded back it
    // names another item (or none), never the one listed: never hand it over.
    QStringList paths;
    for (const QString &path : requested) {
        // Each such name gets its own error and is dropped; the other paths still go on to open.
        if (PathNames::holdsUndecodedBytes(path)) {
            errors.append({OpenWithError::Code::UnreadableName, path,
                           QStringLiteral("\u201c%1\u201d cannot be opened: its name is not valid text.")
                               .arg(displayName(path))});
        } else {
            paths.append(path);
        }
    }
    // Nothing left to open: only the unreadable-name errors, possibly none, are returned.
    if (paths.isEmpty())
        return errors;

    if (!applicationId.isEmpty()) {
        const std::optional<ApplicationInfo> app = apps.application(applicationId);
        if (!app) {
            // The request covers every path, so its one error is filed under the first.
            errors.append({OpenWithError::Code::ApplicationNotFound, paths.first(),
                           QStringLiteral("The chosen application is no longer installed.")});
            return errors;
        }
        // launch() returns failure text, or nullopt once the application was started.
        if (const std::optional<QString> failure = apps.launch(app->id, paths)) {
            errors.append({OpenWithError::Code::LaunchFailed, paths.first(),
                           QStringLiteral("%1 could not be started: %2").arg(app->name, *failure)});
        }
        return errors;
    }

    // Each path is its own request. For ["a","b"] with a missing and b failing to launch, the
    // result is NotFound(a), then LaunchFailed(b).
    for (const QString &path : paths) {
        // A dangling link counts as gone: there is nothing to show.
        if (PathProbe::kindOf(path) == PathProbe::Kind::Missing) {
            errors.append({OpenWithError::Code::NotFound, path,
                           QStringLiteral("\u201c%1\u201d no longer exists.").arg(displayName(path))});
            continue;
        }
        // The content type is looked up per item, so items of different types go to different
        // applications.
        const std::optional<ApplicationInfo> app = apps.defaultApplication(contentType(path, apps));
        if (!app) {
            errors.append(
                {OpenWithError::Code::NoApplication, path,
                 QStringLiteral("There is no application set to open \u201c%1\u201d.").arg(displayName(path))});
            continue;
        }
        if (const std::optional<QString> failure = apps.launch(app->id, {path})) {
            errors.append({OpenWithError::Code::LaunchFailed, path,
                           QStringLiteral("\u201c%1\u201d could not be opened with %2: %3")
                               .arg(displayName(path), app->name, *failure)});
        }
    }
    return errors;
}
