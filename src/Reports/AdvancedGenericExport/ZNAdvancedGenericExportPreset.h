#pragma once

#include "Platform/Expected.h"
#include "Reports/AdvancedGenericExport/ZNFilmedLineColumnType.h"

#include <QDateTime>
#include <QStringList>

namespace zn {

// The options of a column-picked export, as a preset file or the last used options keep them.
struct ZNAdvancedGenericExportOptions {
    QString name;
    std::vector<ZNFilmedLineColumnType> order; // every column, shown or not, with its width
    std::vector<ZNFilmedLineColumnType> selected; // the shown columns
    QStringList allLanguages;
    QStringList usedLanguages; // of the shown language columns
    QStringList filteredLanguages;
    QStringList filteredCharacters;
    QStringList allCharacters;

    // A keyed archive of a dictionary of eight keys; kinds as "ZNFilmedLineColumnType".
    QByteArray archivedData() const;
    static Expected<ZNAdvancedGenericExportOptions> fromArchivedData(const QByteArray& data);
};

// One entry of the preset pop-up.
struct ZNAdvancedGenericExportPresetItem {
    QString name;
    std::optional<ZNAdvancedGenericExportOptions> preset;
    bool fromUserDefaults = false;
    QString filepath;
    bool canEdit = false;
    bool selectAll = false;
};

namespace ZNAdvancedGenericExportPresets {

inline constexpr const char* kExtension = "znexportpreset";
inline const QString kLastUsedKey = QStringLiteral("zn_advanced_export_last_used_preset");

// "- All", "- Last used", then the folder's presets by path; unreadable files are left out.
std::vector<ZNAdvancedGenericExportPresetItem> loadPresets(const QString& folder);
// A file name of the moment, "yyyy-MM-dd_HH-mm-ss.znexportpreset", with "_2", "_3"… added while
// a preset of that name exists, so two saved in one second both stay (in the order saved).
QString freePresetPath(const QString& folder, const QDateTime& now);

} // namespace ZNAdvancedGenericExportPresets

} // namespace zn
