#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"

#include <QPointer>

#include <memory>

class QTemporaryDir;

namespace zn {

class UserDefaults;
class ZNShellDocument;

// The project document's script tables: the import sheet a delimited text file opens, and the
// tables of Excel and Word documents read for it.
class ZNTabularImportCommands : public ZNDocumentExtension, public ZNMainWindowTabularImport {
public:
    explicit ZNTabularImportCommands(ZNShellDocument& document, UserDefaults* defaults = nullptr);
    ~ZNTabularImportCommands() override;

    void beginImportGenericText(const QString& path, QChar delimiter) override;
    // Reads the office file on a worker under the progress sheet, then lets the user pick a table.
    void startMSOfficeImportFrom(const QString& path);
    void startImportDataFromMSOfficeFileAt(const QString& path, const ZNFlatTable& table,
                                           std::shared_ptr<const ZNRawDataRefiner> refiner);

    ZNCSVScriptImportWindowController* importSheet() const { return m_sheet; }
    ZNMultipleTableDataSelectWindowController* tableChooser() const { return m_chooser; }
    // The folder of the table being imported from an office file; none otherwise.
    QString temporaryFolder() const;

    static void registerMaker();

private:
    void showFailure(const QString& message);

    QPointer<ZNShellDocument> m_document;
    UserDefaults& m_defaults;
    QPointer<ZNCSVScriptImportWindowController> m_sheet;
    QPointer<ZNMultipleTableDataSelectWindowController> m_chooser;
    std::shared_ptr<QTemporaryDir> m_temporary;
    // The CSV written from an office file, and that file, which the sheet names instead.
    QString m_officeTable;
    QString m_officeSource;
};

} // namespace zn
