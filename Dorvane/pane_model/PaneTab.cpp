/*
 * Creates a pane tab for a standardized folder under a new random UUID and names it for display.
 */
#include "pane_model/PaneTab.h"

#include "platform/PathNames.h"
#include "platform/TextBlocks.h"

PaneTab PaneTab::make(const QString &folder)
{
    const QString location = TextBlocks::compactCopy(PathNames::standardizedFromRoot(folder));
    return PaneTab{QUuid::createUuid(), location, std::nullopt, {location}, 0, std::nullopt};
}

QString PaneTab::title() const
{
    if (titleOverride)
        return *titleOverride;
    // The root gets a fixed name before its file name is read.
    if (location == QLatin1String("/"))
        return QStringLiteral("File System");
    const QString last = PathNames::fileName(location);
    return last.isEmpty() ? location : last;
}
