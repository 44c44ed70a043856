#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FolderSizeState.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

class FolderSizeRun;
class FolderSizeService;

// The folder sizes of one pane: the sizes shown (keyed by standardized folder
// path), whether a calculation runs and which one is current, and where sizes
// are switched on (in every tab by the automatic preference, or tab by tab by
// the folder-size command). Plain data with the rules that read it: PaneModel
// makes every change through it, emits the signals and reorders rows sorted by
// size. The calculation itself is a FolderSizeRun.
//
// Only the current run may write its results: a run is current from begin()
// until cancel() or end(), and its results apply only while the tab it was
// started for is still active. A pane destroyed while a run measures cancels
// it here.
class PaneFolderSizes
{
public:
    PaneFolderSizes(FolderSizeService *service, bool automatic);
    ~PaneFolderSizes();

    const QHash<QString, FolderSizeState> &sizes() const { return m_sizes; }
    void setSizes(QHash<QString, FolderSizeState> sizes) { m_sizes = std::move(sizes); }
    bool isCalculating() const { return m_isCalculating; }
    void setCalculating(bool calculating) { m_isCalculating = calculating; }
    // The shared service (null in tests without one, or once it is gone).
    FolderSizeService *service() const;

    // The choice: automatic everywhere, or remembered per tab.
    bool automatic() const { return m_automatic; }
    void setAutomatic(bool automatic) { m_automatic = automatic; }
    bool enabledFor(const QUuid &tab) const { return m_automatic || m_enabledTabs.contains(tab); }
    bool isRememberedFor(const QUuid &tab) const { return m_enabledTabs.contains(tab); }
    void remember(const QUuid &tab) { m_enabledTabs.insert(tab); }
    // True when the tab had sizes switched on.
    bool forget(const QUuid &tab) { return m_enabledTabs.remove(tab); }

    // The standardized paths of the folders among `items`, in listing order.
    static QStringList foldersOf(const QList<FileItem> &items);
    // The sizes with every folder of `folders` that has none marked as calculating.
    QHash<QString, FolderSizeState> withCalculating(const QStringList &folders) const;
    // The sizes without the ones still calculating.
    QHash<QString, FolderSizeState> withoutCalculating() const;
    // The sizes of the folders among `items` only.
    QHash<QString, FolderSizeState> retainedFor(const QList<FileItem> &items) const;
    // The sizes with the results of `run` written over them.
    QHash<QString, FolderSizeState> withResults(const FolderSizeRun &run) const;
    // The Size column's text for an entry.
    QString text(const FileItem &item) const;

    // A new current run for the folders of `tab` (the previous one must have
    // been cancelled).
    std::shared_ptr<FolderSizeRun> begin(const QUuid &tab, const QStringList &folders, bool forceRefresh);
    // Whether `run` is the current one and may write for `activeTab`.
    bool isCurrent(const FolderSizeRun &run, const QUuid &activeTab) const;
    // Marks the current run cancelled (if any) and forgets it.
    void cancel();
    // Forgets the current run, which has written its results.
    void end();

private:
    QHash<QString, FolderSizeState> m_sizes;
    bool m_isCalculating = false;
    QPointer<FolderSizeService> m_service;
    bool m_automatic = false;
    QSet<QUuid> m_enabledTabs;
    std::shared_ptr<FolderSizeRun> m_run; // the current run, if any
};
