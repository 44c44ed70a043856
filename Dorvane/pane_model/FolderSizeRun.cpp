/*
 * Measures a tab's folders for a pane. start() takes the cached sizes (unless refreshing) and
 * queues the rest in listing order. runNextBatch() then measures them two at a time, with each
 * callback keeping the run alive through a shared pointer. When a pair is answered, its states go
 * into results and the next pair starts; after the last pair, finished is called.
 */
#include "pane_model/FolderSizeRun.h"

#include "pane_model/FolderSizeService.h"

#include <QTimer>

FolderSizeRun::FolderSizeRun(const QUuid &tabID, QStringList folders, bool forceRefresh)
    : m_tabID(tabID)
    , m_folders(std::move(folders))
    , m_forceRefresh(forceRefresh)
{
}

void FolderSizeRun::start(FolderSizeService *service, QObject *context, Finished finished)
{
    if (m_cancelled)
        return;
    m_service = service;
    m_context = context;
    m_finished = std::move(finished);
    QHash<QString, qint64> cached;
    // A null service or a forced refresh leaves cached empty, so every folder is measured.
    if (!m_forceRefresh && m_service)
        cached = m_service->cachedSizes(m_folders);
    for (auto it = cached.cbegin(); it != cached.cend(); ++it)
        m_results.insert(it.key(), FolderSizeState::ready(it.value()));
    for (const QString &folder : std::as_const(m_folders)) {
        if (!cached.contains(folder))
            m_remaining.append(folder);
    }
    runNextBatch();
}

void FolderSizeRun::runNextBatch()
{
    if (m_cancelled)
        return;
    // When every folder was cached, this calls finished directly inside start().
    if (m_next >= m_remaining.size()) {
        m_finished(shared_from_this());
        return;
    }
    // Two measurements at a time; the next pair starts when both are done.
    m_batch = m_remaining.mid(m_next, 2);
    m_next += m_batch.size();
    m_batchResults.clear();
    m_batchAnswers = 0;
    const QStringList batch = m_batch;
    const std::shared_ptr<FolderSizeRun> run = shared_from_this();
    for (const QString &folder : batch) {
        auto done = [run, folder](std::optional<qint64> bytes) {
            run->m_batchResults.insert(folder, FolderSizeState::fromResult(bytes));
            // This counts answers, not keys, so a batch of ["a","a"] waits for both answers.
            if (++run->m_batchAnswers < run->m_batch.size())
                return;
            for (const QString &measured : std::as_const(run->m_batch))
                run->m_results.insert(measured, run->m_batchResults.value(measured, FolderSizeState::unavailable()));
            run->runNextBatch();
        };
        if (m_service)
            m_service->size(folder, m_forceRefresh, m_context, done);
        else
            QTimer::singleShot(0, m_context, [done] { done(std::nullopt); });
    }
}
