/*
 * Exports a document's text as a small .docx package holding a single paragraph. exportRawScriptTo
 * fetches the texts through the document's object context, joins them with rawScriptText and hands
 * the result to writeDocx. That builds the three XML parts in memory, zips them into a temporary
 * file and commits it over the destination only after each step has succeeded. Failures while
 * writing travel back as an optional ZNError, where an empty value means success.
 */
#include "ScriptFormats/RawScriptExport/ZNRawScriptExportManager.h"

#include "Document/Document.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/RawScriptExport/ZNTextOnlyExportTask.h"
#include "ScriptFormats/ScriptFormatsLog.h"

#include "ScriptFormats/ZNReplacingFile.h"

#include <QStringList>

#include <minizip/zip.h>

namespace zn {

namespace {

// All failures of writeDocx share this code; only the message tells them apart.
constexpr int kZNRawScriptFailedCode = 10040;

// The part name here must match the entry that writeDocx adds; in this list it carries a leading
// slash, in the zip it does not.
const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// A reader starts from this part to find the main document; the target is relative to the package
// root, so it has to change together with the entry name.
const char kPackageRelationships[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/>)"
    R"(</Relationships>)";

// XML 1.0 has no place for most control characters; they become blanks. A character outside the
// Basic Multilingual Plane is encoded from both halves of its surrogate pair; a half alone is no
// character and becomes the replacement character.
QByteArray escapedText(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        switch (u) {
        case u'&':
            out += "&amp;";
            break;
        case u'<':
            out += "&lt;";
            break;
        case u'>':
            out += "&gt;";
            break;
        case u'"':
            out += "&quot;";
            break;
        default:
            // Of the control characters below 0x20 only the tab is kept. Line breaks become blanks
            // too, so the text cannot bring its own breaks into the paragraph.
            if ((u < 0x20 && u != 0x09) || u == 0xFFFE || u == 0xFFFF) {
                out += ' ';
            } else if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate()) {
                // Both halves must be converted together: U+1F600 is two units here and four bytes
                // in UTF-8. The extra step then skips the low half, which would otherwise be taken
                // for a lone one.
                out += QStringView(text).sliced(i, 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(u)) {
                // These three bytes are U+FFFD in UTF-8. The test comes after the one for a full
                // pair, so only unpaired halves reach it.
                out += "\xEF\xBF\xBD";
            } else {
                out += QStringView(text).sliced(i, 1).toUtf8();
            }
        }
    }
    return out;
}

QByteArray documentXML(const QString& text)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     "\n"
                     R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                     "<w:body><w:p>";
    // An empty text still yields a valid body with one empty paragraph. The xml:space attribute
    // keeps blanks at either end of the text, which a reader could otherwise drop.
    if (!text.isEmpty())
        xml += R"(<w:r><w:t xml:space="preserve">)" + escapedText(text) + "</w:t></w:r>";
    xml += "</w:p></w:body></w:document>";
    return xml;
}

bool addEntry(zipFile zip, const char* name, const QByteArray& bytes)
{
    zip_fileinfo info{};
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) !=
        ZIP_OK)
        return false;
    const bool written = zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
    // The close stands first so that it also runs after a failed write; with the operands swapped,
    // the entry would stay open.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

} // namespace

QString ZNRawScriptExportManager::rawScriptText(ObjectContext& context)
{
    QStringList texts = ZNTextOnlyExportTask::defaultLanguageTexts(context, true);
    // " * " stays: the star test is on the text as it stands.
    texts.removeIf([](const QString& text) { return text.trimmed().isEmpty() || text == QLatin1String("*"); });
    // The texts are joined untrimmed, so "a " and "b" end up with two blanks between them.
    return texts.join(u' ');
}

std::optional<ZNError> ZNRawScriptExportManager::writeDocx(const QString& path, const QString& text)
{
    ZNReplacingFile file(path);
    // A reference into file, which the lambda below uses as well, so file has to stay alive until
    // the last failure is reported.
    const QFileInfo& destination = file.destination();
    auto failure = [&destination](const QString& reason) {
        qCWarning(lcScriptFormats) << "Failed to write the raw script" << destination.filePath() << reason;
        return ZNError(
            kZNRawScriptFailedCode,
            QStringLiteral("The raw script “%1” could not be written: %2").arg(destination.fileName(), reason));
    };
    if (file.openError())
        return failure(*file.openError());
    zipFile zip = zipOpen(file.temporaryPath().constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return failure(QStringLiteral("the package could not be created"));
    // The chain stops at the first entry that fails, and the later ones are not attempted.
    bool ok = addEntry(zip, "[Content_Types].xml", QByteArray(kContentTypes)) &&
              addEntry(zip, "_rels/.rels", QByteArray(kPackageRelationships)) &&
              addEntry(zip, "word/document.xml", documentXML(text));
    // zipClose comes before ok in the expression so that the archive is closed even after a failed
    // entry. It also writes the zip's central directory, so the package is complete only after it
    // succeeds and must not be committed earlier.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        return failure(QStringLiteral("the package could not be written"));
    // Every earlier failure returns before this point, so the destination is replaced only by a
    // finished package.
    if (std::optional<QString> reason = file.commit())
        return failure(*reason);
    return std::nullopt;
}

bool ZNRawScriptExportManager::exportRawScriptTo(const QString& path, ZNError* error)
{
    // The QPointer turns null when the document is destroyed, so an export after that ends here
    // instead of using a dangling pointer.
    ObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    if (!context)
        return false;
    const QString text = rawScriptText(*context);
    // Only the first 200 characters go to the log, which keeps a long script from flooding it.
    qCInfo(lcScriptFormats) << "Raw script:" << text.left(200);
    if (std::optional<ZNError> failed = writeDocx(path, text)) {
        // Callers that need only the result may pass no error; the reason has been logged by
        // writeDocx in any case.
        if (error)
            *error = std::move(*failed);
        return false;
    }
    qCInfo(lcScriptFormats) << "success!";
    return true;
}

} // namespace zn
