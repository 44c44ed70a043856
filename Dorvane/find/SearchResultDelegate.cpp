/*
 * Paints each row of the search result list from the model's roles and answers the row's tool
 * tips. Both paint and helpEvent call layout with the row's rectangle, so the icon, name,
 * parent-folder and mark rectangles are computed the same way for drawing and for hit-testing the
 * mark. The mark rectangle stays null unless the row's MatchedContentRole is true, and both
 * callers check for that null rectangle before using it. sizeHint returns a fixed height whatever
 * the index, so every row is the same size.
 */
#include "find/SearchResultDelegate.h"

#include "find/SearchResultsModel.h"
#include "pane_views/FileIcon.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// Pixel sizes of the row, shared by layout and sizeHint; changing one moves both the drawing and
// the tool-tip hit area.
constexpr int inset = 8;
constexpr int spacing = 6;
constexpr int iconSize = 15;
constexpr int markSize = 10;
constexpr int minimumGap = 8;

// The picture of a found entry. Results show the type icon of the entry,
// never a thumbnail.
QPixmap resultIcon(const QString &path, bool isDirectory, qreal dpr)
{
    // The pixmap is requested at the painter's device pixel ratio, so the 15-pixel logical icon is
    // drawn at the screen's real resolution.
    return FileIcon::iconPixmap(path, isDirectory, iconSize, dpr);
}

} // namespace

SearchResultDelegate::SearchResultDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_nameFont(ViewMetrics::font(view, 11.5, 1.0))
    , m_parentFont(ViewMetrics::font(view, 10.5, 1.0))
    , m_markIcon(SymbolIcon::icon(QStringLiteral("text.magnifyingglass")))
{
}

QString SearchResultDelegate::contentMarkHelp()
{
    return QStringLiteral("Matched file contents");
}

// Example: a row 400 wide with a mark gives left 29 and right 376, so room = 339; name 250 and
// parent 200 overflow it, so the name gets max(169, 139) = 169 and the parent min(200, 170) = 170.
// With name 100 and parent 300 the name keeps 100 and the parent gets 239.
SearchResultDelegate::Layout SearchResultDelegate::layout(const QRect &row, const QModelIndex &index) const
{
    Layout result;
    const int middle = row.center().y();
    int left = row.left() + inset;
    // QRect::right() is the last pixel inside, so adding 1 makes right an exclusive edge; widths
    // computed from it then come out exact.
    int right = row.right() + 1 - inset;
    result.icon = QRect(left, middle - iconSize / 2, iconSize, iconSize);
    left += iconSize + spacing;
    if (index.data(SearchResultsModel::MatchedContentRole).toBool()) {
        // The mark is a square centred on the row's middle against the right inset, and the texts
        // lose its width plus one spacing.
        result.mark = QRect(right - markSize, middle - markSize / 2, markSize, markSize);
        right -= markSize + spacing;
    }
    // The name keeps its width while both fit; otherwise each gets at least
    // half of the room, the name first.
    const int room = std::max(0, right - left - minimumGap);
    // Whole pixels, rounded up and one more: a text given exactly its rounded
    // advance may still be elided.
    auto widthOf = [](const QFont &font, const QString &text) {
        return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
    };
    const int nameWidth = widthOf(m_nameFont, index.data(Qt::DisplayRole).toString());
    const int parentWidth = widthOf(m_parentFont, index.data(SearchResultsModel::ParentPathRole).toString());
    int nameRoom = nameWidth;
    // Only when the two texts do not fit together is the name cut: it keeps its full width if that
    // is under both half the room and what the parent leaves.
    if (nameWidth + parentWidth > room)
        nameRoom = std::min(nameWidth, std::max(room / 2, room - parentWidth));
    // The parent takes what the name left, never more than its own width; room is at least 0, but
    // a long name can leave it 0 or less, giving an empty parent rectangle.
    const int parentRoom = std::min(parentWidth, room - nameRoom);
    result.name = QRect(left, row.top(), nameRoom, row.height());
    // The parent rectangle is anchored to the right edge, so any spare width falls between name
    // and parent.
    result.parent = QRect(right - parentRoom, row.top(), parentRoom, row.height());
    return result;
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The same layout call helpEvent makes, so the mark drawn here is the one the tool tip tests.
    const Layout parts = layout(option.rect, index);
    const QPalette &palette = option.palette;
    // Font and pen changes below are undone by the matching restore, so they do not carry into
    // later painting with this painter.
    painter->save();
    // Falls back to ratio 1.0 when the painter has no device.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(parts.icon,
                        resultIcon(index.data(SearchResultsModel::PathRole).toString(),
                                   index.data(SearchResultsModel::IsDirectoryRole).toBool(), dpr));

    painter->setFont(m_nameFont);
    painter->setPen(palette.color(QPalette::Text));
    const QString name = index.data(Qt::DisplayRole).toString();
    // The name is cut at its end, keeping its start readable.
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(m_nameFont).elidedText(name, Qt::ElideRight, parts.name.width()));

    painter->setFont(m_parentFont);
    painter->setPen(ViewPalette::secondaryText(palette));
    const QString parent = index.data(SearchResultsModel::ParentPathRole).toString();
    // The folder path is cut in the middle so both its start and its last folders stay visible,
    // right-aligned against the mark or the row's edge.
    painter->drawText(parts.parent, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(m_parentFont).elidedText(parent, Qt::ElideMiddle, parts.parent.width()));

    // Drawn only when layout placed a mark and the symbol icon could be loaded.
    if (!parts.mark.isNull() && !m_markIcon.isNull())
        m_markIcon.paint(painter, parts.mark);
    painter->restore();
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Width is only the inset and icon, since the view stretches rows; the height is the fixed
    // rowHeight for every index.
    return {inset * 2 + iconSize, rowHeight};
}

bool SearchResultDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // Other help events, and tool tips without a valid index, keep the base behaviour.
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Layout parts = layout(option.rect, index);
    // The hit area is widened 2 pixels sideways and 4 up and down, so the 10 by 10 mark answers
    // over 14 by 18.
    if (!parts.mark.isNull() && parts.mark.adjusted(-2, -4, 2, 4).contains(event->pos()))
        QToolTip::showText(event->globalPos(), contentMarkHelp(), view);
    else
        QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view);
    // Both tool-tip branches count as handled; an empty ToolTipRole string makes QToolTip hide any
    // shown tip.
    return true;
}
