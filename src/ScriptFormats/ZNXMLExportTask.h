#pragma once

#include "ScriptFormats/ZNScriptExportTask.h"

#include <QString>

namespace zn {

// Writes the project's script as the native XML exchange file (root "znproject", version 8):
// languages by their first-generation code, characters with colours, scenes with their bands,
// lines, spoken lines and word timings. Every character is written: the file is the project.
class ZNXMLExportTask : public ZNScriptExportTask {
public:
    using ZNScriptExportTask::ZNScriptExportTask;

    // The document's own file, written as the project's name; none for an unsaved document.
    void setDocumentURL(const QString& url) { m_documentURL = url; }

    bool taskMain() override;

    static QString projectXML(ObjectContext& context, const QString& documentURL);
    // The position of the code in the first-generation language table, -1 when it is not there.
    static int languageCodeForLanguage(const QString& code);

private:
    QString m_documentURL;
};

} // namespace zn
