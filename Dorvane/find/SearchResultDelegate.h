#pragma once

#include <QFont>
#include <QIcon>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Draws one row of the find sheet's result list, 21 pixels high: the item's
// icon (15), its name, flexible space of at least 8, the folder it lies in in
// the secondary colour, and a mark when its contents matched. Texts are cut to
// one line. Over the mark the tool tip reads "Matched file contents", elsewhere
// the row's help text.
class SearchResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 21;

    explicit SearchResultDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static QString contentMarkHelp();

private:
    struct Layout {
        QRect icon;
        QRect name;
        QRect parent;
        QRect mark;
    };
    Layout layout(const QRect &row, const QModelIndex &index) const;

    QFont m_nameFont;
    QFont m_parentFont;
    QIcon m_markIcon;
};
