#pragma once

#include "Platform/ZNError.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace zn {

class Document;
class ObjectContext;

// Writes the raw script, the texts of all lines run together in one paragraph, as a Word
// document. Main thread, synchronous.
class ZNRawScriptExportManager {
public:
    Document* znDocument() const { return m_document.data(); }
    void setZnDocument(Document* document) { m_document = document; }

    // Whether the .docx file was written; the reason in error when it was not.
    bool exportRawScriptTo(const QString& path, ZNError* error = nullptr);

    // Lines that are empty, blank or a lone "*" take no part; the others are joined by a blank.
    static QString rawScriptText(ObjectContext& context);
    // A minimal word-processing package with the text as its one paragraph, written beside the
    // destination and renamed over it when complete.
    static std::optional<ZNError> writeDocx(const QString& path, const QString& text);

private:
    QPointer<Document> m_document;
};

} // namespace zn
