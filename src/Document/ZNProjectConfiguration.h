#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zn {

// The small per-project configuration kept outside the project file: "configurations.json" in
// "<application support>/<bundle name>/<project print name, blanks as _>/Configurations".
// Main thread.
class ZNProjectConfiguration {
public:
    // printName answers the document's print name (it changes when the document is saved
    // under another name).
    explicit ZNProjectConfiguration(std::function<QString()> printName);

    // The folder name of a project: blanks (and slashes) as "_", never "." or "..".
    static QString folderNameForProject(const QString& printName);

    QString configurationRootPath() const;
    // The file, its folder created; none when the folder cannot be made.
    std::optional<QString> configurationFilePath() const;

    // An unreadable or malformed file gives an empty configuration.
    void loadProjectConfigurations();
    // Written whole into a temporary file that replaces the old one, so a failed write keeps it.
    void saveProjectConfigurations() const;

    QVariant projectConfigurationForKey(const QString& key) const { return m_values.value(key); }
    // An invalid value removes the key; the file is written at once.
    void setProjectConfiguration(const QVariant& value, const QString& key);
    const QVariantMap& projectConfigurations() const { return m_values; }

private:
    std::function<QString()> m_printName;
    QVariantMap m_values;
};

} // namespace zn
