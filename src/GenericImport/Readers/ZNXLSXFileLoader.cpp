/*
 * Reads an .xlsx zip package into one dense table of cell texts per worksheet with content, in
 * workbook order. Parsing runs in dependent stages: relationships give the sheet parts, then
 * shared strings, date system and styles are loaded, because cells refer to them by index. Each
 * sheet is first gathered as a sparse list of positioned texts, then sorted and written out as a
 * full rectangle. The helpers turn rich text into mark-up, cell references into zero-based
 * positions and ISO dates into day counts.
 */
#include "GenericImport/Readers/ZNXLSXFileLoader.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "GenericImport/Readers/ZNSpreadsheetNumberFormat.h"
#include "GenericImport/Readers/ZNXmlPullReader.h"
#include "GenericImport/Readers/ZNZipArchive.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <limits>
#include <map>

namespace zn {

namespace {

// A rich or plain string item (<si> or <is>) as mark-up text.
QString readStringItem(ZNXmlPullReader& xml, const char* element)
{
    if (xml.isEmptyElement())
        return {};
    ZNStyledText styled;
    // Stays false while no run is bold, italic or underlined; the text is then returned as it
    // stands and does not pass through the mark-up conversion.
    bool styledRuns = false;
    while (xml.next()) {
        if (xml.isEnd(element))
            break;
        if (xml.isStart("rPh")) { // phonetic hints are not part of the text
            while (xml.next() && !xml.isEnd("rPh")) { }
            continue;
        }
        if (xml.isStart("r")) {
            ZNTextAttributes attributes;
            ZNTextFont font;
            QString text;
            while (xml.next() && !xml.isEnd("r")) {
                // The bare element switches the property on; only an explicit val of "0" or
                // "false" switches it off.
                if (xml.isStart("b"))
                    font.bold =
                        xml.attribute("val") != QLatin1String("0") && xml.attribute("val") != QLatin1String("false");
                else if (xml.isStart("i"))
                    font.italic =
                        xml.attribute("val") != QLatin1String("0") && xml.attribute("val") != QLatin1String("false");
                else if (xml.isStart("u"))
                    attributes.underline = xml.attribute("val") != QLatin1String("none");
                else if (xml.isStart("t"))
                    text += xml.readText("t");
            }
            // The font is set only when it carries a style, so a plain run keeps default
            // attributes and does not by itself turn the item into mark-up.
            if (font.bold || font.italic) {
                attributes.font = font;
                styledRuns = true;
            }
            styledRuns = styledRuns || attributes.underline;
            styled.append(text, attributes);
        } else if (xml.isStart("t")) {
            styled.append(xml.readText("t"), {});
        }
    }
    return styledRuns ? ZNMarkDownHelper::sharedHelper().markdownStringFrom(styled) : styled.string();
}

// "B12" → (11, 1)
bool cellPosition(const QString& reference, qint64& row, qint64& column)
{
    // Letters are base-26 digits running from 1 to 26, without a zero: "AB7" gives 1 * 26 + 2 =
    // 28, so column 27, and row 6. Checking the limit inside the loop also keeps a long run of
    // letters from overflowing.
    qint64 c = 0;
    qsizetype i = 0;
    while (i < reference.size() && reference[i].isLetter()) {
        c = c * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
        if (c > 16384)
            return false;
        ++i;
    }
    bool ok = false;
    const qint64 r = reference.mid(i).toLongLong(&ok);
    // Refuses "12" (no letters), "B" (no digits) and rows outside 1 to 1048576. The outputs are
    // written only after this check, so a failed call leaves the caller's values alone.
    if (!ok || c == 0 || r < 1 || r > 1048576)
        return false;
    row = r - 1;
    column = c - 1;
    return true;
}

} // namespace

QString ZNXLSXFileLoader::renderNumber(double value, const QString& formatCode, bool date1904)
{
    return ZNSpreadsheetNumberFormat::render(value, formatCode, date1904);
}

// An ISO 8601 date cell ("2026-12-17T10:50:00") as a day count of the workbook's system.
std::optional<double> ZNXLSXFileLoader::daysOfIsoDate(const QString& text, bool date1904)
{
    QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime(QDate::fromString(text.trimmed(), Qt::ISODate), QTime(0, 0));
    if (!when.isValid()) {
        // A time without a date becomes a bare fraction of a day, the same in both date systems:
        // "12:00:00" gives 0.5. Text that is no time either yields nullopt, and parse then keeps
        // the cell's raw text.
        const QTime time = QTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (!time.isValid())
            return std::nullopt;
        return time.msecsSinceStartOfDay() / 86'400'000.0;
    }
    // With 1899-12-30 as day 0, dates from 1 March 1900 onwards get their usual serial:
    // 2026-12-17T10:50:00 becomes about 46373.4514. In the 1904 system 1 January 1904 is day 0.
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = double(base.daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86'400'000.0;
    // The 1900 system counts a 29 February 1900 that never was.
    if (!date1904 && days < 61)
        days -= 1;
    return days;
}

// Returns true only when every listed sheet was read. On failure m_sheets keeps what it held
// before the call; a path that is no file fails without setting an error.
bool ZNXLSXFileLoader::parse(const QString& path)
{
    m_lastError.reset();
    if (!QFileInfo(path).isFile())
        return false;
    ZNZipArchive zip(path);
    if (!zip.isOpen()) {
        m_lastError = ZNError(1, QStringLiteral("The file is no Excel workbook (it is not a zip package)."));
        return false;
    }
    ZNError error;
    const std::optional<QByteArray> workbook = zip.read(QStringLiteral("xl/workbook.xml"), &error);
    const std::optional<QByteArray> relations = zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), &error);
    if (!workbook || !relations) {
        m_lastError = error;
        return false;
    }
    // Relationship id to target path; the workbook names its sheets only by such ids.
    QHash<QString, QString> targets;
    {
        ZNXmlPullReader xml(*relations);
        while (xml.next())
            if (xml.isStart("Relationship"))
                targets.insert(xml.attribute("Id"), xml.attribute("Target"));
    }
    QStringList sheetParts;
    {
        ZNXmlPullReader xml(*workbook);
        while (xml.next())
            if (xml.isStart("sheet")) {
                QString target = targets.value(xml.attribute("r:id"));
                if (target.isEmpty())
                    target = targets.value(xml.attribute("id"));
                if (target.isEmpty())
                    continue;
                // Zip entry names have no leading slash, and relative targets count from xl/:
                // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give
                // "xl/worksheets/sheet1.xml".
                sheetParts.append(target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target);
            }
    }
    QStringList sharedStrings;
    // The part is optional; without it the list stays empty. Cells refer to items by position, so
    // empty items are appended too, or all later indexes would shift.
    if (zip.contains(QStringLiteral("xl/sharedStrings.xml"))) {
        const std::optional<QByteArray> bytes = zip.read(QStringLiteral("xl/sharedStrings.xml"), &error);
        if (!bytes) {
            m_lastError = error;
            return false;
        }
        ZNXmlPullReader xml(*bytes);
        while (xml.next())
            if (xml.isStart("si"))
                sharedStrings.append(readStringItem(xml, "si"));
    }
    bool date1904 = false;
    {
        ZNXmlPullReader xml(*workbook);
        while (xml.next())
            if (xml.isStart("workbookPr")) {
                const QString value = xml.attribute("date1904");
                date1904 = value == QLatin1String("1") || value == QLatin1String("true");
                break;
            }
    }
    // Number format of every cell style.
    QHash<int, QString> formatCodes;
    // Indexed by a cell's "s" attribute, with the number format id as value.
    std::vector<int> styleFormats;
    if (zip.contains(QStringLiteral("xl/styles.xml"))) {
        if (const std::optional<QByteArray> bytes = zip.read(QStringLiteral("xl/styles.xml"), &error)) {
            ZNXmlPullReader xml(*bytes);
            // Style sheets hold xf elements in other lists as well, such as cellStyleXfs. Taking
            // those in would shift the indexes that cells use.
            bool inCellXfs = false;
            while (xml.next()) {
                if (xml.isStart("numFmt"))
                    formatCodes.insert(xml.attribute("numFmtId").toInt(), xml.attribute("formatCode"));
                else if (xml.isStart("cellXfs"))
                    inCellXfs = true;
                else if (xml.isEnd("cellXfs"))
                    inCellXfs = false;
                else if (inCellXfs && xml.isStart("xf"))
                    styleFormats.push_back(xml.attribute("numFmtId").toInt());
            }
        }
    }

    ZNFlatTables tables;
    for (const QString& part : sheetParts) {
        const std::optional<QByteArray> bytes = zip.read(part, &error);
        if (!bytes) {
            m_lastError = error;
            return false;
        }
        struct Cell {
            qint64 row, column;
            QString text;
        };
        std::vector<Cell> cells;
        // Bounds of the cells that have content; the extreme start values let the first cell set
        // all four.
        qint64 minRow = std::numeric_limits<qint64>::max(), minColumn = minRow, maxRow = -1, maxColumn = -1;
        ZNXmlPullReader xml(*bytes);
        qint64 currentRow = -1, nextColumn = 0;
        while (xml.next()) {
            if (xml.isStart("row")) {
                bool ok = false;
                const qint64 r = xml.attribute("r").toLongLong(&ok);
                // A row without a usable number follows the one before it; starting from -1, the
                // first such row becomes 0.
                currentRow = ok ? r - 1 : currentRow + 1;
                nextColumn = 0;
                continue;
            }
            if (!xml.isStart("c"))
                continue;
            // A cell without a reference sits right after the previous cell of its row. One with a
            // malformed reference is dropped.
            qint64 row = currentRow, column = nextColumn;
            const QString reference = xml.attribute("r");
            if (!reference.isEmpty() && !cellPosition(reference, row, column))
                continue;
            // Advanced before the check for content, so an empty cell still pushes the
            // unreferenced cells after it one column on.
            nextColumn = column + 1;
            const QString type = xml.attribute("t");
            const int style = xml.attribute("s").toInt();
            bool hasValue = false;
            QString value, inlineText;
            if (!xml.isEmptyElement()) {
                while (xml.next() && !xml.isEnd("c")) {
                    if (xml.isStart("v")) {
                        value = xml.readText("v");
                        hasValue = true;
                    } else if (xml.isStart("is")) {
                        inlineText = readStringItem(xml, "is");
                        hasValue = true;
                    }
                }
            }
            // The row is still negative for an unreferenced cell in a row numbered 0, for example.
            // Skipped cells do not widen the bounds below.
            if (!hasValue || row < 0)
                continue; // a styled empty cell is no content
            QString text;
            if (type == QLatin1String("s")) {
                const int index = value.toInt();
                // An index beyond the list gives an empty text, yet the cell still counts towards
                // the sheet's extent.
                text = index >= 0 && index < sharedStrings.size() ? sharedStrings[index] : QString();
            } else if (type == QLatin1String("inlineStr")) {
                text = inlineText;
            } else if (type == QLatin1String("b")) {
                text = value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true")
                           ? QStringLiteral("true")
                           : QStringLiteral("false");
            } else if (type == QLatin1String("e") || type == QLatin1String("str")) {
                text = value;
            } else {
                // Numbers, typed or not, and dates as the cell shows them with its number format.
                const int format = style >= 0 && size_t(style) < styleFormats.size() ? styleFormats[size_t(style)] : 0;
                // Codes defined in the workbook come first; an id without one falls back to the
                // built-in code.
                QString code = formatCodes.value(format);
                if (code.isEmpty())
                    code = ZNSpreadsheetNumberFormat::builtinCode(format);
                bool ok = false;
                std::optional<double> number;
                if (type == QLatin1String("d")) {
                    number = daysOfIsoDate(value, date1904);
                    // Under a General format the day count would show as a plain number, so a full
                    // date and time pattern takes its place.
                    if (number && ZNSpreadsheetNumberFormat::kindOf(code) == ZNSpreadsheetNumberFormat::Kind::General)
                        code = QStringLiteral("yyyy-mm-dd hh:mm:ss");
                } else if (const double read = value.toDouble(&ok); ok) {
                    number = read;
                }
                // A value that cannot be read as a number or date is kept as written.
                text = number ? renderNumber(*number, code, date1904) : value;
            }
            minRow = std::min(minRow, row);
            maxRow = std::max(maxRow, row);
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            cells.push_back({row, column, std::move(text)});
        }
        // A sheet without content adds no table, so a table's index can differ from the sheet's
        // position in the workbook.
        if (cells.empty())
            continue;
        // The table covers only the used rectangle: content from B3 to D10 makes 8 rows by 3
        // columns, 24 cells, however far it lies from A1.
        const qint64 rows = maxRow - minRow + 1, columns = maxColumn - minColumn + 1;
        if (rows * columns > kMaxCells) {
            m_lastError = ZNError(1, QStringLiteral("A worksheet spans %1 rows and %2 columns; at most %3 cells can be "
                                                    "imported.")
                                         .arg(rows)
                                         .arg(columns)
                                         .arg(kMaxCells));
            return false;
        }
        // Row by row, left to right, the gaps empty; of two cells in one place the later counts.
        const auto before = [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        };
        // Files usually list cells in order, which makes the sort unnecessary. When it does run it
        // must be stable, because the duplicate check below takes the last of equal positions as
        // the later cell.
        if (!std::is_sorted(cells.begin(), cells.end(), before))
            std::stable_sort(cells.begin(), cells.end(), before);
        qsizetype units = 0, longest = 0;
        for (const Cell& one : cells) {
            units += one.text.size();
            longest = std::max(longest, one.text.size());
        }
        ZNFlatTable table;
        table.reserve(qsizetype(rows), qsizetype(rows * columns),
                      ZNFlatTable::textBytesFor(qsizetype(rows), qsizetype(rows * columns), units, longest));
        auto cell = cells.begin();
        for (qint64 r = minRow; r <= maxRow; ++r) {
            // The next column still to be written. With bounds 1 to 4 and a single cell in column
            // 3, the row gets two empty cells, the text, then one more empty cell. A row without
            // cells is filled across its whole width, so all rows are equally long.
            qint64 column = minColumn;
            for (; cell != cells.end() && cell->row == r; ++cell) {
                if (std::next(cell) != cells.end() && std::next(cell)->row == r &&
                    std::next(cell)->column == cell->column)
                    continue;
                table.appendEmptyCells(cell->column - column);
                table.appendCell(cell->text);
                cell->text = QString(); // freed as it goes, not all at the end
                column = cell->column + 1;
            }
            table.appendEmptyCells(maxColumn + 1 - column);
            table.endRow();
        }
        tables.push_back(std::move(table));
    }
    // Handed over only once all sheets have succeeded, so callers never see a partly read
    // workbook.
    m_sheets = std::move(tables);
    return true;
}

} // namespace zn
