#pragma once

#include "pane_model/FileItem.h"

#include <QList>

#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// The rows a pane displays (its ".." entry, then its sorted and filtered
// entries), read in place: a value that shares the pane's listing (an
// implicitly shared QList, never copied row by row) and the order of the
// displayed positions in it. Copying one costs two reference counts, so the
// item views keep one as their snapshot while the pane goes on changing: a
// snapshot never changes, whatever the pane does afterwards.
//
// at() is O(1): one indirection through the order.
class PaneDisplayRows
{
public:
    using Order = std::vector<qsizetype>;

    PaneDisplayRows() = default;
    PaneDisplayRows(QList<FileItem> items, std::shared_ptr<const Order> order, std::optional<FileItem> parent)
        : m_items(std::move(items))
        , m_order(std::move(order))
        , m_parent(std::move(parent))
    {
    }

    qsizetype size() const { return (m_parent ? 1 : 0) + (m_order ? qsizetype(m_order->size()) : 0); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    const FileItem &at(qsizetype row) const
    {
        if (m_parent) {
            if (row == 0)
                return *m_parent;
            --row;
        }
        return m_items.at((*m_order)[size_t(row)]);
    }
    const FileItem &operator[](qsizetype row) const { return at(row); }
    const FileItem &first() const { return at(0); }
    const FileItem &constFirst() const { return at(0); }
    const FileItem &last() const { return at(size() - 1); }
    const FileItem &constLast() const { return at(size() - 1); }

    // Whether the first row is the ".." entry.
    bool hasParentEntry() const { return m_parent.has_value(); }

    // The rows as a list of their own (a copy of every row: for tests and callers
    // that keep the rows past a change of the pane; the views never need it).
    QList<FileItem> toList() const
    {
        QList<FileItem> list;
        list.reserve(size());
        for (qsizetype row = 0; row < size(); ++row)
            list.append(at(row));
        return list;
    }

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FileItem;
        using difference_type = qsizetype;
        using pointer = const FileItem *;
        using reference = const FileItem &;

        const_iterator() = default;
        const_iterator(const PaneDisplayRows *rows, qsizetype row) : m_rows(rows), m_row(row) {}
        reference operator*() const { return m_rows->at(m_row); }
        pointer operator->() const { return &m_rows->at(m_row); }
        reference operator[](difference_type n) const { return m_rows->at(m_row + n); }
        const_iterator &operator++()
        {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_row;
            return old;
        }
        const_iterator &operator--()
        {
            --m_row;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --m_row;
            return old;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_row += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            m_row -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_row - b.m_row; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_row == b.m_row; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_row <=> b.m_row; }

    private:
        const PaneDisplayRows *m_rows = nullptr;
        qsizetype m_row = 0;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    QList<FileItem> m_items;
    std::shared_ptr<const Order> m_order;
    std::optional<FileItem> m_parent;
};
