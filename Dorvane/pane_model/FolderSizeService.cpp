#include "pane_model/FolderSizeService.h"

#include <QDir>

struct FolderSizeService::Link {
};

FolderSizeService::FolderSizeService(double cacheLifetimeSeconds, QObject *parent)
    : QObject(parent)
    , m_cacheLifetime(cacheLifetimeSeconds)
    , m_clock([] { return std::chrono::steady_clock::now(); })
    , m_link(std::make_shared<Link>())
{
}

FolderSizeService::~FolderSizeService() = default;

QHash<QString, qint64> FolderSizeService::cachedSizes(const QStringList &)
{
    return {};
}

void FolderSizeService::size(const QString &, bool, QObject *context, SizeCallback done)
{
    deliver(context ? context : this, std::move(done), std::nullopt);
}

QFuture<std::optional<qint64>> FolderSizeService::sizeFuture(const QString &, bool)
{
    return QtFuture::makeReadyFuture(std::optional<qint64>());
}

std::optional<FolderSizeState> FolderSizeService::state(const QString &) const
{
    return std::nullopt;
}

bool FolderSizeService::isMeasuring(const QString &) const
{
    return false;
}

QString FolderSizeService::standardizedPath(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

std::optional<qint64> FolderSizeService::calculateSize(const QString &)
{
    return std::nullopt;
}

void FolderSizeService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void FolderSizeService::setWalker(Walker walker)
{
    m_walker = std::move(walker);
}

void FolderSizeService::purgeExpiredEntries() {}
void FolderSizeService::startMeasurement(const QString &) {}
void FolderSizeService::finishMeasurement(const QString &, std::optional<qint64>) {}

void FolderSizeService::deliver(QObject *context, SizeCallback done, std::optional<qint64> bytes)
{
    QMetaObject::invokeMethod(context, [done = std::move(done), bytes] { done(bytes); }, Qt::QueuedConnection);
}
