/*
 * Tests WrappedTextLabel::lines, which breaks text into at most a given number of lines, each
 * fitting a width in a given font, and elides with an ellipsis when the whole text cannot fit. The
 * cases cover short text, words that wrap, a deep path with no break point, a single allowed line,
 * and word text too long for the line limit.
 */
#include "window/WrappedTextLabel.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// All whitespace is removed after joining, because wrapping may drop or move the spaces at line
// breaks.
QString joined(const QStringList &lines)
{
    return lines.join(QString()).remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

TEST(WrappedTextLabelTest, LinesFitTheWidthAndALongPathKeepsItsEnd)
{
    const QFont font;
    const QFontMetricsF metrics(font);
    const qreal width = 200;
    const QString deepPath = QStringLiteral("Create in /home/someone/") + QStringLiteral("nested-folder/").repeated(30)
        + QStringLiteral("the-deepest-one");
    const struct {
        const char *name;
        QString text;
        int maximumLines;
        int expectedLines;
        bool elided;
    } cases[] = {
        {"short", QStringLiteral("Create in /tmp"), 2, 1, false},
        {"words over two lines", QStringLiteral("word ").repeated(12).trimmed(), 2, 2, false},
        {"a path with no break point", deepPath, 2, 2, true},
        {"one line allowed", deepPath, 1, 1, true},
        {"many words", QStringLiteral("word ").repeated(200).trimmed(), 2, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = WrappedTextLabel::lines(c.text, font, width, c.maximumLines);
        ASSERT_EQ(lines.size(), c.expectedLines);
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
        const bool elided = lines.last().contains(QChar(0x2026));
        EXPECT_EQ(elided, c.elided);
        if (c.elided) {
            // The start and the end of the text stay readable.
            EXPECT_TRUE(c.text.startsWith(lines.first().left(6)));
            // The text after the ellipsis on the last line must be the text's own ending, so an
            // elided path keeps its final folder name readable.
            EXPECT_TRUE(c.text.endsWith(lines.last().section(QChar(0x2026), -1)));
        } else {
            EXPECT_EQ(joined(lines), joined({c.text}));
        }
    }
    EXPECT_TRUE(WrappedTextLabel::lines(deepPath, font, width, 2).last().endsWith(QStringLiteral("deepest-one")));
}
