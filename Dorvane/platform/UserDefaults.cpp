#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <cmath>

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    const QSettings location(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillon"),
                             QStringLiteral("Quillon"));
    return std::make_shared<UserDefaults>(location.fileName());
}

UserDefaults::UserDefaults(const QString &iniFilePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults()
{
    m_settings->sync();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        // The C locale alone would take "1,500" for 1500: a grouped number
        // is text, not a stored number.
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        number = plain.toDouble(value.toString().trimmed(), &ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QString:
        return value.toString().toUtf8();
    default:
        return std::nullopt;
    }
}

void UserDefaults::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    Q_EMIT valueWritten(key);
}

void UserDefaults::setDouble(const QString &key, double value)
{
    // The shortest text that reads back as the same double.
    m_settings->setValue(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
    Q_EMIT valueWritten(key);
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    m_settings->setValue(key, value);
    Q_EMIT valueWritten(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_UserDefaults.cpp"
