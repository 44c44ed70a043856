#pragma once

#include <QString>

#include <array>
#include <optional>

// Names one of the two panes: the active side, drag payloads, the stored session.
enum class PaneSide { left, right };

// Both sides in their fixed order: left, then right.
inline constexpr std::array<PaneSide, 2> allPaneSides{PaneSide::left, PaneSide::right};

// "left" or "right"; also the stored and dragged text form.
QString paneSideRawValue(PaneSide side);
// The side with exactly that raw value (case-sensitive), or nothing.
std::optional<PaneSide> paneSideFromRawValue(const QString &text);
// The other pane.
PaneSide otherPaneSide(PaneSide side);
