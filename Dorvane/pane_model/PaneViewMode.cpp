/*
 * Maps each PaneViewMode to and from its stored text, "list" or "grid". Unknown text gives
 * nullopt, and allPaneViewModes lists both modes in declaration order.
 */
#include "pane_model/PaneViewMode.h"

const QList<PaneViewMode> &allPaneViewModes()
{
    static const QList<PaneViewMode> all{PaneViewMode::list, PaneViewMode::grid};
    return all;
}

QString rawValue(PaneViewMode mode)
{
    return mode == PaneViewMode::list ? QStringLiteral("list") : QStringLiteral("grid");
}

std::optional<PaneViewMode> paneViewModeFromRawValue(QStringView text)
{
    if (text == u"list")
        return PaneViewMode::list;
    if (text == u"grid")
        return PaneViewMode::grid;
    return std::nullopt;
}
