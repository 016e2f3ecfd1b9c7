#pragma once

#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include <QSet>

namespace zn {

class ZNProject;

// An alert the builder window shows for a refused list operation.
struct ZNPresetAlert {
    QString title;
    QString message;
};

// The report builder's preset list: the application's presets first, then the user's, read
// from their folders when the window opens and the user's written back when it closes. Main
// thread.
class ZNAdvancedReportPresetList {
public:
    static constexpr const char* kExtension = "znpreset";

    std::vector<ZNAdvancedReportBuildSetting> settings;

    // "preset_%08lu.znpreset" with the preset's position in the whole list.
    static QString userPresetFileName(std::size_t index);
    // The folder's preset files in file-browser order, each refreshed with the project; files
    // that cannot be read or decoded are left out.
    static std::vector<ZNAdvancedReportBuildSetting> presetsUnder(const QString& folder, bool predefined,
                                                                  ZNProject* project);
    static Expected<ZNAdvancedReportBuildSetting> presetWithContentsOfFile(const QString& path, ZNProject* project);

    // userFolder empty: it could not be made; only the application's presets are listed.
    void loadPresets(const QString& predefinedFolder, const QString& userFolder, ZNProject* project);
    // Each user preset is written to a new file atomically first; only then are the earlier
    // files removed that were read from the folder and not written again. Files that failed to
    // load, and the earlier file of a preset whose new one could not be written, stay.
    void saveCustomPresets(const QString& userFolder);

    // A new user preset named name with the settings of the selected one (when there is one),
    // appended to the list; answers its index.
    std::size_t addNewPreset(const QString& name, std::optional<std::size_t> selected);
    // An alert when the preset may not be deleted (the last one, a predefined one).
    std::optional<ZNPresetAlert> alertForRemoving(std::size_t index) const;
    void removePreset(std::size_t index);
    // Reads a predefined preset's file again; an alert when that is not possible.
    std::optional<ZNPresetAlert> revertPreset(std::size_t index, ZNProject* project);

private:
    QSet<QString> m_loadedUserFiles;
};

} // namespace zn
