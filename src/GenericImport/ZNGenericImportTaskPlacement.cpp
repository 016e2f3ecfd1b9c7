#include "GenericImport/ZNGenericImportTask.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNSpokenLine.h"

#include <algorithm>
#include <limits>

namespace zn {

// Rows without a start of their own (none given, or none that could be read) were placed by
// the import after the line before them in the table. Between two rows with starts they belong
// between those two lines in time; before the first row with a start, before its line.
void ZNGenericImportTask::rearrangeLinesAfterImport()
{
    if (m_anchoredLines.empty())
        return;
    // While the starts follow the table's order, each row stays after the line before it.
    double last = -std::numeric_limits<double>::infinity();
    bool ordered = true;
    for (const auto& row : m_rows) {
        if (!row->shouldImport)
            continue;
        ordered = ordered && row->importedStartTime >= last;
        last = row->importedStartTime;
    }
    const ZNScriptImportDataRow* before = nullptr;
    std::vector<ZNScriptImportDataRow*> run;
    for (const auto& row : m_rows) {
        if (!row->shouldImport)
            continue;
        if (!row->anchoredStartTime) {
            if (row->filmedLine)
                run.push_back(row.get());
            continue;
        }
        if (!run.empty()) {
            if (before)
                placeRowsBetween(before, run, row.get(), !ordered);
            else
                placeRowsBefore(run, *row);
        }
        run.clear();
        before = row.get();
    }
    // Rows after the last start follow the line before them, where the import put them.
}

void ZNGenericImportTask::placeRowsBetween(const ZNScriptImportDataRow* before,
                                           const std::vector<ZNScriptImportDataRow*>& rows,
                                           const ZNScriptImportDataRow* after, bool spread)
{
    const double from = before->importedStartTime;
    const double to = after->importedStartTime;
    // Lines around out of time order leave no room between them: the rows follow the line before.
    spread = spread && to > from;
    // The line before counts as one of the spaced lines, as it always has.
    const double step = (to - from) / double(rows.size() + 2);
    double previous = from;
    for (size_t k = 0; k < rows.size(); ++k) {
        ZNScriptImportDataRow& row = *rows[k];
        double start = spread ? from + double(k + 1) * step : row.importedStartTime;
        // A row's own end, read from the table, bounds its start.
        const double end = m_readableEnds.value(&row, -1.0);
        if (end > previous && start >= end)
            start = (previous + end) / 2.0;
        if (start != row.importedStartTime || end > 0)
            moveLineOfRow(row, start);
        previous = start;
    }
}

void ZNGenericImportTask::placeRowsBefore(const std::vector<ZNScriptImportDataRow*>& rows,
                                          const ZNScriptImportDataRow& after)
{
    double next = after.importedStartTime;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        ZNScriptImportDataRow& row = **it;
        const ZNFilmedLine* line = row.filmedLine;
        const auto end = m_readableEnds.constFind(&row);
        double start = next - kAfterLineRow;
        if (end != m_readableEnds.cend()) {
            // Its length from the table was measured from a start it never had.
            const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
            start = std::min(start, *end) - estimatedDuration(spoken ? spoken->scriptText() : QString());
        } else {
            start -= line->durationTime();
        }
        start = std::max(start, 0.0);
        moveLineOfRow(row, start);
        if (m_unreadableStartRows.contains(&row) && !m_frameBeyondRateRows.contains(&row)) {
            m_unreadableTimeRows.remove(&row);
            m_unreadableLeadingRows.insert(&row);
        }
        next = start;
    }
}

void ZNGenericImportTask::moveLineOfRow(ZNScriptImportDataRow& row, double start)
{
    // Placed between frames, the line would show a label that names another time.
    if (m_timecodeOption)
        start = znTimeOnFrame(*m_timecodeOption, start);
    row.importedStartTime = start;
    ZNFilmedLine* line = row.filmedLine;
    line->setStartTime(start);
    if (const auto end = m_readableEnds.constFind(&row);
        end != m_readableEnds.cend() && *end > start + kShortestDuration)
        line->setEnd(*end);
}

} // namespace zn
