#pragma once

#include "GenericImport/Readers/ZNOfficeFileLoader.h"
#include "GenericImport/Readers/ZNWordTableReader.h"

namespace zn {

// The tables of a Word document. A .docx is read directly; a .doc is converted to RTF by
// LibreOffice in a private folder first; an .rtf is read as it is. A script of DUB cue headers
// gives one table of its cues; a document without tables one table of its lines, split at tabs.
// Any thread.
class ZNWordFileLoader {
public:
    ZNWordLoadOptions options;
    int conversionTimeoutMs = 120000;
    bool load(const QString& path, const std::atomic_bool* cancel = nullptr);
    const ZNFlatTables& tables() const { return m_tables; }
    const std::optional<ZNError>& lastError() const { return m_lastError; }
    // The last load found no table (nor DUB cues) and gave the document's lines instead.
    bool heldNoTable() const { return m_noTable; }

    // The elements of the tables of a .docx body (word/document.xml), and its whole text with
    // cells ended by a tab and rows by a line break.
    static ZNWordTableElements docxTableElements(const QByteArray& documentXml, QString* plainText = nullptr);
    // The program that converts .doc files; "soffice" on the path unless set.
    static QString& converterProgram();

private:
    bool loadRTFSource(const QString& rtf);
    bool loadElements(const ZNWordTableElements& elements, const QString& plainText);
    bool fail(const QString& message);

    ZNFlatTables m_tables;
    std::optional<ZNError> m_lastError;
    bool m_noTable = false;
};

} // namespace zn
