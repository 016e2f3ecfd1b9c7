#pragma once

#include "ScriptFormats/ZNScriptExportTask.h"

#include <QString>

#include <vector>

namespace zn {

// Writes the script as Zarnel's own tab-separated text: a header with the frame rate and the
// language codes, a line per scene and a record per filmed line of the chosen characters.
class ZNTextExportTask : public ZNScriptExportTask {
public:
    using ZNScriptExportTask::ZNScriptExportTask;

    bool taskMain() override;

    // The text the task writes, for the graph it is given.
    static QString scriptText(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs);
};

} // namespace zn
