#include "platform/MimeAppsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString MimeAppsFile::userFilePath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QStringLiteral("/mimeapps.list"));
}

MimeAppsFile::MimeAppsFile(const QString &path) : m_path(path) {}

QString MimeAppsFile::writeTarget(const QString &path)
{
    QString current = path;
    // A loop of links ends here as well; the write then fails on the link.
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return current;
        current = QDir::cleanPath(next);
    }
    return current;
}

MimeAppsStore::Contents MimeAppsFile::read() const
{
    QFile file(m_path);
    if (!QFileInfo::exists(m_path))
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    return {bytes, std::nullopt};
}

std::optional<QString> MimeAppsFile::write(const std::optional<QByteArray> &bytes)
{
    const QString target = writeTarget(m_path);
    // A linked file is emptied rather than removed: the link stays valid.
    if (!bytes && target != m_path)
        return write(QByteArray());
    if (!bytes) {
        QFile file(target);
        if (QFileInfo(target).exists() && !file.remove())
            return file.errorString();
        return std::nullopt;
    }

    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return QStringLiteral("the folder %1 could not be created").arg(folder);

    // Never written in place: without a temporary file next to it (a
    // read-only folder) the write fails and the file stays as it was.
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(*bytes) != bytes->size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
