#include "Reports/AdvancedGenericExport/ZNColumnPickedWorkbook.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Reports/AdvancedGenericExport/ZNDeflatingPart.h"
#include "Reports/AdvancedGenericExport/ZNSheetXMLWriter.h"
#include "Reports/AdvancedGenericExport/ZNUtf8Text.h"
#include "Reports/AdvancedGenericExport/ZNWorkbookFrame.h"
#include "Reports/ReportsLog.h"
#include "ScriptFormats/ZNReplacingFile.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <future>
#include <string>

namespace zn {

namespace {

// The library counts a rich string's runs in a byte; past that, the last runs are joined plain.
constexpr std::size_t kMaximumRuns = 254;
constexpr qsizetype kMaximumCellCharacters = 32767;
constexpr std::uint32_t kMaximumRows = 1048576;
constexpr std::size_t kMaximumColumns = 16384;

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
        for (const ZNFilmedLineColumnType& column : columns)
            widths.push_back(column.desiredWidth);
    }
    void writeCell(std::uint32_t r, std::uint16_t c, const QString& text);
    // The text in UTF-8 as toUtf8() gives it, up to a zero (where the library's copy ended), in
    // one buffer for every cell: a copy of each cost an allocation per cell.
    std::string_view utf8(const QString& text);
    // The columns' own format for a cell without one of its own.
    int columnStyle(std::uint16_t c) const { return c < columns.size() ? kColumnStyle : 0; }
    // A face's format, numbered when the sheet first uses it.
    int faceStyle(int face, std::uint32_t r, std::uint16_t c);
    void takePiece(ZNSheetXMLWriter::Piece piece);
    // The compression begun with the head of the sheet of the size expected, or dropped when that
    // head could not be made.
    void startGuess();
    // The sheet part: compressed while the rows were made when its head was guessed right,
    // otherwise now from the rows kept.
    std::optional<ZNWorkbookFrame::Member> sheetMember(const ZNWorkbookFrame& frame);

    static constexpr int kColumnStyle = 1;
    const std::vector<ZNFilmedLineColumnType> columns;
    const bool textsKeepMarkup;
    ZNReplacingFile partial;
    std::vector<double> widths;
    std::optional<ZNError> stopped;
    std::uint32_t row = 0;
    std::string buffer;
    std::string runs;

    int faceStyles[8] = {};
    std::vector<ZNWorkbookFrame::FormatUse> formatUses;
    ZNSheetXMLWriter sheet{[this](ZNSheetXMLWriter::Piece piece) { takePiece(std::move(piece)); }};
    std::vector<ZNSheetXMLWriter::Piece> pieces;
    // The head and end of the sheet of the size expected, and its compression under way.
    std::future<std::variant<ZNWorkbookFrame, QString>> guessedFrame;
    std::string guessedHead;
    std::string guessedTail;
    std::unique_ptr<ZNDeflatingPart> deflating;
};

std::string_view ZNColumnPickedWorkbook::Private::utf8(const QString& text)
{
    if (const std::size_t room = 3 * std::size_t(text.size()); buffer.size() < room)
        buffer.resize(room);
    const std::string_view all(buffer.data(), std::size_t(znAppendUtf8(buffer.data(), text) - buffer.data()));
    return all.substr(0, all.find('\0'));
}

int ZNColumnPickedWorkbook::Private::faceStyle(int face, std::uint32_t r, std::uint16_t c)
{
    if (faceStyles[face] == 0) {
        faceStyles[face] = kColumnStyle + 1 + int(formatUses.size());
        formatUses.push_back({r, c, face});
    }
    return faceStyles[face];
}

void ZNColumnPickedWorkbook::Private::startGuess()
{
    auto made = guessedFrame.get();
    if (const auto* frame = std::get_if<ZNWorkbookFrame>(&made)) {
        guessedHead = frame->sheetHead();
        guessedTail = frame->sheetTail();
        deflating->write(std::make_shared<const std::string>(guessedHead));
    } else {
        deflating.reset();
    }
}

void ZNColumnPickedWorkbook::Private::takePiece(ZNSheetXMLWriter::Piece piece)
{
    if (guessedFrame.valid())
        startGuess();
    if (deflating)
        deflating->write(piece);
    pieces.push_back(std::move(piece));
}

ZNColumnPickedWorkbook::ZNColumnPickedWorkbook(const QString& path, const std::vector<ZNFilmedLineColumnType>& columns,
                                               bool textsKeepMarkup)
    : d(std::make_unique<Private>(path, columns, textsKeepMarkup))
{
    // Written beside the target, readable as any file the user saves, and moved over it once
    // complete and on the disk.
    if (d->partial.openError())
        d->stopped = workbookError(*d->partial.openError());
    else if (columns.size() > kMaximumColumns)
        d->stopped = workbookError(QString::fromUtf8(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)));
}

ZNColumnPickedWorkbook::~ZNColumnPickedWorkbook() = default;

void ZNColumnPickedWorkbook::expectRows(qint64 rows)
{
    if (d->stopped || rows <= 0 || rows > qint64(kMaximumRows) || d->columns.empty() || d->row > 0)
        return;
    // Guessed from the header's titles and every line's row: known for certain only at the end.
    // The frame is made while the first rows are.
    const ZNSheetXMLWriter::Extents guess{0, std::uint32_t(rows - 1), 0, std::uint16_t(d->columns.size() - 1)};
    d->guessedFrame = std::async(std::launch::async,
                                 [widths = d->widths, guess] { return ZNWorkbookFrame::make(widths, guess, {}); });
    d->deflating = std::make_unique<ZNDeflatingPart>();
}

bool ZNColumnPickedWorkbook::addRow(const QStringList& row)
{
    if (d->stopped)
        return false;
    const std::uint32_t r = d->row++;
    if (r >= kMaximumRows || std::size_t(row.size()) > kMaximumColumns) {
        d->stopped = workbookError(QString::fromUtf8(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)));
        return false;
    }
    for (qsizetype c = 0; c < row.size(); ++c)
        if (row[c].size() > kMaximumCellCharacters) {
            d->stopped = workbookError(
                QStringLiteral("The text of cell %1 is longer than a workbook cell holds (%2 characters).")
                    .arg(cellName(r, std::size_t(c)))
                    .arg(kMaximumCellCharacters));
            return false;
        }
    for (qsizetype c = 0; c < row.size() && !d->stopped; ++c)
        d->writeCell(r, std::uint16_t(c), row[c]);
    return !d->stopped;
}

void ZNColumnPickedWorkbook::Private::writeCell(std::uint32_t r, std::uint16_t c, const QString& text)
{
    // A text whose mark-up was taken off is the text shown: read again, an escaped star would
    // begin italics.
    const bool styled = textsKeepMarkup && c < columns.size() && columns[c].canHaveAttributedString();
    // A text without mark-up reads as itself: one plain run, no styled text made, and like any
    // plain run it keeps its column's wrapping and alignment.
    if (!styled || (!ZNMarkDownHelper::hasMarkup(text) &&
                    std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); }))) {
        if (const std::string_view bytes = utf8(text); !bytes.empty())
            sheet.addText(r, c, bytes, columnStyle(c));
        return;
    }
    const ZNMarkDownHelper& markdown = ZNMarkDownHelper::sharedHelper();
    std::vector<std::string> texts;
    std::vector<int> faces;
    for (const ZNStyleBlock& block : markdown.styleBlocksFrom(markdown.styledTextFrom(text))) {
        const std::string_view bytes = utf8(block.string);
        if (bytes.empty())
            continue;
        texts.emplace_back(bytes);
        faces.push_back((block.bold ? 1 : 0) | (block.italic ? 2 : 0) | (block.underline ? 4 : 0));
    }
    if (texts.empty())
        return;
    if (texts.size() == 1) {
        // A plain run keeps the column's wrapping and alignment; a styled one its own face.
        sheet.addText(r, c, texts[0], faces[0] == 0 ? columnStyle(c) : faceStyle(faces[0], r, c));
        return;
    }
    if (texts.size() > kMaximumRuns) {
        qCWarning(lcReports) << "Cell" << cellName(r, c) << "keeps the styles of its first" << kMaximumRuns - 1
                             << "runs of" << texts.size();
        std::string rest;
        for (std::size_t i = kMaximumRuns - 1; i < texts.size(); ++i)
            rest += texts[i];
        texts.resize(kMaximumRuns - 1);
        faces.resize(kMaximumRuns - 1);
        texts.push_back(std::move(rest));
        faces.push_back(0);
    }
    runs.clear();
    for (std::size_t i = 0; i < texts.size(); ++i)
        ZNSheetXMLWriter::appendRun(runs, texts[i], faces[i]);
    // The runs' XML counts against a cell's length.
    const auto characters = std::count_if(runs.cbegin(), runs.cend(), [](char b) { return (b & 0xC0) != 0x80; });
    if (characters > kMaximumCellCharacters) {
        stopped = workbookError(QString::fromUtf8(lxw_strerror(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)));
        return;
    }
    sheet.addRuns(r, c, runs, columnStyle(c));
}

std::optional<ZNWorkbookFrame::Member> ZNColumnPickedWorkbook::Private::sheetMember(const ZNWorkbookFrame& frame)
{
    if (!deflating || frame.sheetHead() != guessedHead || frame.sheetTail() != guessedTail) {
        deflating = std::make_unique<ZNDeflatingPart>();
        deflating->write(std::make_shared<const std::string>(frame.sheetHead()));
        for (const ZNSheetXMLWriter::Piece& piece : pieces)
            deflating->write(piece);
        deflating->write(std::make_shared<const std::string>(frame.sheetTail()));
    }
    std::optional<ZNDeflatingPart::Deflated> deflated = std::exchange(deflating, nullptr)->finish();
    if (!deflated)
        return std::nullopt;
    return ZNWorkbookFrame::Member{std::move(deflated->data), deflated->crc, deflated->size, deflated->text};
}

std::optional<ZNError> ZNColumnPickedWorkbook::finish()
{
    if (d->stopped)
        return d->stopped;
    d->sheet.flush();
    if (d->guessedFrame.valid())
        d->startGuess();
    // Ended as guessed while the frame is made, which says whether the guess was right.
    if (d->deflating)
        d->deflating->write(std::make_shared<const std::string>(d->guessedTail));
    const bool hasCells = d->sheet.hasCells();
    // The shared strings compressed beside the sheet's end.
    ZNDeflatingPart strings;
    if (hasCells) {
        strings.write(std::make_shared<const std::string>(d->sheet.sharedStringsHead()));
        // Borrowed: the sheet outlives the compression.
        strings.write(ZNSheetXMLWriter::Piece(ZNSheetXMLWriter::Piece(), &d->sheet.sharedStrings()));
        strings.write(std::make_shared<const std::string>(ZNSheetXMLWriter::kSharedStringsEnd));
    }
    auto made =
        ZNWorkbookFrame::make(d->widths, hasCells ? std::optional(d->sheet.extents()) : std::nullopt, d->formatUses);
    if (const QString* error = std::get_if<QString>(&made))
        return workbookError(*error);
    const ZNWorkbookFrame& frame = std::get<ZNWorkbookFrame>(made);
    std::optional<ZNWorkbookFrame::Member> sheetPart, stringsPart;
    if (hasCells) {
        sheetPart = d->sheetMember(frame);
        if (std::optional<ZNDeflatingPart::Deflated> deflated = strings.finish())
            stringsPart =
                ZNWorkbookFrame::Member{std::move(deflated->data), deflated->crc, deflated->size, deflated->text};
        if (!sheetPart || !stringsPart)
            return workbookError(QStringLiteral("The workbook's parts could not be compressed."));
    }
    if (std::optional<QString> error = frame.write(d->partial.temporaryPath(), sheetPart ? &*sheetPart : nullptr,
                                                   stringsPart ? &*stringsPart : nullptr))
        return workbookError(*error);
    if (std::optional<QString> reason = d->partial.commit())
        return workbookError(*reason);
    return std::nullopt;
}

} // namespace zn
