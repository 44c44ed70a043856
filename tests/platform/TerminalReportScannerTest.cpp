/*
 * Tests a scanner that only reads reports from the child's output: scan() takes a piece of output
 * and returns the titles, local folder reports and shell hook reports that the piece completes,
 * with no bytes released. Every case is scanned whole and again one byte at a time, since the
 * scanner keeps partial sequences between calls and the reports must not depend on how the output
 * is split.
 */
#include "platform/terminal/TerminalReportScanner.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

namespace {

using Report = TerminalReportScanner::Report;
using Kind = TerminalReportScanner::Report::Kind;

struct ScanCase {
    const char *name;
    QByteArray input;
    QList<Report> expected;
};

QList<Report> scanWhole(const QByteArray &input)
{
    TerminalReportScanner scanner;
    // "myhost" is this host, so file URLs naming it count as local folder reports.
    scanner.setLocalHostName(QStringLiteral("myhost"));
    return scanner.scan(input);
}

QList<Report> scanByteByByte(const QByteArray &input)
{
    // A single scanner kept across calls and fed one byte each; the reports of all calls are
    // joined in order.
    TerminalReportScanner scanner;
    scanner.setLocalHostName(QStringLiteral("myhost"));
    QList<Report> reports;
    for (qsizetype i = 0; i < input.size(); ++i)
        reports += scanner.scan(QByteArrayView(input).sliced(i, 1));
    return reports;
}

} // namespace

TEST(TerminalReportScanner, ReadsTitlesAndLocalFolderReports)
{
    // Titles come only from OSC 0 and 2. Folders come only from local file URLs, decoded and
    // without a trailing slash. CAN, an encoded NUL, another host or no file URL give nothing.
    const QList<ScanCase> cases = {
        {"title osc 0", "pre\x1b]0;My Title\x07post", {{Kind::Title, "My Title"}}},
        {"title osc 2 with ST", "\x1b]2;Other\x1b\\", {{Kind::Title, "Other"}}},
        {"empty title", "\x1b]2;\x07", {{Kind::Title, ""}}},
        {"utf-8 title", "\x1b]0;caf\xc3\xa9\x07", {{Kind::Title, QString::fromUtf8("caf\xc3\xa9")}}},
        {"control characters leave a title", "\x1b]0;a\x01" "b\x7f" "c\x07", {{Kind::Title, "abc"}}},
        {"icon name is no title", "\x1b]1;icon\x07", {}},
        {"empty host", "\x1b]7;file:///tmp/a%20b\x07", {{Kind::Directory, "/tmp/a b"}}},
        {"localhost, trailing slash", "\x1b]7;file://localhost/home/u/\x1b\\", {{Kind::Directory, "/home/u"}}},
        {"this host", "\x1b]7;file://MyHost/srv/x\x07", {{Kind::Directory, "/srv/x"}}},
        {"other host ignored", "\x1b]7;file://elsewhere/srv/x\x07", {}},
        {"not a file url", "\x1b]7;http://localhost/x\x07", {}},
        {"no url at all", "\x1b]7;/tmp\x07", {}},
        {"percent-encoded utf-8", "\x1b]7;file:///tmp/%C3%A9t%C3%A9\x07", {{Kind::Directory, QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9")}}},
        {"encoded NUL refused", "\x1b]7;file:///tmp/a%00b\x07", {}},
        {"cancelled by CAN", "\x1b]0;abc\x18" "def\x07", {}},
        {"osc inside a DCS is not read", "\x1bP\x1b\\", {}},
        {"two reports in a row", "\x1b]0;t\x07\x1b]7;file:///a\x07",
         {{Kind::Title, "t"}, {Kind::Directory, "/a"}}},
    };
    for (const ScanCase &c : cases) {
        EXPECT_EQ(scanWhole(c.input), c.expected) << c.name;
        EXPECT_EQ(scanByteByByte(c.input), c.expected) << c.name << " (byte by byte)";
    }
}

TEST(TerminalReportScanner, OverlongPayloadIsDroppedAndScanningGoesOn)
{
    // Ten bytes over maxPayloadBytes: no report, yet the scanner finds the BEL and reads the short
    // title after it.
    const QByteArray longTitle = "\x1b]0;" + QByteArray(TerminalReportScanner::maxPayloadBytes + 10, 'x') + "\x07";
    EXPECT_TRUE(scanWhole(longTitle).isEmpty());
    const QList<Report> after = scanWhole(longTitle + "\x1b]0;short\x07");
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().text, QStringLiteral("short"));
}

TEST(TerminalReportScanner, AcceptsTheShellHookAnnouncementOnlyWithItsTokenAndOnce)
{
    const QByteArray announce = "\x1b]7757;0123abcd\x07";
    const Report hook{Kind::ShellHook, QString()};
    struct Case {
        const char *name;
        QByteArray token;
        QByteArray input;
        QList<Report> expected;
    };
    // After the first announcement with the exact token, only well-formed request numbers that fit
    // 64 unsigned bits are reported; everything else in this OSC gives nothing.
    const QList<Case> cases = {
        {"the right token, once", "0123abcd", announce + "text" + announce, {hook}},
        {"ended by ST", "0123abcd", "\x1b]7757;0123abcd\x1b\\", {hook}},
        {"no token set accepts none", "", announce, {}},
        {"another token", "0123abce", announce, {}},
        {"a prefix of the token", "0123abcd", "\x1b]7757;0123abc\x07", {}},
        {"the token with more after it", "0123abcd", "\x1b]7757;0123abcdX\x07", {}},
        {"the token in another OSC", "0123abcd", "\x1b]7;0123abcd\x07\x1b]775;0123abcd\x07", {}},
        // The hook's word that it carried out a folder request: its number after the token.
        {"requests carried out", "0123abcd", announce + "\x1b]7757;0123abcd;7\x07\x1b]7757;0123abcd;18446744073709551615\x1b\\",
         {hook, {Kind::RequestDone, QStringLiteral("7")}, {Kind::RequestDone, QStringLiteral("18446744073709551615")}}},
        {"a request before the announcement", "0123abcd", "\x1b]7757;0123abcd;7\x07", {}},
        {"a request with another token", "0123abcd", announce + "\x1b]7757;0123abce;7\x07", {hook}},
        {"not a request number", "0123abcd",
         announce + "\x1b]7757;0123abcd;\x07\x1b]7757;0123abcd;0\x07\x1b]7757;0123abcd;-1\x07\x1b]7757;0123abcd;7x\x07"
             "\x1b]7757;0123abcd;18446744073709551616\x07\x1b]7757;0123abcd7\x07",
         {hook}},
    };
    for (const Case &c : cases) {
        // Fresh scanners for the whole and byte-by-byte runs, so one's announcement cannot enable
        // requests in the other.
        TerminalReportScanner whole;
        whole.setShellHookToken(c.token);
        EXPECT_EQ(whole.scan(c.input), c.expected) << c.name;
        TerminalReportScanner split;
        split.setShellHookToken(c.token);
        QList<Report> reports;
        for (qsizetype i = 0; i < c.input.size(); ++i)
            reports += split.scan(QByteArrayView(c.input).sliced(i, 1));
        EXPECT_EQ(reports, c.expected) << c.name << " (byte by byte)";
    }
    // A new shell gets a new token; reset() does not take it away.
    TerminalReportScanner scanner;
    scanner.setShellHookToken("0123abcd");
    // reset() keeps the token, so the announcement is still accepted afterward.
    scanner.reset();
    EXPECT_EQ(scanner.scan(announce), QList<Report>{hook});
}
