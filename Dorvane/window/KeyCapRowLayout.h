#pragma once

#include <QLayout>
#include <QList>

// Lays key caps out in a row that shares the width: every cap gets its
// natural width (its size hint) first, and what is left over is shared out
// equally. When the natural widths do not fit in one row, the caps flow into
// as few rows as hold them, split where the widest row is narrowest, and each
// row shares its own width the same way. So a cap's key and title are cut
// only where even a row of its own is too narrow for it.
class KeyCapRowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit KeyCapRowLayout(QWidget *parent = nullptr);
    ~KeyCapRowLayout() override;

    // The width of every cap, row by row, for caps of the given natural
    // widths in `available` pixels with `spacing` between neighbours.
    static QList<QList<int>> arrange(const QList<int> &natural, int spacing, int available);

    // How many rows the caps take at the layout's current width.
    int rowCount() const { return m_rowCount; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<int> naturalWidths() const;
    int rowHeight() const;
    int gap() const;
    int heightForRows(qsizetype rows) const;

    QList<QLayoutItem *> m_items;
    int m_rowCount = 1;
};
