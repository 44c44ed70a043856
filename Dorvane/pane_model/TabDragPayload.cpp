/*
 * Turns a dragged tab into the text "quillon.tab:side:ID" and back. fromEncoded checks the prefix,
 * the side and the exact shape of the id before QUuid parses it.
 */
#include "pane_model/TabDragPayload.h"

#include <QStringList>

namespace {

const QLatin1String payloadPrefix("quillon.tab");

// Only the plain 36-character form (8-4-4-4-12 hex digits) counts as an id;
// QUuid itself would also take the braced 38-character form.
bool isPlainUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Positions 8, 13, 18 and 23 hold the hyphens of the 8-4-4-4-12 groups, and every other
        // position must be a hex digit in either case.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                     || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

} // namespace

QString TabDragPayload::encoded() const
{
    // Written upper-case and without braces, the only id form isPlainUuidText accepts.
    return payloadPrefix + QLatin1Char(':') + paneSideRawValue(side) + QLatin1Char(':')
        + tabID.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<TabDragPayload> TabDragPayload::fromEncoded(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // A ':' inside any part gives more than three parts, so such text is refused.
    if (parts.size() != 3 || parts.at(0) != payloadPrefix)
        return std::nullopt;
    const std::optional<PaneSide> side = paneSideFromRawValue(parts.at(1));
    if (!side || !isPlainUuidText(parts.at(2)))
        return std::nullopt;
    const QUuid id = QUuid::fromString(parts.at(2));
    if (id.isNull() && parts.at(2) != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return TabDragPayload{*side, id};
}
