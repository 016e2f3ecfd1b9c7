#pragma once

#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

namespace zn {

class ZNFilmedLine;
class ZNProject;

// Turns the configurable report's columns into rows of text, one row per filmed line kept by
// the character and scene columns' filters, sorted by the sort descriptors. Key paths come from
// preset files, so only those of the catalogue (and of older presets) are read; any other gives
// the empty text. Runs on the queue of the context it is handed.
class ZNScriptDataMiner : public ZNScriptDataMining {
public:
    void setColumns(const std::vector<ZNScriptDataColumn>& columns) override { m_columns = columns; }
    const std::vector<ZNScriptDataColumn>& columns() const override { return m_columns; }
    void setSortDescriptors(const std::vector<SortDescriptor>& sorts) override { m_sortDescriptors = sorts; }
    const std::vector<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }

    const ZNScriptDataColumn* columnWithExtractingKeyPath(const QString& keyPath) const;
    const ZNScriptDataColumn* columnWithExtractingKeyPathAsPrefix(const QString& prefix) const;

    std::vector<QStringList> extractedScriptDataInArrayWithContext(ObjectContext* context) override;
    std::vector<QStringList> extractedScriptDataInArrayWithProject(ZNProject* project);

    // The value a key path reads on a line: a text, a number, or nothing for an unknown path.
    static QVariant valueForKeyPath(const ZNFilmedLine& line, const QString& keyPath, bool keepMarkup);

private:
    std::vector<ZNScriptDataColumn> m_columns;
    std::vector<SortDescriptor> m_sortDescriptors;
};

} // namespace zn
