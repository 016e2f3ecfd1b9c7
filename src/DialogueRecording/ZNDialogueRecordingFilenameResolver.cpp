/*
 * Works out where takes are stored and what they are called. The folder type in the preferences
 * picks one of three layouts, and recordingFolderPath builds the path without touching the disk;
 * recordingFileRootPathForDocument then creates that folder and returns it only if it really is
 * one. No value means that there is no place to record to.
 */
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"

#include "Common/Files/NNFileUtils.h"
#include "DialogueRecording/RecordingLog.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace zn {

namespace {

// A project name as a folder name: spaces as "_", and nothing that leaves the folder.
QString folderNameOf(QString name)
{
    // "My Film/2" becomes "My_Film_2", a single path component.
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // These two names would mean the root itself or its parent.
    if (name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("_");
    return name;
}

// The folder named after the project under the roots of 1001 and 1003.
QString projectFolderNameOf(const ZNRecordingFolderOwner& owner)
{
    // An unsaved project gets its key added, so that projects with the same name stay apart: "My
    // Film" with key "A1" gives "My_Film-A1". A saved one is just "My_Film".
    QString name = folderNameOf(owner.projectNameForPrint);
    if (owner.filePath.isEmpty() && !owner.untitledKey.isEmpty())
        name += QLatin1Char('-') + folderNameOf(owner.untitledKey);
    return name;
}

} // namespace

std::optional<QString>
ZNDialogueRecordingFilenameResolver::recordingFolderPath(const std::optional<ZNRecordingFolderOwner>& owner,
                                                         const UserDefaults& defaults)
{
    switch (defaults.integerForKey(QStringLiteral("zn_local_rec_working_dir_type"))) {
    case kBesideTheProject:
        // An unsaved project has no folder to be beside.
        if (!owner || owner->filePath.isEmpty())
            return std::nullopt;
        return QFileInfo(owner->filePath).absoluteDir().filePath(QStringLiteral("Recordings"));
    case kUnderCustomRoot: {
        QString root = expandedTilde(defaults.stringForKey(QStringLiteral("zn_local_rec_working_dir_root")));
        if (root.isEmpty())
            return std::nullopt;
        // With the root "~/Takes", "My Film" goes to Takes/My_Film in the home folder, without a
        // "Recordings" level. Without an owner the root itself is returned.
        return owner ? QDir(root).filePath(projectFolderNameOf(*owner)) : root;
    }
    // Any other stored number ends here as well.
    default: {
        const Expected<QString> support =
            NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
        if (!support) {
            qCWarning(lcRecording) << "Couldn't access application support dir" << support.error().message;
            return std::nullopt;
        }
        if (!owner)
            return *support;
        return QDir(*support).filePath(projectFolderNameOf(*owner) + QStringLiteral("/Recordings"));
    }
    }
}

std::optional<QString> ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(
    const std::optional<ZNRecordingFolderOwner>& owner, const UserDefaults& defaults)
{
    const std::optional<QString> path = recordingFolderPath(owner, defaults);
    if (!path)
        return std::nullopt;
    // A failure is only logged, as the check below decides: a plain file standing at that path,
    // for instance, gives no value.
    if (!QDir().mkpath(*path))
        qCWarning(lcRecording) << "Failed to create dir at" << *path;
    if (!QFileInfo(*path).isDir()) {
        qCWarning(lcRecording) << "Directory at" << *path << "doesn't exist yet.";
        return std::nullopt;
    }
    return path;
}

QString ZNDialogueRecordingFilenameResolver::expandedTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) keeps the slash, so "~/Takes" becomes the home path plus "/Takes". A form such as
    // "~other/Takes" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString ZNDialogueRecordingFilenameResolver::recommendedWorkingFilename(const QString& filmedLineUUID,
                                                                        const QString& languageCode,
                                                                        const QString& extension)
{
    QString language = languageCode;
    // Leaves the underscore as the mark between the line's id and the language: "L1", "pt_BR" and
    // "wav" give "L1_pt-BR.wav".
    language.replace(QLatin1Char('_'), QLatin1Char('-'));
    return QStringLiteral("%1_%2.%3").arg(filmedLineUUID, language, extension);
}

} // namespace zn
