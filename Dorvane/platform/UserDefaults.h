#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The store of the few values the application keeps between runs, over
// QSettings in INI form. The application uses the standard per-user file
// (~/.config/Quillon/Quillon.ini); tests give a file of their own.
//
// INI keeps no types: a number or a Boolean comes back as text. So each
// reader accepts a value of its own type as Qt hands it over, or text that
// reads completely as that type; anything else (other text, a list, a value
// that is not finite, a serialised value cut short) counts as absent, and the
// stored value is left as it is. Structured values are JSON bytes.
//
// Every write goes to the in-memory settings at once (later reads see it)
// and reaches the file with QSettings' own deferred sync, at the latest when
// the store is destroyed or sync() is called.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The standard per-user store of the application.
    static std::shared_ptr<UserDefaults> standard();

    // A store in the given INI file (created when first written).
    explicit UserDefaults(const QString &iniFilePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    bool contains(const QString &key) const;

    // "true"/"false" (any letter case) or a Boolean value.
    std::optional<bool> boolValue(const QString &key) const;
    // A finite number, or text that reads completely as one ("1.26", " 2e0 ").
    std::optional<double> doubleValue(const QString &key) const;
    // Bytes as stored by setData (text is taken as its UTF-8 bytes).
    std::optional<QByteArray> dataValue(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setDouble(const QString &key, double value);
    void setData(const QString &key, const QByteArray &value);
    // Takes the key out of the file (nothing is left under it, not even an
    // empty value).
    void remove(const QString &key);

    // Writes pending changes to the file now.
    void sync();

    QString fileName() const;

Q_SIGNALS:
    // A value was written under `key` (also when it equals the old one), or
    // the key was removed.
    void valueWritten(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
    QSet<QString> m_writtenKeys; // written in this run: their values are our own
};
