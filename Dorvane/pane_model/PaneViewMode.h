#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Whether a pane shows a list with columns or an icon grid.
enum class PaneViewMode {
    list,
    grid,
};

const QList<PaneViewMode> &allPaneViewModes();
QString rawValue(PaneViewMode mode); // "list", "grid"
std::optional<PaneViewMode> paneViewModeFromRawValue(QStringView text);
