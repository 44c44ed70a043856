/*
 * Keeps one pane's folder sizes and its current FolderSizeRun. The with, without, retained and
 * results helpers each return a changed copy of the shown sizes and never write them, so the
 * caller stores one through setSizes. A run is current from begin() until cancel() or end(), and
 * isCurrent() admits its results only while it is that run, uncancelled, for the active tab.
 */
#include "pane_model/PaneFolderSizes.h"

#include "pane_model/ByteCountText.h"
#include "pane_model/FolderSizeRun.h"
#include "pane_model/FolderSizeService.h"
#include "platform/PathNames.h"

PaneFolderSizes::PaneFolderSizes(FolderSizeService *service, bool automatic)
    : m_service(service)
    , m_automatic(automatic)
{
}

FolderSizeService *PaneFolderSizes::service() const
{
    return m_service;
}

PaneFolderSizes::~PaneFolderSizes()
{
    // The run may outlive the pane through the pointer begin() returned, so it is marked cancelled
    // before the pane drops it.
    if (m_run)
        m_run->cancel();
}

QStringList PaneFolderSizes::foldersOf(const QList<FileItem> &items)
{
    QStringList folders;
    for (const FileItem &item : items) {
        if (item.isDirectory)
            folders.append(PathNames::standardizedFromRoot(item.url));
    }
    return folders;
}

QHash<QString, FolderSizeState> PaneFolderSizes::withCalculating(const QStringList &folders) const
{
    QHash<QString, FolderSizeState> sizes = m_sizes;
    for (const QString &folder : folders) {
        // Only folders with no state get Calculating; Ready and Unavailable stay. For example,
        // {/a: Ready 10} with folders [/a, /b] gives /a Ready 10 and /b Calculating.
        if (!sizes.contains(folder))
            sizes.insert(folder, FolderSizeState::calculating());
    }
    return sizes;
}

QHash<QString, FolderSizeState> PaneFolderSizes::withoutCalculating() const
{
    QHash<QString, FolderSizeState> sizes = m_sizes;
    sizes.removeIf([](const QHash<QString, FolderSizeState>::iterator it) { return it.value().isCalculating(); });
    return sizes;
}

QHash<QString, FolderSizeState> PaneFolderSizes::retainedFor(const QList<FileItem> &items) const
{
    QHash<QString, FolderSizeState> kept;
    if (!m_sizes.isEmpty()) {
        for (const FileItem &item : items) {
            if (!item.isDirectory)
                continue;
            // Keyed the same way as foldersOf, so the lookup finds what was stored.
            const QString key = PathNames::standardizedFromRoot(item.url);
            const auto it = m_sizes.constFind(key);
            if (it != m_sizes.cend())
                kept.insert(key, it.value());
        }
    }
    return kept;
}

QHash<QString, FolderSizeState> PaneFolderSizes::withResults(const FolderSizeRun &run) const
{
    QHash<QString, FolderSizeState> sizes = m_sizes;
    for (auto it = run.results().cbegin(); it != run.results().cend(); ++it)
        sizes.insert(it.key(), it.value());
    return sizes;
}

QString PaneFolderSizes::text(const FileItem &item) const
{
    if (item.isParentEntry)
        return QString();
    if (!item.isDirectory)
        return ByteCountText::fileStyle(item.size);
    const auto it = m_sizes.constFind(PathNames::standardizedFromRoot(item.url));
    // A folder with no state shows nothing, unlike Unavailable, which shows a dash.
    if (it == m_sizes.cend())
        return QString();
    switch (it.value().kind()) {
    case FolderSizeState::Kind::Ready:
        return ByteCountText::fileStyle(it.value().bytes());
    case FolderSizeState::Kind::Calculating:
        return QStringLiteral("\u2026");
    case FolderSizeState::Kind::Unavailable:
        return QStringLiteral("\u2014");
    }
    return QString();
}

std::shared_ptr<FolderSizeRun> PaneFolderSizes::begin(const QUuid &tab, const QStringList &folders, bool forceRefresh)
{
    // The previous run is dropped here, not cancelled; callers cancel it first.
    m_run = std::make_shared<FolderSizeRun>(tab, folders, forceRefresh);
    return m_run;
}

bool PaneFolderSizes::isCurrent(const FolderSizeRun &run, const QUuid &activeTab) const
{
    // Comparing addresses means a run replaced by begin() is no longer current even if never
    // cancelled.
    return &run == m_run.get() && !run.isCancelled() && activeTab == run.tabID();
}

void PaneFolderSizes::cancel()
{
    if (m_run) {
        m_run->cancel();
        m_run.reset();
    }
}

void PaneFolderSizes::end()
{
    m_run.reset();
}
