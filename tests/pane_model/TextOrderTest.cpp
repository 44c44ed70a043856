/*
 * Checks that TextOrder's byte sort keys, compared with strcmp, order an awkward set of names
 * exactly as its collator does in seven locales, that a copy and an assigned TextOrder make the
 * same bytes, and that FileSystemService's name sort agrees with comparing names one pair at a
 * time. The locale given to the static TextOrder::setLocale is what those sorts are expected to
 * use, and each sort is followed by resetLocale. In the C locale appendSortKey declines and leaves
 * its buffer alone, and the test compares the name sort with the collator's own sort keys plus
 * tieBreak.
 */
#include "pane_model/TextOrder.h"
#include "FileItemPrinter.h"
#include "pane_model/FileSystemService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Names where a byte key made with other settings than the collator's would
// order differently: case, accents in both composed and decomposed form,
// numbers (leading zeros, longer than any integer), punctuation and spaces,
// characters some locales move (ä, å, ö, i/ı/İ, ch), ignorable characters,
// other scripts, the replacement character, emoji.
const QStringList kAwkwardNames = {"a",
                                   "A",
                                   "ä",
                                   QString::fromUtf8("a\xCC\x88"),
                                   "b",
                                   "z",
                                   "å",
                                   "ö",
                                   "o",
                                   "file2",
                                   "file02",
                                   "file10",
                                   "File1",
                                   "x99999999999999999999999",
                                   "x100000000000000000000000",
                                   "x 1",
                                   "x-1",
                                   "x_1",
                                   "x.1",
                                   "x1",
                                   "",
                                   " lead",
                                   "trail ",
                                   "i",
                                   "I",
                                   QString::fromUtf8("\xC4\xB1"),
                                   QString::fromUtf8("\xC4\xB0"),
                                   "ch",
                                   "cz",
                                   "h",
                                   "c",
                                   QString::fromUtf8("soft\xC2\xADhyphen"),
                                   "softhyphen",
                                   QString::fromUtf8("zero\xE2\x80\x8Bwidth"),
                                   "zerowidth",
                                   QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"),
                                   QString::fromUtf8("\xED\x95\x9C"),
                                   QString::fromUtf8("\xD0\xB4"),
                                   QString::fromUtf8("\xEF\xBF\xBD.txt"),
                                   QString::fromUtf8("\xF0\x9F\x98\x80"),
                                   "Report 100009 draft.zip",
                                   "report 100009 Draft.zip",
                                   "Report 99 draft.zip",
                                   "ÉCOLE",
                                   "école",
                                   "ecole",
                                   "œuvre",
                                   "oeuvre",
                                   "ß",
                                   "ss",
                                   "10",
                                   "9",
                                   "①",
                                   "½"};

// Only the sign of strcmp and of the collator's compare is meaningful (one may give 7 where the
// other gives 1), so both are reduced to -1, 0 or 1 before comparing.
int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

TEST(TextOrderKeys, ByteKeysOrderAsTheCollatorInEveryLocale)
{
    // Locales whose collation rules differ for the names above, such as Swedish å and ö, the
    // Turkish dotless i and the Czech "ch".
    for (const QLocale &locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
          QLocale(QLocale::Swedish, QLocale::Sweden), QLocale(QLocale::Turkish, QLocale::Turkey),
          QLocale(QLocale::Czech, QLocale::CzechRepublic), QLocale(QLocale::Japanese, QLocale::Japan),
          QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const TextOrder order(locale);
        const TextOrder copied = order;   // a copy makes the same keys
        TextOrder assigned{QLocale::c()}; // so does one assigned over one that had none
        assigned = order;
        std::vector<std::string> keys;
        for (const QString &name : kAwkwardNames) {
            std::string key;
            // appendSortKey appends to the string and returns true when it made a key; every
            // locale here must produce one.
            ASSERT_TRUE(order.appendSortKey(name, key)) << name.toStdString();
            // strlen stops at the first NUL, so strlen + 1 == size holds only when the single NUL
            // is the last byte; strcmp on c_str() would otherwise see a shortened key.
            ASSERT_EQ(std::strlen(key.c_str()) + 1, key.size()) << "one NUL, at the end";
            std::string again;
            // The copy and the assigned object must give the very same bytes, not just the same
            // order.
            ASSERT_TRUE(copied.appendSortKey(name, again));
            EXPECT_EQ(again, key);
            std::string assignedKey;
            ASSERT_TRUE(assigned.appendSortKey(name, assignedKey));
            EXPECT_EQ(assignedKey, key);
            keys.push_back(key);
        }
        // Every ordered pair, including a name with itself, so both directions and equality are
        // checked.
        for (qsizetype a = 0; a < kAwkwardNames.size(); ++a) {
            for (qsizetype b = 0; b < kAwkwardNames.size(); ++b) {
                // keys[i] belongs to kAwkwardNames[i], because the keys were pushed in the same
                // loop order.
                const int byKeys = sign(std::strcmp(keys[size_t(a)].c_str(), keys[size_t(b)].c_str()));
                const int byCollator = sign(order.collator().compare(kAwkwardNames[a], kAwkwardNames[b]));
                ASSERT_EQ(byKeys, byCollator)
                    << kAwkwardNames[a].toStdString() << " / " << kAwkwardNames[b].toStdString();
            }
        }

        // Sorting a listing by name (keys) agrees with the comparison one pair at a time.
        TextOrder::setLocale(locale);
        // Builds a listing from the same names, each with its own URL, for the service to sort.
        QList<FileItem> items;
        for (const QString &name : kAwkwardNames) {
            if (name.isEmpty())
                continue; // no entry has an empty name
            FileItem item;
            item.name = name;
            item.url = "/f/" + name;
            items.append(item);
        }
        // Returns indices into items in sorted order, which are mapped back to names below.
        const std::vector<qsizetype> byName = FileSystemService::sortedOrder(items, FileSort::name, true);
        // Reset before the checks so that a later locale, or a later test, does not inherit this
        // one.
        TextOrder::resetLocale();
        QStringList sorted;
        for (qsizetype i : byName)
            sorted.append(items[i].name);
        QStringList expected;
        for (const FileItem &item : items)
            expected.append(item.name);
        // The reference order sorts with TextOrder::compare, one pair at a time, rather than with
        // keys.
        std::sort(expected.begin(), expected.end(),
                  [&](const QString &a, const QString &b) { return order.compare(a, b) < 0; });
        EXPECT_EQ(sorted, expected);
    }
}

TEST(TextOrderKeys, TheCLocaleHasNoByteKeysAndStillSorts)
{
    // The C locale: appendSortKey gives no byte key here.
    const TextOrder order{QLocale::c()};
    std::string key = "kept";
    // A false return must leave the buffer exactly as it was, with nothing appended.
    EXPECT_FALSE(order.appendSortKey(u"name", key));
    EXPECT_EQ(key, "kept");

    TextOrder::setLocale(QLocale::c());
    QList<FileItem> items;
    // Upper and lower case of one letter and two numbered names, so case and digit runs both take
    // part.
    for (const char *name : {"b", "B", "a", "c10", "c9"}) {
        FileItem item;
        item.name = QString::fromLatin1(name);
        item.url = "/f/" + item.name;
        items.append(item);
    }
    // Unlike sortedOrder, sorted returns the items themselves in sorted order.
    const QList<FileItem> sorted = FileSystemService::sorted(items, FileSort::name, true);
    TextOrder::resetLocale();
    QStringList names;
    for (const FileItem &item : sorted)
        names.append(item.name);
    // Here the collator's own keys decide (as they always did in this locale).
    QStringList expected = names;
    // Compares the collator's sort keys and falls back to tieBreak only when two keys are equal.
    std::sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
        const int r = order.sortKey(a).compare(order.sortKey(b));
        return (r != 0 ? r : TextOrder::tieBreak(a, b)) < 0;
    });
    EXPECT_EQ(names, expected);
    // Sorting neither drops nor duplicates an entry.
    EXPECT_EQ(names.size(), 5);
}
