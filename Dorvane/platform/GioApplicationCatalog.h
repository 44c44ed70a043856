#pragma once

#include "platform/ApplicationCatalog.h"

// ApplicationCatalog over GIO's GAppInfo (desktop entries, mimeapps.list).
// GIO reads the XDG folders once, on first use, and follows their changes.
class GioApplicationCatalog : public ApplicationCatalog
{
public:
    QString contentType(const QString &path) override;
    std::optional<ApplicationInfo> defaultApplication(const QString &contentType) override;
    QList<ApplicationInfo> applications(const QString &contentType) override;
    std::optional<ApplicationInfo> application(const QString &id) override;
    std::optional<QString> launch(const QString &applicationId, const QStringList &paths) override;
};
