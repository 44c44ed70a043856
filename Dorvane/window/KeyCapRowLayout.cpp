#include "window/KeyCapRowLayout.h"

#include <QWidget>

#include <algorithm>
#include <limits>

KeyCapRowLayout::KeyCapRowLayout(QWidget *parent) : QLayout(parent) {}

KeyCapRowLayout::~KeyCapRowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void KeyCapRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *KeyCapRowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QList<int>> KeyCapRowLayout::arrange(const QList<int> &natural, int spacing, int available)
{
    const qsizetype n = natural.size();
    if (n == 0)
        return {};
    available = std::max(1, available);
    // prefix[i]: the natural widths of the first i caps.
    QList<qint64> prefix(n + 1, 0);
    for (qsizetype i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + std::max(0, natural.at(i));
    const auto span = [&](qsizetype from, qsizetype to) { // caps [from, to)
        return prefix[to] - prefix[from] + qint64(spacing) * (to - from - 1);
    };

    // The fewest rows whose widest row fits; among splits into that many rows
    // the one whose widest row is narrowest (a handful of caps: the table is
    // tiny). widest[k][j]: the narrowest widest row over the first j caps in k rows.
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    QList<QList<qint64>> widest(n + 1, QList<qint64>(n + 1, none));
    QList<QList<qsizetype>> cut(n + 1, QList<qsizetype>(n + 1, 0));
    widest[0][0] = 0;
    qsizetype rows = n;
    for (qsizetype k = 1; k <= n; ++k) {
        for (qsizetype j = k; j <= n; ++j) {
            for (qsizetype i = k - 1; i < j; ++i) {
                if (widest[k - 1][i] == none)
                    continue;
                const qint64 candidate = std::max(widest[k - 1][i], span(i, j));
                if (candidate < widest[k][j]) {
                    widest[k][j] = candidate;
                    cut[k][j] = i;
                }
            }
        }
        if (widest[k][n] <= available) {
            rows = k;
            break;
        }
    }

    QList<qsizetype> starts(rows + 1, 0);
    starts[rows] = n;
    for (qsizetype k = rows, j = n; k > 0; --k) {
        j = cut[k][j];
        starts[k - 1] = j;
    }

    QList<QList<int>> result;
    for (qsizetype r = 0; r < rows; ++r) {
        const qsizetype from = starts[r];
        const qsizetype to = starts[r + 1];
        const int count = int(to - from);
        QList<int> widths;
        const qint64 room = available - qint64(spacing) * (count - 1);
        const qint64 sum = prefix[to] - prefix[from];
        if (room >= sum) {
            // Natural widths first, then the rest in equal shares.
            const qint64 extra = room - sum;
            for (int c = 0; c < count; ++c)
                widths.append(int(natural.at(from + c) + extra / count + (c < extra % count ? 1 : 0)));
        } else {
            // Only a cap too wide for a row of its own gets here.
            for (int c = 0; c < count; ++c)
                widths.append(std::max<int>(1,
                                            int(sum > 0 ? natural.at(from + c) * std::max<qint64>(room, 0) / sum
                                                        : room / count)));
        }
        result.append(widths);
    }
    return result;
}

QList<int> KeyCapRowLayout::naturalWidths() const
{
    QList<int> widths;
    widths.reserve(m_items.size());
    for (QLayoutItem *item : m_items)
        widths.append(item->isEmpty() ? 0 : item->sizeHint().width());
    return widths;
}

int KeyCapRowLayout::rowHeight() const
{
    int height = 0;
    for (QLayoutItem *item : m_items)
        height = std::max(height, item->sizeHint().height());
    return height;
}

int KeyCapRowLayout::gap() const
{
    return std::max(0, spacing());
}

int KeyCapRowLayout::heightForRows(qsizetype rows) const
{
    const QMargins margins = contentsMargins();
    rows = std::max<qsizetype>(1, rows);
    return int(rows) * rowHeight() + int(rows - 1) * gap() + margins.top() + margins.bottom();
}

int KeyCapRowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return heightForRows(arrange(naturalWidths(), gap(), width - margins.left() - margins.right()).size());
}

QSize KeyCapRowLayout::sizeHint() const
{
    // One row of natural widths.
    const QMargins margins = contentsMargins();
    const QList<int> natural = naturalWidths();
    int width = 0;
    for (int w : natural)
        width += w;
    width += gap() * std::max<int>(0, int(natural.size()) - 1);
    return {width + margins.left() + margins.right(), heightForRows(1)};
}

QSize KeyCapRowLayout::minimumSize() const
{
    // The narrowest bar still gives every cap a row of its own.
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (int w : naturalWidths())
        widest = std::max(widest, w);
    return {widest + margins.left() + margins.right(), heightForRows(1)};
}

void KeyCapRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<QList<int>> rows = arrange(naturalWidths(), gap(), area.width());
    m_rowCount = int(std::max<qsizetype>(1, rows.size()));
    const int height = rowHeight();
    int index = 0;
    int y = area.top();
    for (const QList<int> &row : rows) {
        int x = area.left();
        for (int width : row) {
            m_items.at(index++)->setGeometry(QRect(x, y, width, height));
            x += width + gap();
        }
        y += height + gap();
    }
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_KeyCapRowLayout.cpp"
