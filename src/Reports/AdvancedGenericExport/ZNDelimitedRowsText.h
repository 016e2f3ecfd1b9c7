#pragma once

#include <QByteArray>
#include <QStringList>

namespace zn {

// Rows of cells as UTF-8 text, written as they come: CSV (a row a line, each ending in a line
// feed; a cell holding a comma, a quote or a line break quoted, its quotes doubled) or
// tab-separated (cells as they are, rows joined by line feeds). The bytes are those of the
// whole table's text converted at once.
class ZNDelimitedRowsText {
public:
    enum class Format { CSV, TSV };
    explicit ZNDelimitedRowsText(Format format) : m_format(format) { }

    void addRow(const QStringList& row);
    const QByteArray& text() const { return m_text; }
    // The text emptied, its room kept for the rows to come, which go on from those before.
    void clearKeepingRoom() { m_text.resize(0); }
    // The text so far; the writer is empty after.
    QByteArray takeText();

private:
    Format m_format;
    QByteArray m_text;
    bool m_anyRow = false;
};

} // namespace zn
