/*
 * Keeps a map of settings in memory and mirrors it to a JSON file in a folder named after the
 * project. Load and save both work out the path afresh from the print name callback, so after a
 * rename the next save goes to the new folder with the values still in memory. Load before the
 * first set, since each set writes the whole map and would drop keys that exist only in the file.
 */
#include "Document/ZNProjectConfiguration.h"

#include "Common/Files/NNFileUtils.h"
#include "Document/DocumentLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace zn {

namespace {
const QString kFileName = QStringLiteral("configurations.json");
const QString kFolderName = QStringLiteral("Configurations");
} // namespace

ZNProjectConfiguration::ZNProjectConfiguration(std::function<QString()> printName) : m_printName(std::move(printName))
{
}

// "My Film/2" gives "My_Film_2", ".." gives "_.." and an empty name gives "_". Names that differ
// only in blanks and slashes share one folder.
QString ZNProjectConfiguration::folderNameForProject(const QString& printName)
{
    QString name = printName;
    for (QChar& c : name)
        if (c == u' ' || c == u'/' || c == u'\\')
            c = u'_';
    // A file named "...znproj" has the print name ".."; it must not climb out of the folder.
    if (name.isEmpty() || name.count(u'.') == name.size())
        name.prepend(u'_');
    return name;
}

QString ZNProjectConfiguration::configurationRootPath() const
{
    const Expected<QString> app =
        NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
    if (!app) {
        qCWarning(lcDocument) << app.error().message;
        return {};
    }
    const QString project = folderNameForProject(m_printName ? m_printName() : QString());
    return QDir(QDir(*app).filePath(project)).filePath(kFolderName);
}

std::optional<QString> ZNProjectConfiguration::configurationFilePath() const
{
    const QString root = configurationRootPath();
    // The empty root is tested first, because an empty path would stand for the current directory
    // in QDir. Loading passes here too, so it creates the folder even when there is no file yet.
    if (root.isEmpty() || !QDir().mkpath(root) || !QFileInfo(root).isDir()) {
        qCWarning(lcDocument) << "Cannot create the configuration folder" << root;
        return std::nullopt;
    }
    return QDir(root).filePath(kFileName);
}

void ZNProjectConfiguration::loadProjectConfigurations()
{
    // Emptied before anything can fail, so each early return leaves no values of an earlier load
    // behind.
    m_values.clear();
    const std::optional<QString> path = configurationFilePath();
    if (!path || !QFileInfo::exists(*path))
        return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDocument) << "Cannot read" << *path << ":" << file.errorString();
        return;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
    // Catches text that does not parse as well as valid JSON whose root is an array.
    if (!json.isObject()) {
        qCWarning(lcDocument) << "Ignoring" << *path << ":" << error.errorString();
        return;
    }
    m_values = json.object().toVariantMap();
    qCDebug(lcDocument) << "********** Loaded" << *path;
}

void ZNProjectConfiguration::saveProjectConfigurations() const
{
    const std::optional<QString> path = configurationFilePath();
    if (!path)
        return;
    QSaveFile file(*path);
    // The chain stops at the first failure, so commit() replaces the old file only after the open
    // and the write succeeded.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(QJsonDocument::Indented)) < 0 ||
        !file.commit())
        qCWarning(lcDocument) << "Failed to write configurations.json to" << *path << ":" << file.errorString();
}

void ZNProjectConfiguration::setProjectConfiguration(const QVariant& value, const QString& key)
{
    // A missing key reads as an invalid value, so storing what was read for it leaves the key
    // absent.
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
    saveProjectConfigurations();
}

} // namespace zn
