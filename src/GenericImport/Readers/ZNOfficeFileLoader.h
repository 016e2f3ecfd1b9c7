#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"

#include <atomic>
#include <optional>

namespace zn {

// How Word tables are read; copied from the user defaults before every load.
struct ZNWordLoadOptions {
    bool multipleLinesAllowed = false;
    bool mixedLanguagesInOneColumn = false;
    bool shouldDuplicateLinesOnlyInPrimaryLanguage = false;
};

struct ZNOfficeLoadResult {
    ZNFlatTables tables; // padded; none when nothing could be read
    std::optional<ZNError> error; // why, when a reason is known
    bool wordDocument = false; // the last table is the one offered first
    bool linesInsteadOfTable = false; // a Word document without a table: its lines, split at tabs
};

// Reads the tables of an .xlsx, .xls, .docx, .doc or .rtf file, chosen by the file's extension.
// Any thread; cancel stops a conversion that runs in another program.
ZNOfficeLoadResult loadOfficeTables(const QString& path, const ZNWordLoadOptions& options,
                                    const std::atomic_bool* cancel = nullptr);

// What the user is told when the loaded tables give nothing to import, naming the cause: the
// file could not be read, the workbook has no rows, the document holds no table. Empty when there
// is something to import; a document's lines are something only to a reader of plain lines.
QString officeLoadFailureMessage(const QString& path, const ZNOfficeLoadResult& loaded, bool linesWillDo);

} // namespace zn
