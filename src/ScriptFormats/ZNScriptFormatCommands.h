#pragma once

#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"

#include <QPointer>

namespace zn {

class ZNShellDocument;

// The project document's script import and export commands for the formats of this library.
class ZNScriptFormatCommands : public ZNDocumentExtension, public ZNMainWindowScriptFormats {
public:
    explicit ZNScriptFormatCommands(ZNShellDocument& document);

    void importTextFileFromURL(const QString& path) override;
    void exportScript(ZNScriptExportKind kind) override;
    void importScript(ZNScriptImportKind kind) override;
    void importPDFScript() override;

    void beginImportZNTextWithURL(const QString& path);
    void beginImportXMLWithURL(const QString& path);
    void exportScriptToURL(ZNScriptExportKind kind, const QString& path);

    static void registerMaker();

private:
    QPointer<ZNShellDocument> m_document;
};

} // namespace zn
