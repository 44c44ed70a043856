/*
 * Gives each sort key its raw text (the menu text) and, for keys that order by text, the item's
 * text to compare. A constexpr table holds one row per key, and a compile-time check keeps the
 * rows in enumeration order, so rawValue() indexes the table directly by the key's value.
 */
#include "pane_model/FileSort.h"

#include "pane_model/FileItem.h"

#include <array>

namespace {

struct SortInfo {
    FileSort sort;
    const char16_t *raw;
};

constexpr std::array<SortInfo, 12> sortInfos{{
    {FileSort::name, u"Name"},
    {FileSort::sharedBy, u"Shared By"},
    {FileSort::modified, u"Date Modified"},
    {FileSort::created, u"Date Created"},
    {FileSort::lastOpened, u"Date Last Opened"},
    {FileSort::size, u"Size"},
    {FileSort::version, u"Version"},
    {FileSort::kind, u"Kind"},
    {FileSort::comments, u"Comments"},
    {FileSort::tags, u"Tags"},
    {FileSort::added, u"Date Added"},
    {FileSort::iCloudStatus, u"iCloud Status"},
}};

constexpr bool inKeyOrder()
{
    for (size_t i = 0; i < sortInfos.size(); ++i) {
        if (size_t(sortInfos[i].sort) != i)
            return false;
    }
    return size_t(FileSort::iCloudStatus) + 1 == sortInfos.size();
}
static_assert(inKeyOrder(), "one row per key, in the order of the enumeration");

} // namespace

const QList<FileSort> &allFileSorts()
{
    static const QList<FileSort> all = [] {
        QList<FileSort> list;
        for (const SortInfo &info : sortInfos)
            list.append(info.sort);
        return list;
    }();
    return all;
}

QString rawValue(FileSort sort)
{
    // Each raw text is a NUL-terminated UTF-16 literal, and the whole of it up to the NUL is read.
    return QString::fromUtf16(sortInfos[size_t(sort)].raw);
}

// Six keys qualify; name is not among them, because the sort handles names on their own.
bool isTextSort(FileSort sort)
{
    return sort == FileSort::kind || sort == FileSort::sharedBy || sort == FileSort::version
        || sort == FileSort::comments || sort == FileSort::iCloudStatus || sort == FileSort::tags;
}

QString sortText(const FileItem &item, FileSort sort)
{
    switch (sort) {
    case FileSort::kind:
        return item.kind;
    case FileSort::sharedBy:
        return item.sharedBy;
    case FileSort::version:
        return item.version;
    case FileSort::comments:
        return item.comments;
    case FileSort::iCloudStatus:
        return item.iCloudStatus;
    case FileSort::tags:
        // Tags compare as one text: for example, ["Red", "Work"] becomes "Red, Work".
        return item.tags.join(QStringLiteral(", "));
    // Name, date and size keys have no text here and get an empty string.
    default:
        return {};
    }
}
