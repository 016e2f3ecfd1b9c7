/*
 * Writes a table of strings to a workbook at a temporary path and then puts it in the
 * destination's place. The first failed cell stops the loops, but the workbook is closed in any
 * case before the error is looked at. Each failure goes through one helper that logs it and builds
 * the returned error.
 */
#include "ScriptFormats/ZNWorkbookWriter.h"

#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNScriptExportTask.h"

#include "ScriptFormats/ZNReplacingFile.h"

#include <xlsxwriter.h>

namespace zn {

std::optional<ZNError> writeWorkbookTable(const QString& path, const std::vector<QStringList>& rows)
{
    ZNReplacingFile file(path);
    const QFileInfo& destination = file.destination();
    auto failure = [&destination](const QString& reason) {
        qCWarning(lcScriptFormats) << "Failed to write the workbook" << destination.filePath() << reason;
        return ZNError(
            kZNWorkbookFailedCode,
            QStringLiteral("The workbook “%1” could not be written: %2").arg(destination.fileName(), reason));
    };
    if (file.openError())
        return failure(*file.openError());
    lxw_workbook* workbook = workbook_new(file.temporaryPath().constData());
    if (!workbook)
        return failure(QStringLiteral("the workbook could not be created"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    // A missing sheet counts as a memory failure, which skips the loops and still reaches the
    // closing call.
    lxw_error first = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (std::size_t r = 0; r < rows.size() && first == LXW_NO_ERROR; ++r) {
        for (qsizetype c = 0; c < rows[r].size() && first == LXW_NO_ERROR; ++c) {
            // Empty strings leave their cell unwritten; the others keep their column.
            if (rows[r][c].isEmpty())
                continue;
            first = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c].toUtf8().constData(), nullptr);
        }
    }
    // Closing writes the file; it also frees the workbook after a failed write.
    const lxw_error closed = workbook_close(workbook);
    // The earlier cell error wins, being nearer the cause.
    const lxw_error error = first != LXW_NO_ERROR ? first : closed;
    if (error != LXW_NO_ERROR)
        return failure(QString::fromUtf8(lxw_strerror(error)));
    // Only after closing is the temporary file complete, so the commit comes last.
    if (std::optional<QString> reason = file.commit())
        return failure(*reason);
    return std::nullopt;
}

} // namespace zn
