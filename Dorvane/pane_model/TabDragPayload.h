#pragma once

#include "pane_model/PaneSide.h"

#include <QString>
#include <QUuid>

#include <optional>

// A dragged tab: the side whose tab strip the drag started in and the tab's id.
// It travels as the text "quillon.tab:" + side + ":" + id (upper-case id).
struct TabDragPayload {
    PaneSide side = PaneSide::left;
    QUuid tabID;

    // The text form, e.g. "quillon.tab:right:3F2504E0-4F89-11D3-9A0C-0305E82C3301".
    QString encoded() const;
    // Parses exactly the text form: three ':'-separated parts, the literal
    // "quillon.tab", a side raw value and a 36-character id (either case).
    // Anything else gives nothing.
    static std::optional<TabDragPayload> fromEncoded(const QString &text);

    friend bool operator==(const TabDragPayload &, const TabDragPayload &) = default;
};
