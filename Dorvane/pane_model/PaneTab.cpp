#include "pane_model/PaneTab.h"

#include "pane_model/PanePath.h"

PaneTab PaneTab::make(const QString &folder)
{
    const QString location = PanePath::standardized(folder);
    return PaneTab{QUuid::createUuid(), location, std::nullopt, {location}, 0, std::nullopt};
}

QString PaneTab::title() const
{
    if (titleOverride)
        return *titleOverride;
    if (location == QLatin1String("/"))
        return QStringLiteral("File System");
    const QString last = location.mid(location.lastIndexOf(QLatin1Char('/')) + 1);
    return last.isEmpty() ? location : last;
}
