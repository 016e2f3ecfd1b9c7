#pragma once

#include <QString>

#include <optional>

namespace zn {

class UserDefaults;

// What the recording folder of a project depends on.
struct ZNRecordingFolderOwner {
    QString projectNameForPrint; // "Untitled ZN2 Project" for an unsaved project
    QString filePath; // the project file; empty while it was never saved
    // Gives an unsaved project a folder of its own: untitled projects share their print name.
    QString untitledKey;
};

// The recording folder of a project and the base name of a line's takes.
class ZNDialogueRecordingFilenameResolver {
public:
    static constexpr int kApplicationSupportFolder = 1001;
    static constexpr int kBesideTheProject = 1002;
    static constexpr int kUnderCustomRoot = 1003;

    // The folder by zn_local_rec_working_dir_type, made with its parents; none when there is none
    // (1002 for an unsaved project) or it cannot be made. No owner: the root of the choice.
    static std::optional<QString> recordingFileRootPathForDocument(const std::optional<ZNRecordingFolderOwner>& owner,
                                                                   const UserDefaults& defaults);
    // The folder without making it.
    static std::optional<QString> recordingFolderPath(const std::optional<ZNRecordingFolderOwner>& owner,
                                                      const UserDefaults& defaults);

    // A path with "~" or "~/" at its start taken from the home folder.
    static QString expandedTilde(const QString& path);
    // The time stamp of take names, local time: "yyyy-MM-dd_HH-mm-ss".
    static QString takeStampFormat() { return QStringLiteral("yyyy-MM-dd_HH-mm-ss"); }

    // "<filmed line uuid>_<language code with "_" as "-">.<extension>"
    static QString recommendedWorkingFilename(const QString& filmedLineUUID, const QString& languageCode,
                                              const QString& extension);
};

} // namespace zn
