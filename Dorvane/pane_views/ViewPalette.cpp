/*
 * Derives the view colours from the Active group of a palette, with mix() for blended shades and
 * withAlpha() for translucency.
 */
#include "pane_views/ViewPalette.h"

#include <algorithm>

namespace ViewPalette {

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor unemphasizedSelection(const QPalette &palette)
{
    // Reads the Active group even for an unfocused list, so the result does not depend on the
    // palette's current group.
    return mix(palette.color(QPalette::Active, QPalette::Base), palette.color(QPalette::Active, QPalette::Text),
               unemphasizedSelectionAmount);
}

QColor secondaryText(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor separator(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Mid);
}

QColor mix(const QColor &from, const QColor &to, qreal amount)
{
    // Interpolates each channel, alpha included, in RGB after clamping amount; mixing a white base
    // with black text at 0.14 gives a grey of 0.86.
    const qreal t = std::clamp(amount, 0.0, 1.0);
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor withAlpha(const QColor &color, qreal alpha)
{
    QColor result(color);
    // An alpha outside 0 ... 1 is clamped, not rejected.
    result.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return result;
}

} // namespace ViewPalette
