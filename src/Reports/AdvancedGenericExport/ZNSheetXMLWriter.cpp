/*
 * Builds worksheet rows and the shared strings table as XML text, without holding the whole sheet.
 * A cell goes through addCell, which turns its text into an index by stringIndex and appends a
 * reference to the current row. Rows gather in a block of 16 until a cell of a later block
 * arrives, since the column span they state is known only then; writeBlock moves them to the
 * piece, which goes to the callback once large enough. The caller must give cells in order and
 * call flush at the end, and read the shared strings after the last cell.
 */
#include "Reports/AdvancedGenericExport/ZNSheetXMLWriter.h"

#include <charconv>
#include <cstring>

namespace zn {

namespace {

// Rows' XML handed on in pieces of about this size.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Size of a block of key bytes; a longer key gets a block of its own length.
constexpr std::size_t kKeyBlockBytes = 1024 * 1024;
// Rows share their column span with the others of their block of this many.
constexpr std::uint32_t kSpanRows = 16;

void appendNumber(std::string& out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

// The control characters an XML text cannot hold, written as the workbook escapes them.
bool isEscapedControl(unsigned char c)
{
    return c >= 0x01 && c <= 0x1F && c != 0x09 && c != 0x0A;
}

// Space and the range from tab to carriage return, compared directly so that the locale plays no
// part.
bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A <t> element: control characters as _xHHHH_, the markup characters as entities, and blanks
// at either end kept.
void appendTextElement(std::string& out, std::string_view text)
{
    // An escaped control begins and ends with an underscore once written, so a vertical tab at an
    // end, though isSpace accepts it, does not ask for preserved blanks. front and back require a
    // text that is not empty.
    const char first = isEscapedControl(static_cast<unsigned char>(text.front())) ? '_' : text.front();
    const char last = isEscapedControl(static_cast<unsigned char>(text.back())) ? '_' : text.back();
    out += isSpace(first) || isSpace(last) ? "<t xml:space=\"preserve\">" : "<t>";
    // Start of the stretch not yet copied: plain bytes are passed over and appended together when
    // a special one turns up or the text ends.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The bytes of multi-byte UTF-8 characters are all above '>' and pass at the first test.
        if (c > '>' || (c >= 0x20 && c != '&' && c != '<' && c != '>') || c == 0x09 || c == 0x0A)
            continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default: {
            static const char hex[] = "0123456789ABCDEF";
            // Byte 0x0B becomes _x000B_: its high half is 0, its low half 11, which is B in the
            // table.
            const char escaped[] = {'_', 'x', '0', '0', hex[c >> 4], hex[c & 15], '_'};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += "</t>";
}

} // namespace

ZNSheetXMLWriter::ZNSheetXMLWriter(std::function<void(Piece)> takePiece) : m_takePiece(std::move(takePiece))
{
    // Enough slots for a block, as the rows in it have different numbers with the same quotient by
    // 16.
    m_block.resize(kSpanRows);
    m_piece.reserve(kPieceBytes + 64 * 1024);
}

// The faces add up: 5 is 1 + 4, bold and underlined. The font properties are spelled out in each
// run, and since the run's XML serves as the string key, a change to them changes which cells
// share a string.
void ZNSheetXMLWriter::appendRun(std::string& runsXML, std::string_view text, int face)
{
    runsXML += "<r><rPr>";
    if (face & 1)
        runsXML += "<b/>";
    if (face & 2)
        runsXML += "<i/>";
    if (face & 4)
        runsXML += "<u/>";
    runsXML += "<sz val=\"11\"/><color theme=\"1\"/><rFont val=\"Calibri\"/><family val=\"2\"/><scheme "
               "val=\"minor\"/></rPr>";
    appendTextElement(runsXML, text);
    runsXML += "</r>";
}

void ZNSheetXMLWriter::addText(std::uint32_t row, std::uint16_t column, std::string_view text, int style)
{
    addCell(row, column, text, false, style);
}

void ZNSheetXMLWriter::addRuns(std::uint32_t row, std::uint16_t column, std::string_view runsXML, int style)
{
    addCell(row, column, runsXML, true, style);
}

const std::string& ZNSheetXMLWriter::columnName(std::uint16_t column)
{
    while (m_columnNames.size() <= column) {
        std::string name;
        // Letters come out last first, in a base 26 without a zero, hence the - 1. Column 27
        // starts with c = 28: 27 % 26 = 1 gives B, then c = 27 / 26 = 1 gives A, so the name is
        // AB.
        for (std::uint32_t c = std::uint32_t(m_columnNames.size()) + 1; c > 0; c = (c - 1) / 26)
            name.insert(name.begin(), char('A' + (c - 1) % 26));
        m_columnNames.push_back(std::move(name));
    }
    return m_columnNames[column];
}

void ZNSheetXMLWriter::addCell(std::uint32_t row, std::uint16_t column, std::string_view key, bool runs, int style)
{
    // The first cell sets all four extents; starting from the default zeros would pin the first
    // column at 0.
    if (!m_hasCells) {
        m_extents = {row, row, column, column};
        m_hasCells = true;
    }
    // Blocks go by row number, not by rows written: row 15 is in block 0 and row 16 in block 1,
    // even if nothing lies before them.
    if (m_rowsInBlock > 0 && row / kSpanRows != m_block[0].number / kSpanRows)
        writeBlock();
    if (m_rowsInBlock == 0 || m_block[m_rowsInBlock - 1].number != row) {
        Row& next = m_block[m_rowsInBlock++];
        next.number = row;
        next.firstColumn = next.lastColumn = column;
        // The slot is used again for block after block, so the previous row's cells have to go.
        next.cells.clear();
    }
    Row& current = m_block[m_rowsInBlock - 1];
    // No maximum is needed, because columns rise within a row; across rows they may not, so the
    // extents below compare.
    current.lastColumn = column;
    m_extents.lastRow = row;
    m_extents.firstColumn = std::min(m_extents.firstColumn, column);
    m_extents.lastColumn = std::max(m_extents.lastColumn, column);

    const std::uint32_t index = stringIndex(key, runs);
    std::string& out = current.cells;
    out += "<c r=\"";
    out += columnName(column);
    appendNumber(out, std::uint64_t(row) + 1);
    if (style != 0) {
        out += "\" s=\"";
        appendNumber(out, std::uint64_t(style));
    }
    out += "\" t=\"s\"><v>";
    appendNumber(out, index);
    out += "</v></c>";
}

std::uint32_t ZNSheetXMLWriter::stringIndex(std::string_view key, bool runs)
{
    // Counts references, repeated texts included, for the count attribute; the unique count is the
    // size of m_indices.
    ++m_stringCount;
    if (const auto found = m_indices.find(key); found != m_indices.end())
        return found->second;
    // Kept where it never moves, for the table's key.
    if (key.size() > m_keyBlockRoom) {
        const std::size_t size = std::max(kKeyBlockBytes, key.size());
        m_keyBlocks.push_back(std::make_unique<char[]>(size));
        m_keyBlockNext = m_keyBlocks.back().get();
        m_keyBlockRoom = size;
    }
    std::memcpy(m_keyBlockNext, key.data(), key.size());
    const std::string_view kept(m_keyBlockNext, key.size());
    m_keyBlockNext += key.size();
    m_keyBlockRoom -= key.size();
    // Taken before the insertion, so it equals the number of strings already in m_strings and thus
    // the position of the new one.
    const auto index = std::uint32_t(m_indices.size());
    m_indices.emplace(kept, index);
    m_strings += "<si>";
    // Runs are XML already and go in as they are; escaping them would turn their markup into
    // visible text.
    if (runs)
        m_strings += key;
    else
        appendTextElement(m_strings, key);
    m_strings += "</si>";
    return index;
}

void ZNSheetXMLWriter::writeBlock()
{
    // The span covers the whole block: rows using columns 0 to 2 and 1 to 4 both state 1:5.
    std::uint16_t first = m_block[0].firstColumn, last = m_block[0].lastColumn;
    for (std::size_t i = 1; i < m_rowsInBlock; ++i) {
        first = std::min(first, m_block[i].firstColumn);
        last = std::max(last, m_block[i].lastColumn);
    }
    std::string spans;
    appendNumber(spans, std::uint64_t(first) + 1);
    spans += ':';
    appendNumber(spans, std::uint64_t(last) + 1);
    for (std::size_t i = 0; i < m_rowsInBlock; ++i) {
        m_piece += "<row r=\"";
        appendNumber(m_piece, std::uint64_t(m_block[i].number) + 1);
        m_piece += "\" spans=\"";
        m_piece += spans;
        m_piece += "\">";
        m_piece += m_block[i].cells;
        m_piece += "</row>";
    }
    m_rowsInBlock = 0;
    if (m_piece.size() >= kPieceBytes) {
        m_takePiece(std::make_shared<const std::string>(std::move(m_piece)));
        // The string was moved from, so a fresh one is set up before more rows are appended.
        m_piece = std::string();
        m_piece.reserve(kPieceBytes + 64 * 1024);
    }
}

void ZNSheetXMLWriter::flush()
{
    // The last block is usually not full and no later row will push it out.
    if (m_rowsInBlock > 0)
        writeBlock();
    if (!m_piece.empty())
        m_takePiece(std::make_shared<const std::string>(std::move(m_piece)));
    m_piece = std::string();
}

std::string ZNSheetXMLWriter::sharedStringsHead() const
{
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
    appendNumber(head, m_stringCount);
    head += "\" uniqueCount=\"";
    appendNumber(head, m_indices.size());
    head += "\">";
    return head;
}

} // namespace zn
