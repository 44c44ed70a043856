/*
 * Serves the search matches to views as a flat list model, one row per stored SearchMatch,
 * answering display, tool-tip and the custom roles from that match on each call. setMatches swaps
 * in a whole new list inside a single model reset.
 */
#include "find/SearchResultsModel.h"

#include "pane_views/ControlTooltip.h"
#include "platform/PathNames.h"

SearchResultsModel::SearchResultsModel(QObject *parent) : QAbstractListModel(parent) {}

void SearchResultsModel::setMatches(QList<SearchMatch> matches)
{
    // Empty to empty skips the reset, so clearing an already empty model does not make views
    // reset.
    if (matches.isEmpty() && m_matches.isEmpty())
        return;
    beginResetModel();
    m_matches = std::move(matches);
    endResetModel();
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_matches.size());
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_matches.size())
        return {};
    const SearchMatch &match = m_matches.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return match.item.name;
    case Qt::ToolTipRole:
        return controlTooltipRichText(rowHelp(match.item.name));
    case PathRole:
        return match.item.url;
    case ParentPathRole:
        // The folder is derived from the path on each request, not stored with the match.
        return PathNames::parentPath(match.item.url);
    case IsDirectoryRole:
        return match.item.isDirectory;
    case MatchedContentRole:
        return match.matchedContent;
    default:
        return {};
    }
}

QString SearchResultsModel::rowHelp(const QString &name)
{
    return QStringLiteral("Double-click to show ") + name + QStringLiteral(" in the active pane");
}
