/*
 * Checks MimeAppsList from the outside: it must give back every byte it read, read groups and keys
 * the way GLib does, and edit by appending, removing or rewriting lines. Each test builds a list
 * from raw bytes, queries or edits it, and compares the result with `bytes()`.
 */
#include "platform/MimeAppsList.h"

#include <gtest/gtest.h>

namespace {

const QString defaults = QStringLiteral("Default Applications");
const QString added = QStringLiteral("Added Associations");
const QString folder = QStringLiteral("inode/directory");

using Entry = MimeAppsList::Entry;

} // namespace

// Covers empty input, CRLF line ends, a missing final newline, broken headers and bytes that are
// not UTF-8. All must come back unchanged.
TEST(MimeAppsList, KeepsEveryByteOfWhatItReads)
{
    const QList<QByteArray> files = {
        "",
        "\n",
        "[Default Applications]\ntext/plain=a.desktop;\n",
        "# comment\r\n[Default Applications]\r\ntext/plain = a.desktop ; b.desktop\r\n",
        "no final newline=x",
        "  [ broken header\n=no key\n\xff\xfe bytes that are not text\n[Added Associations]\n",
    };
    for (const QByteArray &bytes : files)
        EXPECT_EQ(MimeAppsList(bytes).bytes(), bytes) << bytes.constData();
}

TEST(MimeAppsList, ReadsGroupsAndKeysAsGLibDoes)
{
    const MimeAppsList list(QByteArray("text/plain=outside\n"
                                       "[Default Applications]\n"
                                       "# inode/directory=commented.desktop\n"
                                       "  inode/directory =  first.desktop;other.desktop;  \n"
                                       "INODE/DIRECTORY=capitals.desktop\n"
                                       "[Added Associations]\n"
                                       "inode/directory=added.desktop;\n"
                                       "[Default Applications]\n"
                                       "inode/directory=later.desktop;\n"));
    // Each group's lines are read in order, even when the group appears twice. Lines before the
    // first header and comment lines are skipped. Spaces around keys and values are trimmed, and
    // keys are case-sensitive, so "INODE/DIRECTORY" is its own key.
    EXPECT_EQ(list.entries(defaults),
              (QList<Entry>{{folder, QStringLiteral("first.desktop;other.desktop;")},
                            {QStringLiteral("INODE/DIRECTORY"), QStringLiteral("capitals.desktop")},
                            {folder, QStringLiteral("later.desktop;")}}));
    // When a key appears more than once, the last line wins. Here that is "later.desktop;" from
    // the second Default Applications section.
    EXPECT_EQ(list.value(defaults, folder), QStringLiteral("later.desktop;"));
    EXPECT_EQ(list.value(added, folder), QStringLiteral("added.desktop;"));
    EXPECT_FALSE(list.value(QStringLiteral("Removed Associations"), folder).has_value());
    // Items are trimmed and empty ones dropped, so " a.desktop ;;b.desktop;" gives two names.
    EXPECT_EQ(MimeAppsList::splitList(QStringLiteral(" a.desktop ;;b.desktop;")),
              (QStringList{QStringLiteral("a.desktop"), QStringLiteral("b.desktop")}));
}

// Appending an entry and removing it again gives back the exact bytes, wherever
// the group is and whatever surrounds it.
TEST(MimeAppsList, RemovingWhatWasAppendedRestoresTheBytes)
{
    const QList<QByteArray> files = {
        "",
        "[Other]\n",
        "[Default Applications]\ntext/plain=a.desktop;\n",
        "# mine\n\n[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\ntext/html=b.desktop;\n\n"
        "[Other]\nk=v\n",
        "[Default Applications]\r\ntext/plain=a.desktop;\r\n\r\n[Other]\r\nk=v\r\n",
        "[Other]\nk=v\n\n\n",
    };
    for (const QByteArray &bytes : files) {
        for (const QString &group : {defaults, added}) {
            MimeAppsList list(bytes);
            list.appendEntry(group, folder, QStringLiteral("quillon.desktop;"));
            EXPECT_EQ(list.value(group, folder), QStringLiteral("quillon.desktop;"));
            // `removeKey` returns how many lines it removed. Exactly one is expected, since only
            // the appended line had that key.
            EXPECT_EQ(list.removeKey(group, folder), 1);
            EXPECT_EQ(list.bytes(), bytes) << bytes.constData() << " / " << group.toStdString();
        }
    }
}

TEST(MimeAppsList, AppendsAtTheEndOfTheGroupAndRewritesInPlace)
{
    MimeAppsList list(QByteArray("[Default Applications]\ntext/plain=a;\n\n[Other]\nk=v"));
    // The new line goes after the group's last entry and before the blank line that separates
    // groups.
    list.appendEntry(defaults, folder, QStringLiteral("q;"));
    // "k=v" has no newline, so one is added before "x=y".
    list.appendEntry(QStringLiteral("Other"), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(list.bytes(),
              QByteArray("[Default Applications]\ntext/plain=a;\ninode/directory=q;\n\n[Other]\nk=v\nx=y\n"));

    MimeAppsList values(QByteArray("[Added Associations]\nimage/png=p;\n inode/directory = a;b;\ninode/directory=c;\n"
                                   "text/plain=t;\n"));
    // The first matching line is rewritten in place as "key=value", losing its spaces. The later
    // duplicate line is removed.
    values.setValue(added, folder, QStringLiteral("q;a;b;"));
    EXPECT_EQ(values.bytes(),
              QByteArray("[Added Associations]\nimage/png=p;\ninode/directory=q;a;b;\ntext/plain=t;\n"));
}
