#pragma once

#include "GenericImport/Readers/ZNOfficeTables.h"

#include <QString>

#include <vector>

namespace zn {

// One piece of a Word table as the readers see it: a cell or row end, or text with whether it is
// struck through. Both the RTF and the .docx reader produce these, so cells are assembled once.
struct ZNWordTableElement {
    enum class Kind { Text, Cell, Row };
    Kind kind = Kind::Text;
    QString text;
    bool struck = false;
    int tableIndex = 0; // elements of one table share it
};
using ZNWordTableElements = std::vector<ZNWordTableElement>;

struct ZNWordTableOptions {
    bool multipleLinesAllowed = false; // else a cell's lines are joined by a space
    bool shouldIgnoreTextWithStrikeThrough = true;
};

// The elements that lie inside tables, numbered per table, from RTF source text (as LibreOffice
// or Word write it). Text counts at any group depth except inside destinations (font and colour
// tables, style sheet, information, pictures, field instructions, "\*" groups).
ZNWordTableElements rtfTableElements(const QString& rtf);
// The body text of RTF source, paragraphs as lines (for documents without tables).
QString rtfPlainText(const QString& rtf);

// Elements grouped per table, in order.
std::vector<ZNWordTableElements> wordTableGroups(const ZNWordTableElements& elements);
// The rows of one table; a row no row end closes is dropped.
ZNTable wordTableRows(const ZNWordTableElements& group, const ZNWordTableOptions& options);

// Cells that hold lines of two languages become two cells, the lines of plain ASCII first.
ZNTable mixedLanguageHandledTable(const ZNTable& table, bool duplicatePrimaryIntoEmptySecondary);
bool isEnglishLine(const QString& line);

} // namespace zn
