#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptNode.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/ReportsLog.h"
#include "ScriptFormats/ZNReplacingFile.h"

#include <QHash>
#include <QSaveFile>

#include <xlsxwriter.h>

namespace zn {

namespace {

// The library counts a rich string's runs in a byte; past that, the last runs are joined plain.
constexpr std::size_t kMaximumRuns = 254;
constexpr qsizetype kMaximumCellCharacters = 32767;

ZNError workbookError(const QString& text)
{
    return ZNError(kZNWorkbookLibraryErrorCode, text);
}

QString cellName(std::size_t row, std::size_t column)
{
    QString letters;
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + int((c - 1) % 26)));
    return letters + QString::number(row + 1);
}

// Every filmed line by its uuid ignoring case, the first of the context's order where two
// share one, as the look-up of a single line finds it.
QHash<QString, ZNFilmedLine*> filmedLinesByFoldedUUID(ObjectContext& context)
{
    QHash<QString, ZNFilmedLine*> lines;
    for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>())
        if (const std::optional<QString> uuid = line->uuid(); uuid && !uuid->isEmpty()) {
            const QString key = uuid->toCaseFolded();
            if (!lines.contains(key))
                lines.insert(key, line);
        }
    return lines;
}

} // namespace

std::vector<QStringList> ZNAdvancedGenericExportTask::rows(ObjectContext& context)
{
    std::vector<QStringList> result;
    QStringList header;
    for (const ZNFilmedLineColumnType& column : columnTypes)
        header.append(column.title());
    result.push_back(header);
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    if (!project)
        return result;
    project->needsToReloadTimeCodeOption();
    qint64 number = 0;
    for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
        line->setLineNumber(++number);
    std::vector<const ZNLanguage*> languages;
    for (const ZNFilmedLineColumnType& column : columnTypes)
        languages.push_back(column.languageCode ? ZNLanguage::exitingLanguageWithCode(*column.languageCode, &context)
                                                : nullptr);
    const QHash<QString, ZNFilmedLine*> byUUID = filmedLinesByFoldedUUID(context);
    const qint64 count = exportLineUUIDs.size();
    for (qint64 i = 0; i < count; ++i) {
        ZNFilmedLine* line = byUUID.value(exportLineUUIDs[i].toCaseFolded());
        if (!line)
            continue;
        line->refreshNumberOfWordsLetters();
        QStringList row;
        for (std::size_t c = 0; c < columnTypes.size(); ++c)
            row.append(columnTypes[c].valueForFilmedLine(*line, languages[c]));
        result.push_back(std::move(row));
        updateProgressWithItemIndexReportInterval(i, count, 0.5, 0.0, 20);
    }
    updateProgress(0.5);
    return result;
}

QByteArray ZNAdvancedGenericExportTask::csvData(const std::vector<QStringList>& rows)
{
    const auto needsQuotes = [](const QString& field) {
        for (const QChar c : field) {
            switch (c.unicode()) {
            case u',':
            case u'"':
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x85:
            case 0x2028:
            case 0x2029:
                return true;
            default:
                break;
            }
        }
        return false;
    };
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                text += u',';
            const QString& field = row[c];
            if (needsQuotes(field))
                text += u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                text += field;
        }
        text += u'\n';
    }
    return text.toUtf8();
}

QByteArray ZNAdvancedGenericExportTask::tsvData(const std::vector<QStringList>& rows)
{
    QStringList lines;
    for (const QStringList& row : rows)
        lines.append(row.join(u'\t'));
    return lines.join(u'\n').toUtf8();
}

std::optional<ZNError> ZNAdvancedGenericExportTask::writeWorkbook(const QString& path,
                                                                  const std::vector<ZNFilmedLineColumnType>& columns,
                                                                  const std::vector<QStringList>& rows,
                                                                  bool textsKeepMarkup)
{
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            if (rows[r][c].size() > kMaximumCellCharacters)
                return workbookError(
                    QStringLiteral("The text of cell %1 is longer than a workbook cell holds (%2 characters).")
                        .arg(cellName(r, std::size_t(c)))
                        .arg(kMaximumCellCharacters));
    // Written beside the target, readable as any file the user saves, and moved over it once
    // complete and on the disk.
    ZNReplacingFile partial(path);
    if (partial.openError())
        return workbookError(*partial.openError());
    lxw_workbook* workbook = workbook_new(partial.temporaryPath().constData());
    if (!workbook)
        return workbookError(QStringLiteral("The workbook could not be created."));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* columnFormat = workbook_add_format(workbook);
    format_set_text_wrap(columnFormat);
    format_set_align(columnFormat, LXW_ALIGN_VERTICAL_TOP);
    // By flags: bold 1, italic 2, underline 4. A cell of one styled run takes its run's format,
    // which therefore wraps and aligns as the column does; in a run of several only the face counts.
    lxw_format* runFormats[8];
    for (int i = 0; i < 8; ++i) {
        runFormats[i] = workbook_add_format(workbook);
        format_set_text_wrap(runFormats[i]);
        format_set_align(runFormats[i], LXW_ALIGN_VERTICAL_TOP);
        if (i & 1)
            format_set_bold(runFormats[i]);
        if (i & 2)
            format_set_italic(runFormats[i]);
        if (i & 4)
            format_set_underline(runFormats[i], LXW_UNDERLINE_SINGLE);
    }
    lxw_error first = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    const auto keep = [&first](lxw_error error) {
        if (first == LXW_NO_ERROR)
            first = error;
    };
    for (std::size_t c = 0; c < columns.size() && sheet; ++c)
        keep(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columns[c].desiredWidth, columnFormat));
    const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
    for (std::size_t r = 0; r < rows.size() && first == LXW_NO_ERROR; ++r) {
        for (qsizetype c = 0; c < rows[r].size() && first == LXW_NO_ERROR; ++c) {
            const QString& text = rows[r][c];
            // A text whose mark-up was taken off is the text shown: read again, an escaped star
            // would begin italics.
            const bool styled =
                textsKeepMarkup && std::size_t(c) < columns.size() && columns[std::size_t(c)].canHaveAttributedString();
            if (!styled) {
                if (!text.isEmpty())
                    keep(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), nullptr));
                continue;
            }
            // A text without mark-up reads as itself: one plain run, no styled text made, and
            // like any plain run it keeps its column's wrapping and alignment.
            if (!ZNMarkDownHelper::hasMarkup(text) &&
                std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); })) {
                keep(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), nullptr));
                continue;
            }
            std::vector<QByteArray> texts;
            std::vector<lxw_format*> formats;
            for (const ZNStyleBlock& block : markdown.styleBlocksFrom(markdown.styledTextFrom(text))) {
                if (block.string.isEmpty())
                    continue;
                texts.push_back(block.string.toUtf8());
                formats.push_back(
                    runFormats[(block.bold ? 1 : 0) | (block.italic ? 2 : 0) | (block.underline ? 4 : 0)]);
            }
            if (texts.empty())
                continue;
            if (texts.size() == 1) {
                // A plain run keeps the column's wrapping and alignment; a styled one its own face.
                keep(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), texts[0].constData(),
                                            formats[0] == runFormats[0] ? nullptr : formats[0]));
                continue;
            }
            if (texts.size() > kMaximumRuns) {
                qCWarning(lcReports) << "Cell" << cellName(r, std::size_t(c)) << "keeps the styles of its first"
                                     << kMaximumRuns - 1 << "runs of" << texts.size();
                QByteArray rest;
                for (std::size_t i = kMaximumRuns - 1; i < texts.size(); ++i)
                    rest += texts[i];
                texts.resize(kMaximumRuns - 1);
                formats.resize(kMaximumRuns - 1);
                texts.push_back(rest);
                formats.push_back(runFormats[0]);
            }
            std::vector<lxw_rich_string_tuple> tuples(texts.size());
            std::vector<lxw_rich_string_tuple*> list;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                tuples[i] = lxw_rich_string_tuple{formats[i], texts[i].data()};
                list.push_back(&tuples[i]);
            }
            list.push_back(nullptr);
            keep(worksheet_write_rich_string(sheet, lxw_row_t(r), lxw_col_t(c), list.data(), nullptr));
        }
    }
    // Closing writes the file; it also frees the workbook after a failed write.
    const lxw_error closed = workbook_close(workbook);
    const lxw_error error = first != LXW_NO_ERROR ? first : closed;
    if (error != LXW_NO_ERROR)
        return workbookError(QString::fromUtf8(lxw_strerror(error)));
    if (std::optional<QString> reason = partial.commit())
        return workbookError(*reason);
    return std::nullopt;
}

bool ZNAdvancedGenericExportTask::taskMain()
{
    ObjectContext* context = childManagedObjectContext();
    if (!context)
        return false;
    updateMessage(QStringLiteral("Exporting..."));
    updateProgress(0.0);
    // As the script columns' texts are taken (ZNScriptNode::exportScriptText).
    const bool textsKeepMarkup = ZNScriptNode::exportsMarkup();
    const std::vector<QStringList> table = rows(*context);
    if (format == ZNAdvancedExportFormat::XLSX) {
        if (std::optional<ZNError> error = writeWorkbook(exportURL, columnTypes, table, textsKeepMarkup)) {
            setLastError(*error);
            return false;
        }
        updateProgress(1.0);
        return true;
    }
    const QByteArray data = format == ZNAdvancedExportFormat::CSV ? csvData(table) : tsvData(table);
    updateProgress(0.9);
    QSaveFile file(exportURL);
    if (!(file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())) {
        setLastError(ZNError(QStringLiteral("QFile"), int(file.error()), file.errorString()));
        return false;
    }
    updateProgress(1.0);
    return true;
}

} // namespace zn
