#pragma once

#include "Platform/Expected.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

namespace zn {

class ZNProject;

inline const QString kZNFilterAll = QStringLiteral("_all");

// One column of the configurable report: its title, the key path its values are read by, the
// language of a lines column (by code, so the column works with any copy of the project) and,
// for the character and scene columns, the entries ({"name", "uuid"} or "_all") that restrict
// the report's lines. No filter list at all means no restriction.
struct ZNScriptDataColumn {
    QString name;
    QString extractingDataKeyPath;
    QString languageCode;
    std::optional<QVariantList> filters;

    bool isForAll() const { return !filters || filters->contains(QVariant(kZNFilterAll)); }
    qsizetype numberOfActiveFilters() const { return filters ? filters->size() : 0; }
    bool isLineColumn() const { return name.toLower().startsWith(u"lines"); }
    QStringList filterUUIDs() const;
    friend bool operator==(const ZNScriptDataColumn&, const ZNScriptDataColumn&) = default;
};

// One chosen sort key: its title, the key path the rows are sorted by, and its direction
// (ascending when absent). "-" names no sort.
struct ZNReportSortKey {
    QString name;
    QString keypath;
    std::optional<bool> ascending;
    friend bool operator==(const ZNReportSortKey&, const ZNReportSortKey&) = default;
};

// A configurable report preset. Absent texts count as empty where they are written.
struct ZNAdvancedReportBuildSetting {
    QString name = QStringLiteral("New Preset");
    std::vector<ZNScriptDataColumn> scriptDataColumns;
    bool useDefaultSortDescriptors = true;
    std::vector<ZNReportSortKey> sortDescriptorKeys;
    bool includeHeader = true;
    bool includeStatsInHeader = true;
    std::optional<QString> headerTitle;
    std::optional<QString> headerSubTitle;
    std::optional<QString> headerExtraInformationString = QString();
    bool headerContainsImage = false;
    QImage headerImage;
    bool embedImage = false;
    std::optional<QString> csvDelimiter = QStringLiteral(",");
    bool includeFooter = true;
    std::optional<QString> footerLeft;
    std::optional<QString> footerCentre;
    std::optional<QString> footerRight;
    bool exportAsTXT = true;
    bool exportAsCSV = true;
    bool exportAsHTML = true;
    // Not archived: a preset of the application's own, and the file it was read from.
    bool predefinedDefault = false;
    QString path;

    // A new preset: the fields above with the default logo.
    static ZNAdvancedReportBuildSetting newPreset();
    // The logo of a new preset, fitted into 256 by 256.
    static QImage defaultHeaderImage();
    static QImage fittedHeaderImage(const QImage& image);
    // The application's own presets.
    static QString predefinedPresetFolder();

    // Every field but the name, the predefined flag and the path.
    void copyPropertiesFrom(const ZNAdvancedReportBuildSetting& other);
    // The chosen keys without "-", in order.
    std::vector<SortDescriptor> sortDescriptors() const;
    // No column restricts the report's characters or scenes.
    bool canExport() const;
    QString displayName() const { return predefinedDefault ? QStringLiteral("* %1").arg(name) : name; }
    // The character and scene columns' filters become every character and scene of the project.
    void updateScriptDataColumnsWithProject(ZNProject* project);

    // The preset file: a keyed archive of class "ZNAdvancedReportBuildSetting".
    QByteArray archivedData() const;
    static Expected<ZNAdvancedReportBuildSetting> fromArchivedData(const QByteArray& data);
};

// The rows of the configurable report. Its columns and sort order are set before each export;
// rows are read on the writer's worker.
class ZNScriptDataMining {
public:
    virtual ~ZNScriptDataMining() = default;
    virtual void setColumns(const std::vector<ZNScriptDataColumn>& columns) = 0;
    virtual const std::vector<ZNScriptDataColumn>& columns() const = 0;
    virtual void setSortDescriptors(const std::vector<SortDescriptor>& sorts) = 0;
    // One row per filmed line of the context, one text per column in column order.
    virtual std::vector<QStringList> extractedScriptDataInArrayWithContext(ObjectContext* context) = 0;
};

} // namespace zn
