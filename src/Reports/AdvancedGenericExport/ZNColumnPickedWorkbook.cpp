#include "Reports/AdvancedGenericExport/ZNColumnPickedWorkbook.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Reports/ReportsLog.h"
#include "ScriptFormats/ZNReplacingFile.h"
#include "ScriptFormats/ZNWorkbookRichString.h"

#include <QStringEncoder>

#include <xlsxwriter.h>

#include <algorithm>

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

} // namespace

struct ZNColumnPickedWorkbook::Private {
    Private(const QString& path, const std::vector<ZNFilmedLineColumnType>& chosen, bool keepMarkup)
        : columns(chosen), textsKeepMarkup(keepMarkup), partial(path)
    {
    }
    void keep(lxw_error result)
    {
        if (first == LXW_NO_ERROR)
            first = result;
    }
    bool failed() const { return stopped || first != LXW_NO_ERROR; }
    void writeCell(lxw_row_t r, lxw_col_t c, const QString& text);
    // The text in UTF-8 and ended by a zero, as toUtf8() gives it, in one buffer for every cell:
    // a copy of each cost the writer, which the rows wait on, an allocation per cell.
    const char* utf8(const QString& text);

    const std::vector<ZNFilmedLineColumnType> columns;
    const bool textsKeepMarkup;
    ZNReplacingFile partial;
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    // By flags: bold 1, italic 2, underline 4. A cell of one styled run takes its run's format,
    // which therefore wraps and aligns as the column does; in a run of several only the face counts.
    lxw_format* runFormats[8] = {};
    lxw_error first = LXW_NO_ERROR;
    std::optional<ZNError> stopped;
    std::size_t row = 0;
    QStringEncoder encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray buffer;
};

const char* ZNColumnPickedWorkbook::Private::utf8(const QString& text)
{
    const qsizetype room = encoder.requiredSpace(text.size()) + 1;
    if (buffer.size() < room)
        buffer.resize(room);
    *encoder.appendToBuffer(buffer.data(), text) = '\0';
    // The encoder marks a lone surrogate as U+FFFD where toUtf8() writes '?'.
    if (encoder.hasError()) {
        encoder.resetState();
        buffer = text.toUtf8();
    }
    return buffer.constData();
}

ZNColumnPickedWorkbook::ZNColumnPickedWorkbook(const QString& path, const std::vector<ZNFilmedLineColumnType>& columns,
                                               bool textsKeepMarkup)
    : d(std::make_unique<Private>(path, columns, textsKeepMarkup))
{
    // Written beside the target, readable as any file the user saves, and moved over it once
    // complete and on the disk.
    if (d->partial.openError()) {
        d->stopped = workbookError(*d->partial.openError());
        return;
    }
    d->workbook = workbook_new(d->partial.temporaryPath().constData());
    if (!d->workbook) {
        d->stopped = workbookError(QStringLiteral("The workbook could not be created."));
        return;
    }
    d->sheet = workbook_add_worksheet(d->workbook, nullptr);
    lxw_format* columnFormat = workbook_add_format(d->workbook);
    format_set_text_wrap(columnFormat);
    format_set_align(columnFormat, LXW_ALIGN_VERTICAL_TOP);
    for (int i = 0; i < 8; ++i) {
        lxw_format* format = d->runFormats[i] = workbook_add_format(d->workbook);
        format_set_text_wrap(format);
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        if (i & 1)
            format_set_bold(format);
        if (i & 2)
            format_set_italic(format);
        if (i & 4)
            format_set_underline(format, LXW_UNDERLINE_SINGLE);
    }
    if (!d->sheet)
        d->first = LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (std::size_t c = 0; c < columns.size() && d->sheet; ++c)
        d->keep(worksheet_set_column(d->sheet, lxw_col_t(c), lxw_col_t(c), columns[c].desiredWidth, columnFormat));
}

ZNColumnPickedWorkbook::~ZNColumnPickedWorkbook()
{
    // Dropped unfinished (cancelled or failed): freed without writing, which for a long table
    // takes as long as writing it would.
    if (d->workbook)
        lxw_workbook_free(d->workbook);
}

bool ZNColumnPickedWorkbook::addRow(const QStringList& row)
{
    if (d->failed())
        return false;
    const std::size_t r = d->row++;
    for (qsizetype c = 0; c < row.size(); ++c)
        if (row[c].size() > kMaximumCellCharacters) {
            d->stopped = workbookError(
                QStringLiteral("The text of cell %1 is longer than a workbook cell holds (%2 characters).")
                    .arg(cellName(r, std::size_t(c)))
                    .arg(kMaximumCellCharacters));
            return false;
        }
    for (qsizetype c = 0; c < row.size() && !d->failed(); ++c)
        d->writeCell(lxw_row_t(r), lxw_col_t(c), row[c]);
    return !d->failed();
}

void ZNColumnPickedWorkbook::Private::writeCell(lxw_row_t r, lxw_col_t c, const QString& text)
{
    // A text whose mark-up was taken off is the text shown: read again, an escaped star would
    // begin italics.
    const bool styled = textsKeepMarkup && std::size_t(c) < columns.size() && columns[c].canHaveAttributedString();
    if (!styled) {
        if (!text.isEmpty())
            keep(worksheet_write_string(sheet, r, c, utf8(text), nullptr));
        return;
    }
    // A text without mark-up reads as itself: one plain run, no styled text made, and like any
    // plain run it keeps its column's wrapping and alignment.
    if (!ZNMarkDownHelper::hasMarkup(text) &&
        std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); })) {
        keep(worksheet_write_string(sheet, r, c, utf8(text), nullptr));
        return;
    }
    const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
    std::vector<QByteArray> texts;
    std::vector<lxw_format*> formats;
    for (const ZNStyleBlock& block : markdown.styleBlocksFrom(markdown.styledTextFrom(text))) {
        if (block.string.isEmpty())
            continue;
        texts.push_back(block.string.toUtf8());
        formats.push_back(runFormats[(block.bold ? 1 : 0) | (block.italic ? 2 : 0) | (block.underline ? 4 : 0)]);
    }
    if (texts.empty())
        return;
    if (texts.size() == 1) {
        // A plain run keeps the column's wrapping and alignment; a styled one its own face.
        keep(worksheet_write_string(sheet, r, c, texts[0].constData(),
                                    formats[0] == runFormats[0] ? nullptr : formats[0]));
        return;
    }
    if (texts.size() > kMaximumRuns) {
        qCWarning(lcReports) << "Cell" << cellName(r, c) << "keeps the styles of its first" << kMaximumRuns - 1
                             << "runs of" << texts.size();
        QByteArray rest;
        for (std::size_t i = kMaximumRuns - 1; i < texts.size(); ++i)
            rest += texts[i];
        texts.resize(kMaximumRuns - 1);
        formats.resize(kMaximumRuns - 1);
        texts.push_back(rest);
        formats.push_back(runFormats[0]);
    }
    keep(znWriteRichString(sheet, r, c, texts, formats));
}

std::optional<ZNError> ZNColumnPickedWorkbook::finish()
{
    if (d->stopped)
        return d->stopped;
    // Closing writes the file; it also frees the workbook after a failed write.
    const lxw_error closed = workbook_close(std::exchange(d->workbook, nullptr));
    const lxw_error error = d->first != LXW_NO_ERROR ? d->first : closed;
    if (error != LXW_NO_ERROR)
        return workbookError(QString::fromUtf8(lxw_strerror(error)));
    if (std::optional<QString> reason = d->partial.commit())
        return workbookError(*reason);
    return std::nullopt;
}

} // namespace zn
