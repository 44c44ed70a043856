/*
 * Gives texts the name of the desktop's default folder application, asking GIO only on the first
 * call and falling back to a generic phrase when there is no usable answer.
 */
#include "platform/DesktopFileManager.h"

#include "platform/GioApplicationCatalog.h"

namespace DesktopFileManager {

QString displayName()
{
    // A function-local static: the lambda runs once per process, and concurrent first calls wait
    // for it, so the lookup happens once.
    static const QString name = [] {
        GioApplicationCatalog catalog;
        const std::optional<ApplicationInfo> app = catalog.defaultApplication(QStringLiteral("inode/directory"));
        // The fallback applies when no default exists, its name is blank, or its id contains the
        // checked word in any letter case.
        if (!app || app->name.trimmed().isEmpty() || app->id.contains(QLatin1String("quillon"), Qt::CaseInsensitive))
            return QStringLiteral("the system file manager");
        return app->name.trimmed();
    }();
    return name;
}

} // namespace DesktopFileManager
