#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Reports/AdvancedGenericExport/ZNColumnPickedWorkbook.h"
#include "Reports/AdvancedGenericExport/ZNFilmedLineColumnType.h"

#include <QStringList>

#include <functional>
#include <unordered_map>

namespace zn {

enum class ZNAdvancedExportFormat { XLSX, CSV, TSV };

// Writes the chosen filmed lines, one row each after a header of the column titles, as an XLSX
// workbook (mark-up of Scene and Script cells as bold, italic and underline runs), CSV or
// tab-separated text. Reads the task's copy of the project; the file replaces the target only
// once it is complete. Made with std::make_shared.
class ZNAdvancedGenericExportTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    QString exportURL;
    ZNAdvancedExportFormat format = ZNAdvancedExportFormat::XLSX;
    std::vector<ZNFilmedLineColumnType> columnTypes;
    QStringList exportLineUUIDs;

    bool taskMain() override;

    static QByteArray csvData(const std::vector<QStringList>& rows);
    static QByteArray tsvData(const std::vector<QStringList>& rows);
    // The workbook at path (written beside it first); an error of code 10030 with the library's
    // text, or naming a cell the library cannot hold. The script columns' texts are read for
    // their styles when they keep their mark-up; otherwise they are written as they are.
    static std::optional<ZNError> writeWorkbook(const QString& path, const std::vector<ZNFilmedLineColumnType>& columns,
                                                const std::vector<QStringList>& rows, bool textsKeepMarkup);

protected:
    // Main thread: the project without its words, their counts taken beforehand when a column
    // shows them.
    std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main) override;
    // Worker: row index of count was made and handed on; reports the progress.
    virtual void rowMade(qint64 index, qint64 count);

private:
    // The header and one row per line found, on the context's queue, each to take as it is made
    // until take answers false; rowsToCome first hears how many rows there are, the header's
    // included. Line numbers count the project's lines from 1 and letters are counted once per
    // line, in the context only; words are those counted at the start.
    void forEachRow(ObjectContext& context, const std::function<bool(QStringList&&)>& take,
                    const std::function<void(qint64)>& rowsToCome = {});
    // The rows made and written at once.
    std::optional<ZNError> exportWorkbook(ObjectContext& context, bool textsKeepMarkup);

    // The words of each spoken line by its object's number, as a refresh counts them.
    std::unordered_map<qint64, quint64> m_wordCounts;
};

} // namespace zn
