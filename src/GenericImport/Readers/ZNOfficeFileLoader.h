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
};

// Reads the tables of an .xlsx, .xls, .docx, .doc or .rtf file, chosen by the file's extension.
// Any thread; cancel stops a conversion that runs in another program.
ZNOfficeLoadResult loadOfficeTables(const QString& path, const ZNWordLoadOptions& options,
                                    const std::atomic_bool* cancel = nullptr);

} // namespace zn
