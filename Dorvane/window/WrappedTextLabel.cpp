/*
 * Draws plain text wrapped to at most m_maximumLines lines. lines() alone decides what each line
 * holds, and shownLines, heightForWidth and paintEvent all call it, so the height reported for a
 * width matches what gets painted. The size hints build on heightForWidth. setText and font or
 * style changes call updateGeometry, so the surrounding layout asks again.
 */
#include "window/WrappedTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Wide enough for a sentence before it wraps when nothing sets the width.
constexpr int preferredWidth = 360;

} // namespace

WrappedTextLabel::WrappedTextLabel(const QString &text, int maximumLines, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_maximumLines(std::max(1, maximumLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width makes layouts call heightForWidth, so the height follows the width given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void WrappedTextLabel::setText(const QString &text)
{
    // Unchanged text returns early and avoids a needless relayout and repaint.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList WrappedTextLabel::lines(const QString &text, const QFont &font, qreal width, int maximumLines)
{
    maximumLines = std::max(1, maximumLines);
    // The width is kept at 1 or more, so a zero or negative width still lays out lines.
    width = std::max<qreal>(1, width);
    const QFontMetricsF metrics(font);
    QStringList result;
    // A line break in the text starts a new line as usual.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<std::pair<int, int>> spans;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            spans.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        // An empty paragraph, as between two newlines, produces no layout lines; an empty span
        // keeps its blank line in place.
        if (spans.isEmpty())
            spans.append({0, 0});
        for (qsizetype i = 0; i < spans.size(); ++i) {
            // With maximumLines 2 and three wrapped spans: span 0 is appended, then at span 1 the
            // result holds 1 line and span 2 follows, so the rest from span 1 onward is elided in
            // the middle.
            const bool lastAllowed = result.size() == maximumLines - 1;
            const bool moreFollows = i + 1 < spans.size() || p + 1 < paragraphs.size();
            if (lastAllowed && moreFollows) {
                // Everything left goes on this line: its start, "…", the text's end.
                QString rest = paragraph.mid(spans.at(i).first);
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs.at(q);
                result.append(metrics.elidedText(rest, Qt::ElideMiddle, width));
                return result;
            }
            // Trimming drops the space left at a wrap point.
            result.append(paragraph.mid(spans.at(i).first, spans.at(i).second).trimmed());
        }
    }
    return result;
}

QStringList WrappedTextLabel::shownLines() const
{
    return lines(m_text, font(), contentsRect().width(), m_maximumLines);
}

int WrappedTextLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const qsizetype count
        = m_text.isEmpty() ? 0 : lines(m_text, font(), width - margins.left() - margins.right(), m_maximumLines).size();
    // For example, 2 lines at a line spacing of 17 with no margins give 34; empty text gives only
    // the margins.
    return int(count) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize WrappedTextLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    // Short text asks for its own width; longer text asks for 360 and wraps.
    const int width = std::min(preferredWidth, textWidth) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    // Any width will do: the text wraps and elides.
    return {1, heightForWidth(sizeHint().width())};
}

void WrappedTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF area = contentsRect();
    // Each line is drawn in its own slot one line-spacing tall, the same step heightForWidth
    // counts.
    const int lineSpacing = fontMetrics().lineSpacing();
    qreal y = area.top();
    for (const QString &line : shownLines()) {
        painter.drawText(QRectF(area.left(), y, area.width(), lineSpacing),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineSpacing;
    }
}

void WrappedTextLabel::changeEvent(QEvent *event)
{
    // Font and style changes alter the metrics, so the size hints are recomputed.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_WrappedTextLabel.cpp"
