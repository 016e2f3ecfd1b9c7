#pragma once

#include "Document/ZNDataExportTaskBase.h"

#include <QByteArray>

namespace zn {

inline constexpr int kZNJSONExportWriteFailedCode = 90001;

// Writes the project-data dictionary as pretty-printed JSON, replacing the file only once the
// new text is complete.
class ZNDataExportAsJSONTask : public ZNDataExportTaskBase {
public:
    using ZNDataExportTaskBase::ZNDataExportTaskBase;

    bool writeData(const QVariantMap& dictionary) override;

    // The JSON text of a project-data dictionary. Single-precision numbers (frame rates, sizes)
    // are written as their shortest text (23.976, not 23.97599983215332).
    static QByteArray jsonData(const QVariantMap& dictionary);
};

} // namespace zn
