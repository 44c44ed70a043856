#include "pane_model/PanePath.h"

#include <QDir>

namespace PanePath {

QString standardized(const QString &path)
{
    QString text = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    text = QDir::cleanPath(text);
    // cleanPath keeps ".." segments it cannot resolve ("/.." stays "/.."); at
    // the root they name the root itself.
    while (text == QLatin1String("/..") || text.startsWith(QLatin1String("/../")))
        text = text.size() == 3 ? QStringLiteral("/") : text.mid(3);
    return text;
}

QString parentOf(const QString &path)
{
    const QString clean = standardized(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

QString lastComponent(const QString &path)
{
    const QString clean = standardized(path);
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace PanePath
