/*
 * Maps the two pane sides to and from their text form and to each other.
 */
#include "pane_model/PaneSide.h"

QString paneSideRawValue(PaneSide side)
{
    // Any side other than left reads as "right".
    return side == PaneSide::left ? QStringLiteral("left") : QStringLiteral("right");
}

std::optional<PaneSide> paneSideFromRawValue(const QString &text)
{
    if (text == QLatin1String("left"))
        return PaneSide::left;
    if (text == QLatin1String("right"))
        return PaneSide::right;
    return std::nullopt;
}

PaneSide otherPaneSide(PaneSide side)
{
    return side == PaneSide::left ? PaneSide::right : PaneSide::left;
}
