#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

// One column of the configurable report: its title and the key path its values are read by.
struct ZNScriptDataColumn {
    QString name;
    QString extractingDataKeyPath;
    QString languageCode;
};

// A configurable report preset: the fields its writers read. Absent texts count as empty.
struct ZNAdvancedReportBuildSetting {
    QString name = QStringLiteral("New Preset");
    std::vector<ZNScriptDataColumn> scriptDataColumns;
    std::vector<SortDescriptor> sortDescriptors;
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
};

// The rows of the configurable report: the data miner of the report builder. Its columns and
// sort order are set before each export; rows are read on the writer's worker.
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
