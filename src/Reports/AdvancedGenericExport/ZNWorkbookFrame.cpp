/*
 * Lets the workbook library write a small placeholder workbook to a temporary file, then reads its
 * zip members back to serve as the frame of the real one. make keeps the members compressed, and
 * the sheet also unpacked, so that it can be cut around its rows. The caller wraps its own rows in
 * sheetHead and sheetTail, compresses the result, and write copies the members into a new zip with
 * the sheet and the shared strings swapped.
 */
#include "Reports/AdvancedGenericExport/ZNWorkbookFrame.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

namespace zn {

namespace {

// Searched for literally in the library's sheet; the head ends after the first and the tail begins
// with the second.
constexpr std::string_view kRowsStart = "<sheetData>";
constexpr std::string_view kRowsEnd = "</sheetData>";

QString libraryError(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// The library's workbook of the frame, written at path.
std::optional<QString> writeLibraryWorkbook(const QByteArray& path, const std::vector<double>& widths,
                                            const std::optional<ZNSheetXMLWriter::Extents>& extents,
                                            const std::vector<ZNWorkbookFrame::FormatUse>& formats)
{
    lxw_workbook* workbook = workbook_new(path.constData());
    if (!workbook)
        return QStringLiteral("The workbook could not be created.");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_error first = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    // Remembers the first failure; later calls still run but do not replace it.
    const auto keep = [&first](lxw_error result) {
        if (first == LXW_NO_ERROR)
            first = result;
    };
    // Wrapping and top alignment are common to the formats; the face bits add to them, so 3 is
    // bold and italic.
    const auto makeFormat = [workbook](int face) {
        lxw_format* format = workbook_add_format(workbook);
        format_set_text_wrap(format);
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        if (face & 1)
            format_set_bold(format);
        if (face & 2)
            format_set_italic(format);
        if (face & 4)
            format_set_underline(format, LXW_UNDERLINE_SINGLE);
        return format;
    };
    if (sheet) {
        lxw_format* columnFormat = makeFormat(0);
        for (std::size_t c = 0; c < widths.size(); ++c)
            keep(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], columnFormat));
        if (extents) {
            // Two corner cells are enough to make the library state the full size of the sheet.
            // For a single cell both writes hit the same place.
            keep(worksheet_write_string(sheet, extents->firstRow, extents->firstColumn, "x", nullptr));
            keep(worksheet_write_string(sheet, extents->lastRow, extents->lastColumn, "x", nullptr));
        }
        // Written last: a format's cell may be a corner.
        for (const ZNWorkbookFrame::FormatUse& use : formats)
            keep(worksheet_write_string(sheet, use.row, use.column, "x", makeFormat(use.face)));
    }
    // Nothing is written to disk in this case, so the workbook has to be freed by hand.
    // workbook_close below frees it itself, on failure as well.
    if (first != LXW_NO_ERROR) {
        lxw_workbook_free(workbook);
        return libraryError(first);
    }
    if (const lxw_error closed = workbook_close(workbook); closed != LXW_NO_ERROR)
        return libraryError(closed);
    return std::nullopt;
}

// Reads the zip's current member. With raw the bytes stay deflated and size must be the compressed
// size; otherwise it is the unpacked size. A short read fails, and so does the close, which is
// where minizip reports a wrong checksum of unpacked data.
std::optional<QByteArray> readCurrent(unzFile zip, bool raw, std::uint64_t size)
{
    if (unzOpenCurrentFile2(zip, nullptr, nullptr, raw ? 1 : 0) != UNZ_OK)
        return std::nullopt;
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    const int read = unzReadCurrentFile(zip, data.data(), unsigned(size));
    const bool closed = unzCloseCurrentFile(zip) == UNZ_OK;
    if (read != int(size) || !closed)
        return std::nullopt;
    return data;
}

} // namespace

std::variant<ZNWorkbookFrame, QString> ZNWorkbookFrame::make(const std::vector<double>& columnWidths,
                                                             const std::optional<ZNSheetXMLWriter::Extents>& extents,
                                                             const std::vector<FormatUse>& formats)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zarnel-workbook-XXXXXX.xlsx"));
    if (!file.open())
        return file.errorString();
    // Closed so that the library can write to the path; the file itself stays until the
    // QTemporaryFile is destroyed at the end of make.
    file.close();
    const QByteArray path = QFile::encodeName(file.fileName());
    if (std::optional<QString> error = writeLibraryWorkbook(path, columnWidths, extents, formats))
        return *error;

    const QString unreadable = QStringLiteral("The workbook library's file could not be read back.");
    unzFile zip = unzOpen64(path.constData());
    if (!zip)
        return unreadable;
    ZNWorkbookFrame frame;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        unz_file_info64 info{};
        // Zeroed and offered one byte short, so the name ends in a null even when it fills the
        // buffer.
        char name[256] = {};
        ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) == UNZ_OK;
        std::optional<QByteArray> raw = ok ? readCurrent(zip, true, info.compressed_size) : std::nullopt;
        if (!raw) {
            ok = false;
            break;
        }
        if (std::string_view(name) == kSheetName) {
            // The sheet is read a second time, unpacked, because its text has to be cut; the raw
            // copy remains the entry used when there are no cells.
            std::optional<QByteArray> sheet = readCurrent(zip, false, info.uncompressed_size);
            if (!sheet) {
                ok = false;
                break;
            }
            frame.m_sheet.assign(sheet->constData(), std::size_t(sheet->size()));
        }
        // Entries keep the order of the library's zip, which write follows.
        frame.m_entries.push_back(
            {name, Member{std::move(*raw), std::uint32_t(info.crc), info.uncompressed_size, info.internal_fa == 1}});
        // The end of the list is the normal way out and leaves ok true; another code than UNZ_OK
        // ends the loop as a failure.
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(zip);
    if (!ok)
        return unreadable;
    // A sheet without cells has no rows to replace.
    const std::size_t start = frame.m_sheet.find(kRowsStart);
    const std::size_t end = frame.m_sheet.rfind(kRowsEnd);
    if (extents && (start == std::string::npos || end == std::string::npos || end < start))
        return unreadable;
    if (extents) {
        // With the opening tag at 400, its 11 characters put the end of the head at 411. The tail
        // starts at the closing tag itself, so rows fit between the two as they are. Without
        // extents both offsets stay 0.
        frame.m_headEnd = start + kRowsStart.size();
        frame.m_tailStart = end;
    }
    return frame;
}

std::string_view ZNWorkbookFrame::sheetHead() const
{
    return std::string_view(m_sheet).substr(0, m_headEnd);
}

std::string_view ZNWorkbookFrame::sheetTail() const
{
    return std::string_view(m_sheet).substr(m_tailStart);
}

std::optional<QString> ZNWorkbookFrame::write(const QByteArray& path, const Member* sheet,
                                              const Member* sharedStrings) const
{
    const QString failed = QStringLiteral("The workbook could not be written.");
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return failed;
    // The member settings the workbook library gives its zip writer.
    zip_fileinfo info{};
    // The month stays 0, January, which makes this the first day a zip's date field can express.
    info.tmz_date.tm_mday = 1;
    info.tmz_date.tm_year = 1980;
    bool ok = true;
    for (const Entry& entry : m_entries) {
        const Member* member = &entry.member;
        // A null replacement leaves the frame's own member in place.
        if (sheet && entry.name == kSheetName)
            member = sheet;
        else if (sharedStrings && entry.name == kSharedStringsName)
            member = sharedStrings;
        // Without the zip's 64-bit extension, as the library writes it.
        if (member->size >= 0xFFFFFFFFu || std::uint64_t(member->deflated.size()) >= 0xFFFFFFFFu) {
            zipClose(zip, nullptr);
            return QStringLiteral("The workbook is larger than its format holds (4 GB a part).");
        }
        info.internal_fa = member->text ? 1 : 0;
        // Opened in raw mode: the data is deflated already and is stored untouched, so minizip
        // cannot work out the size and checksum and gets them at the close. The chain stops at the
        // first step that fails.
        ok = zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                     0, 0, 0, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, member->deflated.constData(), unsigned(member->deflated.size())) == ZIP_OK &&
             zipCloseFileInZipRaw64(zip, member->size, member->crc) == ZIP_OK;
        if (!ok)
            break;
    }
    // Closed after a failure as well, to release the handle. The close writes the zip's directory,
    // so its own result counts.
    const bool closed = zipClose(zip, nullptr) == ZIP_OK;
    if (!ok || !closed)
        return failed;
    return std::nullopt;
}

} // namespace zn
