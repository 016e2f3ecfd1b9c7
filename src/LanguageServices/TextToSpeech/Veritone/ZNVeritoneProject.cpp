/*
 * Describes a voice project of the service and keeps a document's voice settings in a JSON file in
 * its recording folder. The versions of load and save that take a document first work out the path
 * and then hand over to those that take a path. Loading gives an empty object when there is
 * nothing usable, while saving reports failure through its error argument. The clip names built
 * here are what the clip code later splits and compares to find a line again.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneProject.h"

#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "Document/Document.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/TextToSpeech/ZNTTSLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QObject>
#include <QSaveFile>

namespace zn {

ZNVeritoneProject ZNVeritoneProject::notSelectedPlaceholder()
{
    // The name is translated and may vary, so isValid goes by the fixed uid "N/A".
    return {QObject::tr("No Veritone Voice project selected"), QStringLiteral("N/A"), false};
}

std::optional<ZNVeritoneProject> ZNVeritoneProject::veritoneProjectFrom(const QJsonObject& object)
{
    const QString name = object.value(QLatin1String("name")).toString();
    const QString uid = object.value(QLatin1String("id")).toString();
    // toString gives an empty string for a missing key and also for a value that is no string, so
    // an entry whose id is a number is refused as well.
    if (name.isEmpty() || uid.isEmpty())
        return std::nullopt;
    // A missing "privacy", or any value but exactly "private", makes the project count as not
    // private.
    return ZNVeritoneProject{name, uid, object.value(QLatin1String("privacy")).toString() == QLatin1String("private")};
}

std::optional<QString> ZNVeritoneProject::veritonConfigurationFilePathFor(const Document& document,
                                                                          const UserDefaults& defaults)
{
    const std::optional<QString> root = ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(
        ZNRecordingFolderOwner{document.projectNameForPrint(), document.projectFilePath(), document.untitledKey()},
        defaults);
    // Without a recording folder there is no place for the file: loading then gives an empty
    // object and saving fails.
    if (!root)
        return std::nullopt;
    return QDir(*root).filePath(QStringLiteral("veritone_conf.json"));
}

QJsonObject ZNVeritoneProject::loadVeritoneConfigurationFileFor(const Document& document, const UserDefaults& defaults)
{
    const std::optional<QString> path = veritonConfigurationFilePathFor(document, defaults);
    return path ? loadVeritoneConfigurationFile(*path) : QJsonObject();
}

QJsonObject ZNVeritoneProject::loadVeritoneConfigurationFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that does not parse gives a null document, and its object() is empty, as it is for a
    // top-level array. Callers cannot tell these cases from a missing file.
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(const QJsonObject& configuration,
                                                                 const Document& document, const UserDefaults& defaults,
                                                                 ZNError* error)
{
    const std::optional<QString> path = veritonConfigurationFilePathFor(document, defaults);
    if (!path)
        return fail(error, ZNError(QStringLiteral("com.zarnel"), kZNVeritoneConfigurationSaveErrorCode,
                                   QObject::tr("Failed to save Veritone Voice Project file")));
    return saveLanguageCharacterVoiceConfigurations(configuration, *path, error);
}

bool ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(const QJsonObject& configuration, const QString& path,
                                                                 ZNError* error)
{
    const ZNError failed(QStringLiteral("com.zarnel"), kZNVeritoneConfigurationSaveErrorCode,
                         QObject::tr("Failed to save Veritone Voice Project file"));
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath creates missing parent folders too and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        qCWarning(lcLanguageServices).noquote() << "Failed to create dir at" << folder;
        return fail(error, failed);
    }
    // QSaveFile writes to a temporary file, and only commit puts it in place of the old one. The
    // || chain stops at the first step that fails, so commit is not reached after a failed open or
    // write, and the temporary file is discarded.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(configuration).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        qCWarning(lcLanguageServices).noquote() << "Failed to save file to" << path << file.errorString();
        return fail(error, failed);
    }
    return true;
}

QString ZNVeritoneProject::clipNameOf(const ZNTTSLine& line)
{
    // The three-argument arg fills the places in one pass, so a "%1" within the script text stays
    // as it is. Filmed line "U1", language "en_US" and text "Hello" give "U1:en_US:Hello". The
    // text comes last so that its own colons cannot shift the two parts that veritoneClipFrom
    // reads.
    return QStringLiteral("%1:%2:%3").arg(line.filmedLineUUID, line.languageCode, line.scriptText);
}

} // namespace zn
