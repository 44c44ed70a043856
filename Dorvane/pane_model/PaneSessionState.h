#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// The stored tabs of one pane: each tab's folder path in tab order and the
// position of the active tab. Stored as
//   {"folderPaths": ["/a", "/b"], "activeTabIndex": 1}
struct PaneSessionState {
    QStringList folderPaths;
    qint64 activeTabIndex = 0;

    // The non-empty paths in order, each in standard form. Nothing is looked
    // up on disk; a path of blanks is not empty and is kept.
    QStringList folderURLs() const;

    QJsonObject toJson() const;
    // Both keys are required with their JSON types (an array of strings, an
    // integral number); unknown keys are ignored; anything else gives nothing.
    // Nothing beyond the types is checked (empty paths, an index out of range).
    static std::optional<PaneSessionState> fromJson(const QJsonValue &value);

    friend bool operator==(const PaneSessionState &, const PaneSessionState &) = default;
};

namespace JsonDecoding {
// An integral JSON number that fits 64 bits ("1", "1.0"), else nothing
// ("1.5", "\"1\"", null, a missing key).
std::optional<qint64> integer(const QJsonValue &value);
// An array whose every element is a string, else nothing.
std::optional<QStringList> stringArray(const QJsonValue &value);
} // namespace JsonDecoding
