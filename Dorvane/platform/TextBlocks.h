#pragma once

#include <QString>
#include <QtGlobal>

#include <type_traits>

// Texts that share one block of characters, and the copy that keeps a text
// without its block.
//
// A listing writes its paths one after the other into blocks of 16 KiB and
// hands out texts that point into them (FileSystemService), and an item's name
// points into its own path (FileItem): no allocation per text. This rests on
// how Qt 6 builds a QString, which `slice()` and `writableChars()` use through
// data_ptr(), the only places that do:
//
// - A QString is a QArrayDataPointer: the block (reference count and
//   allocated capacity), a pointer to its first character, which may lie
//   anywhere inside the block, and its length. Each text holds one reference;
//   the block is freed with the last one, wherever the texts began.
// - A text changed while its block is shared gets a block of its own first
//   (needsDetach()); one that holds its block alone counts the characters
//   before it as free space at the beginning and may write over the ones after
//   it, which no other text uses any more.
// - A text in a block must be followed by a NUL: utf16() hands out its
//   characters as they lie, without making room for one.
//
// The cost: a text of a few characters keeps its whole block while it lives.
// Whatever keeps a path for longer than the listing it came from (a tab's
// folder and history, the session, the favourites, a cache) stores
// compactCopy() of it.
static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 0, 0) && QT_VERSION < QT_VERSION_CHECK(7, 0, 0),
              "text blocks rely on the QString layout of Qt 6");
static_assert(std::is_same_v<QString::DataPointer, QArrayDataPointer<char16_t>>,
              "a QString is a pointer into a shared block of UTF-16 characters");
static_assert(
    std::is_same_v<
        decltype(QString::DataPointer::ptr),
        char16_t
            *> && std::is_same_v<decltype(QString::DataPointer::size), qsizetype> && std::is_constructible_v<QString, QString::DataPointer &&>,
    "a text may begin anywhere in its block and is made from its block, start and length");

namespace TextBlocks {

// The `length` characters of `block` from `from` on, as a text that shares
// the block instead of copying them. The character after them must be a NUL
// (see above).
inline QString slice(const QString &block, qsizetype from, qsizetype length)
{
    Q_ASSERT(from >= 0 && length >= 0 && from + length <= block.size());
    QString::DataPointer text = block.data_ptr();
    text.ptr += from;
    text.size = length;
    return QString(std::move(text));
}

// The characters of `block` for writing where no text handed out by slice()
// lies yet: QString::data() would copy the block while those texts share it.
inline char16_t *writableChars(QString &block)
{
    return block.data_ptr().data();
}

// `text` in a block no larger than it: the text itself when it already is one
// (no copy), else a copy. QString::squeeze() would give the same block, but
// copies a compact text whenever it is shared and leaves borrowed characters
// (fromRawData) borrowed.
inline QString compactCopy(const QString &text)
{
    // Borrowed and static characters have no block (no capacity): copied.
    if (text.capacity() > 0 && text.capacity() == text.size() && text.data_ptr().freeSpaceAtBegin() == 0)
        return text;
    return QString(text.constData(), text.size());
}

} // namespace TextBlocks
