/*
 * A scripted ApplicationCatalog for tests. Content types come from the file suffix through
 * `types`, and defaults and application lists come from `defaults` and `byType`. Each query bumps
 * a counter so tests can check how often they were asked, and launches are recorded rather than
 * run.
 */
#pragma once

#include "platform/ApplicationCatalog.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>

// Applications by content type, types by extension; every question counted.
// contentType() may run on a worker thread: it only reads `types`, and a test
// can hold it up with beforeContentType.
class FakeApplicationCatalog : public ApplicationCatalog
{
public:
    static ApplicationInfo app(const QString &id, const QString &name) { return {id, name, {}, {}}; }

    QString contentType(const QString &path) override
    {
        // Atomic because contentType may run on several threads at once; the thread set has its
        // own mutex.
        ++contentTypeQueries;
        {
            const QMutexLocker locker(&threadsMutex);
            contentTypeThreads.insert(QThread::currentThread());
        }
        if (beforeContentType)
            beforeContentType(path);
        // Only the last suffix counts, so "a.tar.gz" looks up "gz"; an unknown or missing suffix
        // gives application/octet-stream.
        return types.value(QFileInfo(path).suffix(), QStringLiteral("application/octet-stream"));
    }
    std::optional<ApplicationInfo> defaultApplication(const QString &contentType) override
    {
        ++defaultQueries;
        if (!defaults.contains(contentType))
            return std::nullopt;
        // The default is stored as an id and resolved through application(), so an id absent from
        // byType yields nullopt even though the type has a default.
        return application(defaults.value(contentType));
    }
    QList<ApplicationInfo> applications(const QString &contentType) override
    {
        ++listQueries;
        return byType.value(contentType);
    }
    std::optional<ApplicationInfo> application(const QString &id) override
    {
        // Returns the first match; for an id listed under several types, whichever list the hash
        // visits first wins.
        for (const QList<ApplicationInfo> &list : std::as_const(byType)) {
            for (const ApplicationInfo &info : list) {
                if (info.id == id)
                    return info;
            }
        }
        return std::nullopt;
    }
    std::optional<QString> launch(const QString &applicationId, const QStringList &paths) override
    {
        launches.append({applicationId, paths});
        return std::nullopt;
    }

    QHash<QString, QString> types;
    QHash<QString, QString> defaults;
    QHash<QString, QList<ApplicationInfo>> byType;
    QList<std::pair<QString, QStringList>> launches;
    std::atomic<int> contentTypeQueries = 0;
    std::function<void(const QString &)> beforeContentType;
    QMutex threadsMutex;
    QSet<QThread *> contentTypeThreads;
    int defaultQueries = 0;
    int listQueries = 0;
};
