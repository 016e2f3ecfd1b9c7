/*
 * Picks a loader by the file's extension, copies its tables and error into one result, and words
 * the message shown when that result holds nothing to import. Tables are copied just when the
 * loader reports success, the error in either case. The message is chosen in a fixed order: first
 * a known error, then a document without a table, then a result without any tables.
 */
#include "GenericImport/Readers/ZNOfficeFileLoader.h"

#include "GenericImport/Readers/ZNWordFileLoader.h"
#include "GenericImport/Readers/ZNXLSFileLoader.h"
#include "GenericImport/Readers/ZNXLSXFileLoader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace zn {

ZNOfficeLoadResult loadOfficeTables(const QString& path, const ZNWordLoadOptions& options,
                                    const std::atomic_bool* cancel)
{
    ZNOfficeLoadResult result;
    // suffix() takes the part after the last dot, so "Reel.v2.DOCX" gives "docx".
    const QString extension = QFileInfo(path).suffix().toLower();
    result.wordDocument =
        extension == QLatin1String("doc") || extension == QLatin1String("docx") || extension == QLatin1String("rtf");
    if (extension == QLatin1String("xlsx")) {
        ZNXLSXFileLoader loader;
        if (loader.parse(path))
            result.tables = loader.sheets();
        result.error = loader.lastError();
        return result;
    }
    if (extension == QLatin1String("xls")) {
        ZNXLSFileLoader loader;
        if (loader.parse(path))
            result.tables = loader.sheets();
        result.error = loader.lastError();
        return result;
    }
    if (result.wordDocument) {
        ZNWordFileLoader loader;
        loader.options = options;
        if (loader.load(path, cancel)) {
            result.tables = loader.tables();
            result.linesInsteadOfTable = loader.heldNoTable();
        }
        result.error = loader.lastError();
        return result;
    }
    result.error = ZNError(1, QStringLiteral("Files of type “%1” cannot be read.").arg(extension));
    return result;
}

QString officeLoadFailureMessage(const QString& path, const ZNOfficeLoadResult& loaded, bool linesWillDo)
{
    const auto text = [](const char* source) { return QCoreApplication::translate("zn::ZNOfficeFileLoader", source); };
    // Both values go into one arg() call, so a "%2" inside the path is not taken for the message's
    // place.
    if (loaded.error)
        return text("Couldn't import MS Office file at %1. Zarnel failed to parse data from it. An error occurred. %2")
            .arg(path, loaded.error->message);
    // Read without fault, but empty: the cause is the file's content, not its format.
    if (loaded.linesInsteadOfTable && !linesWillDo) {
        // Lines with tabs between their parts can stand in for a table; lines without cannot.
        const bool columns = std::any_of(loaded.tables.begin(), loaded.tables.end(),
                                         [](const ZNFlatTable& table) { return table.maxColumnCount() > 1; });
        // One table with a row of two or more cells is enough to go on; lines without tabs have
        // one column throughout and get this message.
        if (!columns)
            return text("Couldn't import MS Office file at %1. The document holds no table: Zarnel reads a "
                        "script from a table with a column for each part of a line (character, dialogue, times).")
                .arg(path);
    }
    // Lines that were accepted above end here as well: they are held in tables like any others.
    if (!loaded.tables.empty())
        return {};
    if (!loaded.wordDocument)
        return text("Couldn't import MS Office file at %1. The workbook has no rows: every sheet of it is empty.")
            .arg(path);
    return text("Couldn't import MS Office file at %1. The document holds no text.").arg(path);
}

} // namespace zn
