/*
 * Draws a key combination as a small rounded key, either through its static functions on any
 * painter or as a fixed-size widget. capFont() converts the pixel font size into points for the
 * reference widget's DPI, and size() adds the padding and minimum height. paint() draws the frame
 * and centred text, saving and restoring the painter so callers keep their own state. The widget
 * uses capFont() at scale 1 as its font and sizes and paints itself through the same functions.
 */
#include "window/KeyCap.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal fontSize = 11;
constexpr qreal horizontalPadding = 7;
constexpr qreal minimumCapHeight = 24;
constexpr qreal cornerRadius = 5;
constexpr qreal strokeWidth = 0.5;

// Linear blend per channel from base toward over; amount 0.08 moves 8% of the way. Alpha is not
// blended, so the result is opaque.
QColor mixed(const QColor &base, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

} // namespace

KeyCap::KeyCap(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // Fixed size policy keeps the widget at its sizeHint(); it never stretches.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(capFont(this));
    setAccessibleName(text);
}

QFont KeyCap::capFont(const QWidget *reference, qreal scale)
{
    QFont result = reference ? reference->font() : QFont();
    // One length unit is one device-independent pixel: point size = px * 72 / dpi.
    const int dpi = reference ? reference->logicalDpiY() : 96;
    const qreal pixels = std::max<qreal>(1, fontSize * scale);
    result.setPointSizeF(pixels * 72.0 / std::max(1, dpi));
    result.setWeight(QFont::DemiBold);
    return result;
}

QSizeF KeyCap::size(const QString &text, const QFont &font, qreal scale)
{
    const QFontMetricsF metrics(font);
    // At scale 1, text 30 wide gives 30 + 14 = 44. Both sizes are rounded up so the text is never
    // clipped.
    const qreal width = metrics.horizontalAdvance(text) + 2 * horizontalPadding * scale;
    const qreal height = std::max(minimumCapHeight * scale, metrics.height());
    return {std::ceil(width), std::ceil(height)};
}

void KeyCap::paint(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                   const QPalette &palette, qreal scale)
{
    // Painter state is saved and restored here, so a shared painter leaves unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = strokeWidth / 2;
    // The inset is half the stroke, so the hairline is drawn inside rect.
    const QRectF shape = rect.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius * scale, cornerRadius * scale);
    const QColor base = palette.color(QPalette::Active, QPalette::Window);
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    // The Active colour group is used whatever the widget's state, so the cap looks the same in
    // inactive windows.
    painter.fillPath(path, mixed(base, ink, 0.08));
    painter.setPen(QPen(palette.color(QPalette::Active, QPalette::Mid), strokeWidth));
    painter.drawPath(path);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QSize KeyCap::sizeHint() const
{
    return size(m_text, font()).toSize();
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_text, font(), palette());
}

void KeyCap::changeEvent(QEvent *event)
{
    // A new font changes size(), so the layout must query sizeHint() again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

#include "moc_KeyCap.cpp"
