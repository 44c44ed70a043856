#pragma once

#include "pane_model/SearchMatch.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the find sheet's result list: one per match, in the order the
// search returned them. Replaced whole (one reset) when a search ends.
class SearchResultsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1, // the item's path
        ParentPathRole,              // the folder it lies in
        IsDirectoryRole,
        MatchedContentRole,
    };

    explicit SearchResultsModel(QObject *parent = nullptr);

    void setMatches(QList<SearchMatch> matches);
    void clear() { setMatches({}); }
    const QList<SearchMatch> &matches() const { return m_matches; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the name. Tool tip: the row's help text, as escaped rich text.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The row's help text, plain.
    static QString rowHelp(const QString &name);

private:
    QList<SearchMatch> m_matches;
};
