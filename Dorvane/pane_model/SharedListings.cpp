#include "pane_model/SharedListings.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace SharedListings {

std::shared_ptr<const PaneListingIndex> take(const QString &folder, bool showHidden, const QList<FileItem> &items)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<const PaneListingIndex>> shelf;
    const QString key = folder + (showHidden ? QStringLiteral("\n1") : QStringLiteral("\n0"));
    std::shared_ptr<const PaneListingIndex> held;
    {
        QMutexLocker locker(&mutex);
        held = shelf.value(key).lock();
    }
    if (held && held->items() == items)
        return held;
    // Compared and found different (only its address is kept, to tell it again).
    const PaneListingIndex *rejected = held.get();
    held.reset(); // the last reference may go here, on the worker
    auto built = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(items));
    // Both panes list one folder at the same time when the window opens: the
    // listing that lands second takes the first's if they are equal.
    for (;;) {
        {
            QMutexLocker locker(&mutex);
            std::shared_ptr<const PaneListingIndex> current = shelf.value(key).lock();
            if (!current || current.get() == rejected) {
                shelf.removeIf([](const auto &it) { return it.value().expired(); });
                shelf.insert(key, built);
                return built;
            }
            held = std::move(current);
        }
        if (held->items() == items)
            return held; // ours is freed here, on the worker
        rejected = held.get();
        held.reset();
    }
}

} // namespace SharedListings
