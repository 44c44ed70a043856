/*
 * Converts one pane's stored tabs to and from a JSON object, rejecting any shape other than the
 * expected key types, and turns the stored paths into standard locations through PathNames.
 */
#include "pane_model/PaneSessionState.h"

#include "platform/PathNames.h"

#include <QJsonArray>

#include <cmath>

namespace JsonDecoding {

std::optional<qint64> integer(const QJsonValue &value)
{
    // Qt holds every JSON number as a double, so this is the only number test.
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() falls back to its default for a fraction or a value that
    // does not fit; two different defaults tell that case apart from 0 and 1.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // Example: 1.5 gives 0 and 1, so nothing is returned; 3 gives 3 twice.
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    const QJsonArray array = value.toArray();
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One non-string element rejects the whole array rather than being skipped.
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

} // namespace JsonDecoding

QStringList PaneSessionState::folderURLs() const
{
    QStringList result;
    for (const QString &path : folderPaths) {
        // Empty paths are dropped here, not in fromJson(), so the stored list keeps them.
        if (!path.isEmpty())
            result.append(PathNames::standardizedFromRoot(path));
    }
    return result;
}

QJsonObject PaneSessionState::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("folderPaths"), QJsonArray::fromStringList(folderPaths));
    object.insert(QStringLiteral("activeTabIndex"), activeTabIndex);
    return object;
}

std::optional<PaneSessionState> PaneSessionState::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QStringList> paths = JsonDecoding::stringArray(object.value(QLatin1String("folderPaths")));
    const std::optional<qint64> index = JsonDecoding::integer(object.value(QLatin1String("activeTabIndex")));
    if (!paths || !index)
        return std::nullopt;
    return PaneSessionState{*paths, *index};
}
