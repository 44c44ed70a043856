/*
 * Tests the scanner that stands between the child's output and the emulator, and checks both of
 * its jobs. First, it releases only bytes that do not end inside an escape string, an ESC pair or
 * a UTF-8 character, and it holds the rest until a later push completes them. Second, it reports
 * titles, local folder reports and the shell hook's announcement and request numbers. Cases are
 * fed whole, one byte at a time or cut at every position, because the scanner keeps state between
 * pushes and its result must not depend on where output is split. The size limits are checked so
 * that unterminated or overlong input is passed on rather than held without bound.
 */
#include "platform/terminal/TerminalOutputScanner.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <utility>

namespace {

using Report = TerminalOutputScanner::Report;
using Kind = TerminalOutputScanner::Report::Kind;

// The part of `bytes` that may go to the emulator now; the reports are not looked at.
QByteArray push(TerminalOutputScanner &scanner, QByteArrayView bytes)
{
    // push fills this list as a side result; it is thrown away here so a test compares only the
    // released bytes.
    QList<Report> reports;
    return scanner.push(bytes, reports);
}

// The reports completed by `bytes`; where the output is cut is not looked at.
QList<Report> scan(TerminalOutputScanner &scanner, QByteArrayView bytes)
{
    // The released bytes are discarded. Only the reports completed by this one push come back, so
    // a caller that splits input must join the lists from every push.
    QList<Report> reports;
    scanner.push(bytes, reports);
    return reports;
}

// One sequence to embed between plain text; `held` says whether the scanner must keep it whole or
// may release its bytes as they arrive.
struct AlignerCase {
    const char *name;
    QByteArray sequence;
    bool held; // false: bytes pass on at once (a lone trailing ESC aside)
};

// Strings (OSC, DCS, APC, PM, SOS) are held until BEL or ST, an ESC is held together with its next
// byte, and multi-byte UTF-8 is held until its last byte; CSI sequences are not held, so the
// emulator may get them in parts.
QList<AlignerCase> alignerCases()
{
    return {
        {"osc title with BEL", QByteArray("\x1b]0;hello world\x07"), true},
        {"osc 7 with ST", QByteArray("\x1b]7;file:///tmp/a%20b\x1b\\"), true},
        {"dcs", QByteArray("\x1bP1$r0m\x1b\\"), true},
        {"apc", QByteArray("\x1b_payload\x1b\\"), true},
        {"pm with BEL", QByteArray("\x1b^private\x07"), true},
        {"sos", QByteArray("\x1bXstring\x1b\\"), true},
        {"lone esc before a letter",
         QByteArray("\x1b"
                    "7"),
         true},
        {"utf8 two bytes", QByteArray("\xc3\xa9"), true},
        {"utf8 three bytes", QByteArray("\xe2\x82\xac"), true},
        {"utf8 four bytes", QByteArray("\xf0\x9f\x98\x80"), true},
        {"csi colour", QByteArray("\x1b[38;5;196m"), false},
        {"csi private mode", QByteArray("\x1b[?1049h"), false},
    };
}

// Feeds `input` in the given pieces; checks that the concatenated output equals
// the input and that no piece ends strictly inside [heldFrom, heldTo).
void feedAndCheck(const AlignerCase &c, const QByteArray &input, qsizetype from, const QList<qsizetype> &cuts)
{
    // A fresh scanner for each call, so held bytes from one cut pattern never carry into the next.
    TerminalOutputScanner aligner;
    QByteArray out;
    qsizetype previous = 0;
    QList<qsizetype> bounds = cuts;
    // The input's end is added as the last bound, so the tail after the final cut is fed too.
    bounds.append(input.size());
    for (qsizetype cut : bounds) {
        out += push(aligner, QByteArrayView(input).sliced(previous, cut - previous));
        previous = cut;
        // `emitted` is how far into the input the emulator has been handed bytes so far.
        const qsizetype emitted = out.size();
        if (c.held) {
            // A held sequence starting at `from` may be released up to before it, or up to or past
            // its end, but never partly. Example: prefix "ab\r\n" gives from 4, so for the
            // two-byte "\xc3\xa9" an emitted count of 5 fails, while 4 or 6 pass.
            EXPECT_TRUE(emitted <= from || emitted >= from + c.sequence.size())
                << c.name << ": a piece ends inside the sequence at " << emitted << " (cut at " << cut << ")";
        } else {
            // Everything pushed is out, except an ESC that was the last byte pushed.
            const bool lastIsEsc = cut > 0 && input.at(cut - 1) == '\x1b';
            // The only byte a non-held case may keep is a final ESC, since what it starts is still
            // unknown. Example: cutting "ab\r\n\x1b[?1049h" at 5 ends on the ESC at index 4, so
            // emitted 4 passes.
            EXPECT_TRUE(emitted == cut || (lastIsEsc && emitted == cut - 1))
                << c.name << ": held back " << cut - emitted << " bytes at cut " << cut;
        }
    }
    // Every sequence in the input is complete by the end, so after the last push nothing may stay
    // held.
    EXPECT_EQ(aligner.heldSize(), 0) << c.name;
    // Holding only delays bytes: joined, the pieces give back the input byte for byte.
    EXPECT_EQ(out, input) << c.name;
}

} // namespace

TEST(TerminalOutputScanner, SequencesSplitAtEveryByteComeOutWhole)
{
    for (const AlignerCase &c : alignerCases()) {
        // Plain text on both sides puts the sequence at offset 4 and leaves two bytes after it, so
        // cuts inside the surrounding text are tried as well.
        const QByteArray prefix("ab\r\n");
        const QByteArray input = prefix + c.sequence + QByteArray("cd");
        const qsizetype from = prefix.size();
        // One cut at every position.
        for (qsizetype cut = 0; cut <= input.size(); ++cut)
            feedAndCheck(c, input, from, {cut});
        // Every byte on its own.
        QList<qsizetype> all;
        // Cuts at 1 through size-1 feed one byte per push.
        for (qsizetype cut = 1; cut < input.size(); ++cut)
            all.append(cut);
        feedAndCheck(c, input, from, all);
    }
}

// With nothing unfinished at the end, one push returns everything: CSI, a three-byte UTF-8
// character and a BEL-ended OSC are released together.
TEST(TerminalOutputScanner, CompleteOutputPassesInOnePiece)
{
    TerminalOutputScanner aligner;
    const QByteArray text("plain \x1b[1mbold\x1b[0m \xe2\x82\xac \x1b]0;t\x07 done\r\n");
    EXPECT_EQ(push(aligner, text), text);
    EXPECT_EQ(aligner.heldSize(), 0);
}

TEST(TerminalOutputScanner, ConsecutiveStringsAreEachHeldFromTheirOwnStart)
{
    TerminalOutputScanner aligner;
    // The first title is complete and released. Holding starts only at the second string's ESC, so
    // the "y" between them also comes out.
    EXPECT_EQ(push(aligner, "x\x1b]0;one\x07y\x1b]2;tw"), QByteArray("x\x1b]0;one\x07y"));
    // The trailing ESC may begin ST, so it stays held along with the unfinished string.
    EXPECT_EQ(push(aligner, "o\x1b"), QByteArray());
    // ST completes the string, and the whole of it comes out at once, followed by "z".
    EXPECT_EQ(push(aligner, "\\z"), QByteArray("\x1b]2;two\x1b\\z"));
}

// A DCS that never ends is released once the held bytes pass maxHeldBytes, so memory stays bounded
// while output still flows.
TEST(TerminalOutputScanner, AnOverlongStringIsPassedOnAndMemoryStaysBounded)
{
    TerminalOutputScanner aligner;
    QByteArray input("\x1bP");
    QByteArray out = push(aligner, input);
    const QByteArray piece(4096, 'q');
    for (int i = 0; i < 64; ++i) { // 256 KiB, never terminated until the end
        input += piece;
        out += push(aligner, piece);
        // One push can add up to a whole piece beyond the limit before release, hence the slack of
        // piece.size().
        ASSERT_LE(aligner.heldSize(), TerminalOutputScanner::maxHeldBytes + piece.size());
    }
    // Bytes must come out before the terminator arrives; 64 pieces of 4096 bytes exceed what may
    // be held.
    EXPECT_GT(out.size(), 0);
    input += "\x1b\\after";
    out += push(aligner, "\x1b\\after");
    // Bytes released early are not sent again: the output still equals the input exactly.
    EXPECT_EQ(out, input);
    // Back to normal: the next string is held again.
    EXPECT_EQ(push(aligner, "\x1b]0;t"), QByteArray());
}

TEST(TerminalOutputScanner, CancelledStringAndBrokenUtf8AreNotHeldForever)
{
    // Each of the three cases below ends in plain text, and the whole push must come out at once,
    // so none of them leaves anything held.
    TerminalOutputScanner aligner;
    // CAN ends a string without a terminator.
    EXPECT_EQ(push(aligner, "\x1b]0;abc\x18rest"), QByteArray("\x1b]0;abc\x18rest"));
    // A lead byte followed by a non-continuation byte is passed on as it is.
    EXPECT_EQ(push(aligner,
                   "\xe2"
                   "A"),
              QByteArray("\xe2"
                         "A"));
    // ESC inside a string that is not ST starts a new sequence there.
    EXPECT_EQ(push(aligner, "\x1b]0;abc\x1b[1mx"), QByteArray("\x1b]0;abc\x1b[1mx"));
}

namespace {

// An input and the reports it must yield, in order.
struct ScanCase {
    const char *name;
    QByteArray input;
    QList<Report> expected;
};

QList<Report> scanWhole(const QByteArray &input)
{
    // The host name "myhost" makes file URLs naming this host count as local; "MyHost" below shows
    // the match ignores case.
    TerminalOutputScanner scanner;
    scanner.setLocalHostName(QStringLiteral("myhost"));
    return scan(scanner, input);
}

QList<Report> scanByteByByte(const QByteArray &input)
{
    TerminalOutputScanner scanner;
    scanner.setLocalHostName(QStringLiteral("myhost"));
    // One byte per push, with the reports of all pushes joined, so a report split across pushes
    // must still come out once and whole.
    QList<Report> reports;
    for (qsizetype i = 0; i < input.size(); ++i)
        reports += scan(scanner, QByteArrayView(input).sliced(i, 1));
    return reports;
}

} // namespace

TEST(TerminalOutputScanner, ReadsTitlesAndLocalFolderReports)
{
    // Only OSC 0 and 2 give titles, with control characters stripped. OSC 7 gives a folder only
    // for a file URL whose host is empty, localhost or this host; the path is percent-decoded, a
    // trailing slash is dropped and an encoded NUL is refused. CAN drops the string, and an OSC
    // inside a DCS is not read.
    const QList<ScanCase> cases = {
        {"title osc 0", "pre\x1b]0;My Title\x07post", {{Kind::Title, "My Title"}}},
        {"title osc 2 with ST", "\x1b]2;Other\x1b\\", {{Kind::Title, "Other"}}},
        {"empty title", "\x1b]2;\x07", {{Kind::Title, ""}}},
        {"utf-8 title", "\x1b]0;caf\xc3\xa9\x07", {{Kind::Title, QString::fromUtf8("caf\xc3\xa9")}}},
        {"control characters leave a title",
         "\x1b]0;a\x01"
         "b\x7f"
         "c\x07",
         {{Kind::Title, "abc"}}},
        {"icon name is no title", "\x1b]1;icon\x07", {}},
        {"empty host", "\x1b]7;file:///tmp/a%20b\x07", {{Kind::Directory, "/tmp/a b"}}},
        {"localhost, trailing slash", "\x1b]7;file://localhost/home/u/\x1b\\", {{Kind::Directory, "/home/u"}}},
        {"this host", "\x1b]7;file://MyHost/srv/x\x07", {{Kind::Directory, "/srv/x"}}},
        {"other host ignored", "\x1b]7;file://elsewhere/srv/x\x07", {}},
        {"not a file url", "\x1b]7;http://localhost/x\x07", {}},
        {"no url at all", "\x1b]7;/tmp\x07", {}},
        {"percent-encoded utf-8",
         "\x1b]7;file:///tmp/%C3%A9t%C3%A9\x07",
         {{Kind::Directory, QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9")}}},
        {"encoded NUL refused", "\x1b]7;file:///tmp/a%00b\x07", {}},
        {"cancelled by CAN",
         "\x1b]0;abc\x18"
         "def\x07",
         {}},
        {"osc inside a DCS is not read", "\x1bP\x1b\\", {}},
        {"two reports in a row", "\x1b]0;t\x07\x1b]7;file:///a\x07", {{Kind::Title, "t"}, {Kind::Directory, "/a"}}},
    };
    // Each case is run whole and byte by byte, so state kept between pushes must give the same
    // reports.
    for (const ScanCase &c : cases) {
        EXPECT_EQ(scanWhole(c.input), c.expected) << c.name;
        EXPECT_EQ(scanByteByByte(c.input), c.expected) << c.name << " (byte by byte)";
    }
}

TEST(TerminalOutputScanner, OverlongPayloadIsDroppedAndScanningGoesOn)
{
    // A payload ten bytes over maxPayloadBytes.
    const QByteArray longTitle = "\x1b]0;" + QByteArray(TerminalOutputScanner::maxPayloadBytes + 10, 'x') + "\x07";
    // An oversized payload yields no report at all, not a truncated one.
    EXPECT_TRUE(scanWhole(longTitle).isEmpty());
    // The scanner still finds the long string's BEL, so the short title after it is read normally.
    const QList<Report> after = scanWhole(longTitle + "\x1b]0;short\x07");
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().text, QStringLiteral("short"));
}

TEST(TerminalOutputScanner, AcceptsTheShellHookAnnouncementOnlyWithItsTokenAndOnce)
{
    // An announcement whose payload must equal the set token exactly.
    const QByteArray announce = "\x1b]7757;0123abcd\x07";
    // A ShellHook report carries no text.
    const Report hook{Kind::ShellHook, QString()};
    struct Case {
        const char *name;
        QByteArray token;
        QByteArray input;
        QList<Report> expected;
    };
    // Only the first matching announcement is reported. A request number must come after the token
    // and a ';', be decimal, be above 0 and fit in 64 unsigned bits: 18446744073709551615 passes,
    // while one more, 0, -1, empty, "7x" and a number joined to the token without ';' are dropped.
    const QList<Case> cases = {
        {"the right token, once", "0123abcd", announce + "text" + announce, {hook}},
        {"ended by ST", "0123abcd", "\x1b]7757;0123abcd\x1b\\", {hook}},
        {"no token set accepts none", "", announce, {}},
        {"another token", "0123abce", announce, {}},
        {"a prefix of the token", "0123abcd", "\x1b]7757;0123abc\x07", {}},
        {"the token with more after it", "0123abcd", "\x1b]7757;0123abcdX\x07", {}},
        {"the token in another OSC", "0123abcd", "\x1b]7;0123abcd\x07\x1b]775;0123abcd\x07", {}},
        // The hook's word that it carried out a folder request: its number after the token.
        {"requests carried out",
         "0123abcd",
         announce + "\x1b]7757;0123abcd;7\x07\x1b]7757;0123abcd;18446744073709551615\x1b\\",
         {hook, {Kind::RequestDone, QStringLiteral("7")}, {Kind::RequestDone, QStringLiteral("18446744073709551615")}}},
        {"a request before the announcement", "0123abcd", "\x1b]7757;0123abcd;7\x07", {}},
        {"a request with another token", "0123abcd", announce + "\x1b]7757;0123abce;7\x07", {hook}},
        {"not a request number",
         "0123abcd",
         announce
             + "\x1b]7757;0123abcd;\x07\x1b]7757;0123abcd;0\x07\x1b]7757;0123abcd;-1\x07\x1b]7757;0123abcd;7x\x07"
               "\x1b]7757;0123abcd;18446744073709551616\x07\x1b]7757;0123abcd7\x07",
         {hook}},
    };
    for (const Case &c : cases) {
        // One scanner is fed the whole input and a separate one a byte at a time, so an
        // announcement seen by one cannot let the other accept requests.
        TerminalOutputScanner whole;
        whole.setShellHookToken(c.token);
        EXPECT_EQ(scan(whole, c.input), c.expected) << c.name;
        TerminalOutputScanner split;
        split.setShellHookToken(c.token);
        QList<Report> reports;
        for (qsizetype i = 0; i < c.input.size(); ++i)
            reports += scan(split, QByteArrayView(c.input).sliced(i, 1));
        EXPECT_EQ(reports, c.expected) << c.name << " (byte by byte)";
    }
    // A new shell gets a new token; reset() does not take it away.
    TerminalOutputScanner scanner;
    scanner.setShellHookToken("0123abcd");
    // reset() keeps the token, so the announcement is still accepted afterward.
    scanner.reset();
    EXPECT_EQ(scan(scanner, announce), QList<Report>{hook});
}

// One pass does both jobs: whatever the cut, a report comes with the piece
// that hands the emulator the end of its sequence, never before or after, and
// the pieces still add up to the input.
TEST(TerminalOutputScanner, AReportComesWithThePieceThatCompletesItsSequence)
{
    // UTF-8 text, a title ended by ST, a DCS (no report), a BEL-ended folder report and a trailing
    // two-byte character.
    const QByteArray input("ab\xe2\x82\xac\x1b]2;caf\xc3\xa9\x1b\\cd\x1bP1$r\x1b\\\x1b]7;file:///tmp\x07"
                           "ef\xc3\xa9");
    const QList<Report> expected{{Kind::Title, QString::fromUtf8("caf\xc3\xa9")},
                                 {Kind::Directory, QStringLiteral("/tmp")}};
    // titleEnd lies just past the title's two-byte ST. folderEnd lies just past the first BEL in
    // the input, which ends the folder report.
    const qsizetype titleEnd = input.indexOf("\x1b\\cd") + 2;
    const qsizetype folderEnd = input.indexOf('\x07') + 1;
    // Two cuts at every pair of positions split the input into three pieces, any of which may be
    // empty.
    for (qsizetype first = 0; first <= input.size(); ++first) {
        for (qsizetype second = first; second <= input.size(); ++second) {
            TerminalOutputScanner scanner;
            QByteArray out;
            QList<Report> reports;
            for (const auto &[from, to] : {std::pair{qsizetype(0), first}, {first, second}, {second, input.size()}}) {
                QList<Report> found;
                out += scanner.push(QByteArrayView(input).sliced(from, to - from), found);
                for (const Report &report : std::as_const(found)) {
                    const qsizetype end = report.kind == Kind::Title ? titleEnd : folderEnd;
                    // The report must come with the push whose released bytes first reach its
                    // sequence's end: out has reached `end`, and `end` lies past this push's
                    // start, so the end was not handed over earlier.
                    EXPECT_TRUE(out.size() >= end && end > from)
                        << "cuts " << first << "," << second << ": reported with " << out.size() << " bytes out";
                }
                reports += found;
            }
            // Joined, the three released pieces must give back the input whatever the cuts.
            ASSERT_EQ(out, input) << "cuts " << first << "," << second;
            // Each report arrives exactly once, in input order.
            ASSERT_EQ(reports, expected) << "cuts " << first << "," << second;
        }
    }
}

// An escape sequence goes on over control characters (ESC, then line feeds):
// held whole, a program writing ESC and then endless line feeds would grow
// our memory without bound.
TEST(TerminalOutputScanner, AnEscapeDrawnOutWithControlCharactersIsNotHeldWithoutBound)
{
    TerminalOutputScanner scanner;
    // An ESC followed by line feeds: control characters do not end the escape, so holding it whole
    // would grow without bound.
    QByteArray input("\x1b");
    QByteArray out = push(scanner, input);
    const QByteArray piece(4096, '\n');
    for (int i = 0; i < 64; ++i) {
        input += piece;
        out += push(scanner, piece);
        // As with the long DCS, held bytes stay within the limit plus one push.
        ASSERT_LE(scanner.heldSize(), TerminalOutputScanner::maxHeldBytes + piece.size());
    }
    input += "[1mx";
    out += push(scanner, "[1mx");
    // "[1m" ends the sequence; all bytes come out unchanged and nothing stays held.
    EXPECT_EQ(out, input);
    EXPECT_EQ(scanner.heldSize(), 0);
}
