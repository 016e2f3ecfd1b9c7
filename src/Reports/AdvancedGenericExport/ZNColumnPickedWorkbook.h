#pragma once

#include "Platform/ZNError.h"
#include "Reports/AdvancedGenericExport/ZNFilmedLineColumnType.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

inline constexpr int kZNWorkbookLibraryErrorCode = 10030;

// The column-picked workbook written row by row as the rows are made, so that none waits for the
// whole table: mark-up of Scene and Script cells becomes bold, italic and underline runs when the
// texts keep it. Written beside the path and moved over it by finish(); dropped unfinished, or
// after an error, it leaves no file. One thread at a time.
class ZNColumnPickedWorkbook {
public:
    ZNColumnPickedWorkbook(const QString& path, const std::vector<ZNFilmedLineColumnType>& columns,
                           bool textsKeepMarkup);
    ~ZNColumnPickedWorkbook();
    ZNColumnPickedWorkbook(const ZNColumnPickedWorkbook&) = delete;
    ZNColumnPickedWorkbook& operator=(const ZNColumnPickedWorkbook&) = delete;

    // How many rows will come, said before the first: the sheet is then compressed while its rows
    // are made. Without it, or when it proves wrong, the sheet is compressed at the end.
    void expectRows(qint64 rows);
    // The next row; false once an error stopped the workbook (finish() names it).
    bool addRow(const QStringList& row);
    // Writes the file and puts it in place; an error of code 10030 with the library's text, or
    // naming a cell the library cannot hold.
    std::optional<ZNError> finish();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zn
