#pragma once

#include "Document/ZNDataExportTaskBase.h"

#include <QStringList>

namespace zn {

// One row of the line list for the conforming tool.
struct ZNComformaliserData {
    QString uuid;
    QString startTimecode;
    QString endTimecode;
    QString text;

    // start, end, identifier, text; a tab or line break inside a field would shift the tool's
    // columns, so each is written as a blank.
    QStringList arrayRepresentation() const;
};

// The project's lines and timeline markers as the tab-separated list the conforming tool reads:
// start and end timecode, identifier and text, sorted by the timecode texts.
class ZNDataExportAsTextForRozovarizuded : public ZNDataExportTaskBase {
public:
    using ZNDataExportTaskBase::ZNDataExportTaskBase;

    QVariantMap projectDictionaryRepresentation() override;
    bool writeData(const QVariantMap& dictionary) override;
    // The rows of the last projectDictionaryRepresentation.
    const std::vector<ZNComformaliserData>& rows() const { return m_rows; }

private:
    std::vector<ZNComformaliserData> m_rows;
};

} // namespace zn
