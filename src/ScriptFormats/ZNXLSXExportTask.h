#pragma once

#include "ScriptFormats/ZNScriptExportTask.h"

namespace zn {

// The script as an Excel workbook with the columns of the CSV export; scene and script cells
// keep the bold, italic and underline of the script mark-up as rich text.
class ZNXLSXExportTask : public ZNScriptExportTask {
public:
    using ZNScriptExportTask::ZNScriptExportTask;

    bool taskMain() override;
};

} // namespace zn
