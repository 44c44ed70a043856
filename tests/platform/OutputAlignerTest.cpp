#include "platform/terminal/OutputAligner.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

namespace {

struct AlignerCase {
    const char *name;
    QByteArray sequence;
    bool held; // false: bytes pass on at once (a lone trailing ESC aside)
};

QList<AlignerCase> alignerCases()
{
    return {
        {"osc title with BEL", QByteArray("\x1b]0;hello world\x07"), true},
        {"osc 7 with ST", QByteArray("\x1b]7;file:///tmp/a%20b\x1b\\"), true},
        {"dcs", QByteArray("\x1bP1$r0m\x1b\\"), true},
        {"apc", QByteArray("\x1b_payload\x1b\\"), true},
        {"pm with BEL", QByteArray("\x1b^private\x07"), true},
        {"sos", QByteArray("\x1bXstring\x1b\\"), true},
        {"lone esc before a letter", QByteArray("\x1b" "7"), true},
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
    OutputAligner aligner;
    QByteArray out;
    qsizetype previous = 0;
    QList<qsizetype> bounds = cuts;
    bounds.append(input.size());
    for (qsizetype cut : bounds) {
        out += aligner.push(QByteArrayView(input).sliced(previous, cut - previous));
        previous = cut;
        const qsizetype emitted = out.size();
        if (c.held) {
            EXPECT_TRUE(emitted <= from || emitted >= from + c.sequence.size())
                << c.name << ": a piece ends inside the sequence at " << emitted << " (cut at " << cut << ")";
        } else {
            // Everything pushed is out, except an ESC that was the last byte pushed.
            const bool lastIsEsc = cut > 0 && input.at(cut - 1) == '\x1b';
            EXPECT_TRUE(emitted == cut || (lastIsEsc && emitted == cut - 1))
                << c.name << ": held back " << cut - emitted << " bytes at cut " << cut;
        }
    }
    EXPECT_EQ(aligner.heldSize(), 0) << c.name;
    EXPECT_EQ(out, input) << c.name;
}

} // namespace

TEST(OutputAligner, SequencesSplitAtEveryByteComeOutWhole)
{
    for (const AlignerCase &c : alignerCases()) {
        const QByteArray prefix("ab\r\n");
        const QByteArray input = prefix + c.sequence + QByteArray("cd");
        const qsizetype from = prefix.size();
        // One cut at every position.
        for (qsizetype cut = 0; cut <= input.size(); ++cut)
            feedAndCheck(c, input, from, {cut});
        // Every byte on its own.
        QList<qsizetype> all;
        for (qsizetype cut = 1; cut < input.size(); ++cut)
            all.append(cut);
        feedAndCheck(c, input, from, all);
    }
}

TEST(OutputAligner, CompleteOutputPassesInOnePiece)
{
    OutputAligner aligner;
    const QByteArray text("plain \x1b[1mbold\x1b[0m \xe2\x82\xac \x1b]0;t\x07 done\r\n");
    EXPECT_EQ(aligner.push(text), text);
    EXPECT_EQ(aligner.heldSize(), 0);
}

TEST(OutputAligner, ConsecutiveStringsAreEachHeldFromTheirOwnStart)
{
    OutputAligner aligner;
    EXPECT_EQ(aligner.push("x\x1b]0;one\x07y\x1b]2;tw"), QByteArray("x\x1b]0;one\x07y"));
    EXPECT_EQ(aligner.push("o\x1b"), QByteArray());
    EXPECT_EQ(aligner.push("\\z"), QByteArray("\x1b]2;two\x1b\\z"));
}

TEST(OutputAligner, AnOverlongStringIsPassedOnAndMemoryStaysBounded)
{
    OutputAligner aligner;
    QByteArray input("\x1bP");
    QByteArray out = aligner.push(input);
    const QByteArray piece(4096, 'q');
    for (int i = 0; i < 64; ++i) { // 256 KiB, never terminated until the end
        input += piece;
        out += aligner.push(piece);
        ASSERT_LE(aligner.heldSize(), OutputAligner::maxHeldBytes + piece.size());
    }
    EXPECT_GT(out.size(), 0);
    input += "\x1b\\after";
    out += aligner.push("\x1b\\after");
    EXPECT_EQ(out, input);
    // Back to normal: the next string is held again.
    EXPECT_EQ(aligner.push("\x1b]0;t"), QByteArray());
}

TEST(OutputAligner, CancelledStringAndBrokenUtf8AreNotHeldForever)
{
    OutputAligner aligner;
    // CAN ends a string without a terminator.
    EXPECT_EQ(aligner.push("\x1b]0;abc\x18rest"), QByteArray("\x1b]0;abc\x18rest"));
    // A lead byte followed by a non-continuation byte is passed on as it is.
    EXPECT_EQ(aligner.push("\xe2" "A"), QByteArray("\xe2" "A"));
    // ESC inside a string that is not ST starts a new sequence there.
    EXPECT_EQ(aligner.push("\x1b]0;abc\x1b[1mx"), QByteArray("\x1b]0;abc\x1b[1mx"));
}
