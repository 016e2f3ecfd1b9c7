#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "ScriptFormats/ZNScriptExportRows.h"
#include "ScriptFormats/ZNScriptExportTask.h"

#include <variant>

namespace zn {

// The script as an Excel workbook with the columns of the CSV export; scene and script cells
// keep the bold, italic and underline of the script mark-up as rich text.
class ZNXLSXExportTask : public ZNScriptExportTask {
public:
    using ZNScriptExportTask::ZNScriptExportTask;

    bool taskMain() override;

    // A scene's or spoken line's visible text as made, or the script text to make it from: made
    // on the project's thread, it would hold that thread up for every line not shown yet.
    using VisibleText = std::variant<QString, ZNStyledText>;
    static ZNStyledText styled(const VisibleText& text);
    using Rows = ZNScriptExportRows<VisibleText>;
    // Main thread: what the table shows of the project.
    static Rows readRows(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs);

protected:
    bool readSnapshot(ObjectContext& main) override;

private:
    std::optional<Rows> m_rows;
};

} // namespace zn
