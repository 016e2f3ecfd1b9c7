/*
 * Loads a character table from disk and applies it to the project's characters through a child
 * object context. The file's extension picks the loader, and both loaders end in the same list of
 * rows, whose first row applyRows interprets. An unreadable or empty table sets the last error and
 * returns before the context is asked for.
 */
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoImportTask.h"

#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Readers/ZNOfficeFileLoader.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoTable.h"
#include "ScriptFormats/ScriptFormatsLog.h"

#include <QFileInfo>

namespace zn {

bool ZNCharacterInfoImportTask::taskMain()
{
    updateMessage(QStringLiteral("Importing Characters..."));
    const QString extension = QFileInfo(m_url).suffix().toLower();
    // Gives back false so that a caller can return its result directly. The detailed reason goes
    // to the log only; the error names just the extension.
    auto unreadable = [this, &extension](const QString& reason) {
        qCWarning(lcScriptFormats) << "Character table" << m_url << reason;
        setLastError(ZNError(QStringLiteral("com.oltodigital.zarnel"), kZNCharacterTableUnreadableCode,
                             QStringLiteral("Failed to open or parse %1 file.").arg(extension)));
        return false;
    };
    std::vector<QStringList> rows;
    if (extension == QLatin1String("csv")) {
        ZNDelimitedTable table = loadDelimitedTable(m_url, u',');
        if (table.error)
            return unreadable(*table.error);
        rows = std::move(table.rows);
    } else if (extension == QLatin1String("xlsx") || extension == QLatin1String("xls")) {
        ZNOfficeLoadResult result = loadOfficeTables(m_url, {});
        if (result.error)
            return unreadable(result.error->message);
        if (!result.tables.empty())
            rows = result.tables.front().rows();
    }
    if (rows.empty()) {
        setLastError(ZNError(QStringLiteral("com.oltodigital.zarnel"), kZNCharacterTableEmptyCode,
                             QStringLiteral("Character file is empty.")));
        return false;
    }
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    ZNCharacterInfoTable::applyRows(rows, *context, [this](double fraction) { updateProgress(fraction); });
    // applyRows does not look at cancellation, so a cancel during it shows up only here, as a
    // false result after the rows were applied.
    return !cancelled();
}

} // namespace zn
