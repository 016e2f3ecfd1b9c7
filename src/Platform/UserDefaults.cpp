/*
 * Keeps settings in an INI file, with a copy in memory that answers the reads. A user value hides
 * the registered default of the same key, and registered defaults are held in memory alone. Writes
 * change m_values and m_settings together under m_mutex, then emit valueChanged once the lock is
 * released. The typed getters go through objectForKey and convert what it returns.
 */
#include "Platform/UserDefaults.h"

#include "Platform/AppPaths.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace zn {

namespace {

QString standardFilePath()
{
    if (qEnvironmentVariableIsSet("ZN_TEST_MODE")) {
        // The test main's folder when it gives one: it removes it itself.
        if (const QString given = qEnvironmentVariable("ZN_TEST_DEFAULTS_DIR"); !given.isEmpty())
            return QDir(given).filePath(QStringLiteral("defaults.conf"));
        // Static, so that the folder outlives this call. It is made before the object in
        // standard() and so removed after it, when QSettings has written its last changes.
        static QTemporaryDir dir;
        return dir.filePath(QStringLiteral("defaults.conf"));
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/oltodigital/Zarnel.conf");
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // The copy is filled from the file only here; later reads do not go back to the file.
    for (const QString& key : m_settings->allKeys())
        m_values.insert(key, m_settings->value(key));
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            m_registered.insert(it.key(), it.value());
    }
    // Sent without the lock, so a directly connected slot does not hold up other threads. A key is
    // announced even when a user value hides its new default.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        emit valueChanged(it.key());
}

QVariantMap UserDefaults::registrationDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_registered;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    // A key found in neither map gives an invalid QVariant, which the typed getters turn into
    // false, 0 or something empty.
    return m_registered.value(key);
}

bool UserDefaults::hasUserValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QVariantMap UserDefaults::userValues() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // A bool read back from an INI file arrives as text. Other text counts by its number: "2" is
    // true, while "0" and "no" are false, since toLongLong gives 0 for what it cannot read.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == u"true" || s == u"yes" || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Cut toward zero, where QVariant::toLongLong would round: 2.7 gives 2.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return static_cast<qint64>(v.toDouble());
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    // Text such as "2.7" fails as a whole number; read as a double it gives 2 as well, and
    // unreadable text gives 0.
    return static_cast<qint64>(v.toDouble());
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return objectForKey(key).toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (!v.isValid() || v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList)
        return {};
    return v.toString();
}

QStringList UserDefaults::stringListForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // The settings file writes a one-element list as a plain string.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    return v.toStringList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    return objectForKey(key).toMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Text is not passed off as bytes. QSettings marks byte arrays in the file, so their type
    // survives a restart.
    if (v.typeId() != QMetaType::QByteArray)
        return {};
    return v.toByteArray();
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    // An invalid value means removal, after which the registered default shows again.
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
        // Under the same lock as the copy, so that two threads setting one key cannot leave memory
        // and file with different values.
        m_settings->setValue(key, value);
    }
    emit valueChanged(key);
}

void UserDefaults::removeObject(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        // Without a user value there is nothing to undo, so no signal goes out, even if a default
        // is registered.
        if (!m_values.remove(key))
            return;
        m_settings->remove(key);
    }
    emit valueChanged(key);
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    // Writes pending changes now; otherwise QSettings does so from the event loop or on
    // destruction.
    m_settings->sync();
}

} // namespace zn
