#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "ScriptFormats/ZNScriptExportRows.h"
#include "ScriptFormats/ZNScriptExportTask.h"

#include <cstdint>

namespace zn {

// The script as an Excel workbook with the columns of the CSV export; scene and script cells
// keep the bold, italic and underline of the script mark-up as rich text.
class ZNXLSXExportTask : public ZNScriptExportTask {
public:
    using ZNScriptExportTask::ZNScriptExportTask;

    bool taskMain() override;

    // A scene's or spoken line's visible text: its characters when it is made without styles;
    // the script text to make it from when it is not made (made on the project's thread, it
    // would hold that thread up for every line not shown yet); with styles, its place among the
    // rows' styled texts.
    struct VisibleText {
        enum class Kind : std::uint8_t { Shown, Script, Styled };
        QString text; // none when styled
        std::uint32_t styled = 0;
        Kind kind = Kind::Shown;
    };
    using Rows = ZNScriptExportRows<VisibleText>;
    // Main thread: what the table shows of the project.
    static Rows readRows(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs);

protected:
    bool readSnapshot(ObjectContext& main) override;

private:
    std::optional<Rows> m_rows;
};

} // namespace zn
