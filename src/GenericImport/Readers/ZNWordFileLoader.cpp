/*
 * Turns a .docx, .doc or .rtf file into flat tables of strings. The body of a .docx goes through
 * docxTableElements, while a .doc is first converted by a child process and then joins the path of
 * an .rtf through loadRTFSource. Both paths meet in loadElements, which takes the table elements
 * together with the plain text of the same document and fills m_tables. load resets the error and
 * the no-table flag at its start, so tables() and heldNoTable() describe a document only after
 * load returned true.
 */
#include "GenericImport/Readers/ZNWordFileLoader.h"

#include "GenericImport/Readers/ZNRTFScriptFormatResolver.h"
#include "GenericImport/Readers/ZNXmlPullReader.h"
#include "GenericImport/Readers/ZNZipArchive.h"
#include "Platform/AppPaths.h"
#include "Platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace zn {

// One setting for the whole process: assigning to the returned reference changes the program for
// every loader, so it belongs before any load starts on another thread.
QString& ZNWordFileLoader::converterProgram()
{
    static QString program = QStringLiteral("soffice");
    return program;
}

// Returns false in every case, so that a caller can record the message and leave in one statement.
bool ZNWordFileLoader::fail(const QString& message)
{
    m_lastError = ZNError(1, message);
    return false;
}

ZNWordTableElements ZNWordFileLoader::docxTableElements(const QByteArray& documentXml, QString* plainText)
{
    ZNWordTableElements elements;
    ZNXmlPullReader xml(documentXml);
    int depth = 0, table = 0;
    bool struck = false, inRunProperties = false, inRun = false, paragraphHasText = false;
    // Text becomes an element only inside a table, but the plain text takes all of it, since
    // loadElements falls back on it when there is no table.
    auto text = [&](const QString& piece) {
        if (depth > 0)
            elements.push_back({ZNWordTableElement::Kind::Text, piece, struck, table});
        if (plainText)
            *plainText += piece;
    };
    while (xml.next()) {
        // Only an outermost table takes a new number. The cells and rows of a nested table carry
        // the number of the table around it and end up among its rows.
        if (xml.isStart("tbl")) {
            if (depth++ == 0)
                ++table;
        } else if (xml.isEnd("tbl")) {
            depth = std::max(0, depth - 1);
        } else if (xml.isEnd("tc") && depth > 0) {
            // The element holds no text itself; it closes the text pieces pushed since the
            // previous cell.
            elements.push_back({ZNWordTableElement::Kind::Cell, {}, false, table});
            if (plainText)
                *plainText += u'\t';
        } else if (xml.isEnd("tr") && depth > 0) {
            elements.push_back({ZNWordTableElement::Kind::Row, {}, false, table});
            if (plainText)
                *plainText += u'\n';
        } else if (xml.isStart("p")) {
            paragraphHasText = false;
        } else if (xml.isEnd("p")) {
            // The last paragraph of a cell gets its line break too; wordTableRows trims it off.
            text(QStringLiteral("\n"));
        } else if (xml.isStart("r")) {
            inRun = !xml.isEmptyElement();
            // Strike-through belongs to one run, so it must not carry over into a run without
            // properties.
            struck = false;
        } else if (xml.isEnd("r")) {
            inRun = false;
            struck = false;
        } else if (xml.isStart("rPr")) {
            // Paragraph properties can hold an rPr as well, for the paragraph mark; only one
            // inside a run says how text looks.
            inRunProperties = inRun && !xml.isEmptyElement();
        } else if (xml.isEnd("rPr")) {
            inRunProperties = false;
        } else if (inRunProperties && (xml.isStart("strike") || xml.isStart("dstrike"))) {
            const QString value = xml.attribute("w:val");
            // The bare element means struck, as does any value but "0" and "false".
            struck = value.isEmpty() || (value != QLatin1String("0") && value != QLatin1String("false"));
        } else if (xml.isStart("t") && inRun) {
            text(xml.readText("t"));
            paragraphHasText = true;
        } else if (xml.isStart("tab") && inRun) {
            text(QStringLiteral("\t"));
        } else if ((xml.isStart("br") || xml.isStart("cr")) && inRun) {
            text(QStringLiteral("\n"));
        }
    }
    Q_UNUSED(paragraphHasText);
    return elements;
}

// Takes the first that fits: cue headers in the plain text, then the tables among the elements,
// then the lines of the plain text.
bool ZNWordFileLoader::loadElements(const ZNWordTableElements& elements, const QString& plainText)
{
    if (ZNRTFScriptFormatResolver::isDUBSquareBraketType(plainText)) {
        std::optional<ZNTable> cues = ZNRTFScriptFormatResolver::dubSquareBracketTable(plainText);
        if (!cues)
            return false;
        m_tables = {ZNFlatTable(*cues)};
        return true;
    }
    ZNWordTableOptions tableOptions;
    tableOptions.multipleLinesAllowed = options.multipleLinesAllowed;
    ZNTables tables;
    for (const ZNWordTableElements& group : wordTableGroups(elements)) {
        // A group in which no row was closed gives no rows and does not count as a table.
        ZNTable rows = wordTableRows(group, tableOptions);
        if (rows.empty())
            continue;
        // The languages are told apart line by line, so this needs the line breaks that
        // wordTableRows keeps only when several lines are allowed.
        if (options.multipleLinesAllowed && options.mixedLanguagesInOneColumn)
            rows = mixedLanguageHandledTable(rows, options.shouldDuplicateLinesOnlyInPrimaryLanguage);
        tables.push_back(std::move(rows));
    }
    m_noTable = tables.empty();
    if (m_noTable) {
        // No table: the lines of the text, split at tabs.
        ZNTable rows;
        for (const QString& line : plainText.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"))))
            rows.push_back(line.split(u'\t'));
        tables.push_back(ZNMSOfficeImportUtil::removeEmptyRows(rows));
    }
    m_tables = ZNMSOfficeImportUtil::paddedFlatTables(tables);
    return true;
}

bool ZNWordFileLoader::loadRTFSource(const QString& rtf)
{
    if (!rtf.startsWith(QLatin1String("{\\rtf")))
        return fail(QStringLiteral("The document is no RTF text."));
    // Without table elements loadElements works from the plain text alone.
    return loadElements(ZNRTFScriptFormatResolver::isTableType(rtf) ? rtfTableElements(rtf) : ZNWordTableElements(),
                        rtfPlainText(rtf));
}

bool ZNWordFileLoader::load(const QString& path, const std::atomic_bool* cancel)
{
    m_lastError.reset();
    m_noTable = false;
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The file does not exist."));
    if (extension == QLatin1String("docx")) {
        ZNZipArchive zip(path);
        if (!zip.isOpen())
            return fail(QStringLiteral("The file is no Word document (it is not a zip package)."));
        ZNError error;
        const std::optional<QByteArray> body = zip.read(QStringLiteral("word/document.xml"), &error);
        if (!body)
            return fail(error.message);
        QString plain;
        const ZNWordTableElements elements = docxTableElements(*body, &plain);
        return loadElements(elements, plain);
    }
    QString rtfPath = path;
    // The folder is deleted when this object goes out of scope. It is declared outside the .doc
    // branch because the converted file is read from it further down.
    QTemporaryDir folder(QDir(AppPaths::privateTemporary()).filePath(QStringLiteral("word-XXXXXX")));
    if (extension == QLatin1String("doc")) {
        if (!folder.isValid())
            return fail(QStringLiteral("No temporary folder: %1").arg(folder.errorString()));
        // A profile of its own keeps the conversion apart from a LibreOffice the user has open,
        // which would otherwise take over the request.
        const ChildProcessResult run = runChildProcess(
            converterProgram(),
            {QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("-env:UserInstallation=file://%1/profile").arg(folder.path()),
             QStringLiteral("--convert-to"), QStringLiteral("rtf"), QStringLiteral("--outdir"), folder.path(), path},
            conversionTimeoutMs, cancel);
        // The particular causes are asked for before the general failure, so that a cancelled or
        // timed-out run gets its own message.
        if (!run.started)
            return fail(
                QStringLiteral("LibreOffice, which converts .doc files, could not be started (%1).").arg(run.output));
        if (run.cancelled)
            return fail(QStringLiteral("The conversion was cancelled."));
        if (run.timedOut)
            return fail(QStringLiteral("LibreOffice did not convert the document within %1 seconds.")
                            .arg(conversionTimeoutMs / 1000));
        if (!run.succeeded())
            return fail(
                QStringLiteral("LibreOffice could not convert the document (exit status %1).").arg(run.exitCode));
        // The converter keeps the base name and changes the last suffix: "a.b.doc" becomes
        // "a.b.rtf".
        rtfPath = QDir(folder.path()).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".rtf"));
    }
    QFile file(rtfPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return fail(extension == QLatin1String("doc")
                        ? QStringLiteral("LibreOffice reported success but wrote no RTF file.")
                        : QStringLiteral("The document cannot be read: %1").arg(file.errorString()));
    if (file.size() > ZNZipArchive::kMaxEntryBytes)
        return fail(QStringLiteral("The document is too large."));
    // Latin-1 maps each byte to the character of the same number, so no byte is lost before the
    // walker decodes the escapes.
    return loadRTFSource(QString::fromLatin1(file.readAll()));
}

} // namespace zn
