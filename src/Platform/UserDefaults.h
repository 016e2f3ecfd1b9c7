#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

namespace zn {

// The user's preferences: values written by the user over a registration domain of factory
// values. Writes are kept in a settings file under the XDG config folder; the registration
// domain lives in memory only. Reads are safe from any thread; changes are announced on the
// thread that makes them.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The application's defaults. In test mode (ZN_TEST_MODE set) they live in a temporary file.
    static UserDefaults& standard();

    // Defaults kept in the given file (tests, tools).
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registrationDomain() const;

    // The user's value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool hasUserValue(const QString& key) const;
    QVariantMap userValues() const;

    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QStringList stringListForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setObject(key, value); }
    void setInteger(const QString& key, qint64 value) { setObject(key, value); }
    void setDouble(const QString& key, double value) { setObject(key, value); }
    void setString(const QString& key, const QString& value) { setObject(key, value); }
    void removeObject(const QString& key);

    QString filePath() const;
    void sync();

signals:
    // Emitted for every key whose value may have changed (user value set or removed, or a
    // registration that changes what the key reads).
    void valueChanged(const QString& key);

private:
    mutable std::mutex m_mutex; // guards m_registered, m_values and m_settings
    QVariantMap m_registered;
    QVariantMap m_values;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace zn
