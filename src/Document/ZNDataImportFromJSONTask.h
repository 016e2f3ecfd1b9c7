#pragma once

#include "Document/ZNDataImportFromDictionaryTask.h"

namespace zn {

// Imports a project-data JSON file.
class ZNDataImportFromJSONTask : public ZNDataImportFromDictionaryTask {
public:
    using ZNDataImportFromDictionaryTask::ZNDataImportFromDictionaryTask;

    // JSON null gives nothing; objects and arrays lose their null values at every depth.
    static QVariant refinedJSONObject(const QVariant& parsed);
    bool shouldCheckFileExists() const override { return true; }
    bool openImportFile() override;
};

} // namespace zn
