/*
 * Recognises the layout of a script's text and turns the cues of a DUB-bracket script into a
 * table. resolve() tests the plain text for bracket headers first and looks at table mark-up when
 * fewer than two are found. dubSquareBracketTable() walks the text line by line: a header line
 * opens a row, and the lines below it collect in that row's last cell. Both share the one header
 * pattern, and no result is kept between calls.
 */
#include "GenericImport/Readers/ZNRTFScriptFormatResolver.h"

#include <QRegularExpression>

namespace zn {

namespace {

const QRegularExpression& dubHeaderPattern()
{
    // Unicode properties widen \s to spaces such as the no-break space; digits and capitals stay
    // ASCII because they are written as ranges.
    static const QRegularExpression pattern(
        QStringLiteral("DUB\\[[0-9]+\\s[A-Z]+\\s[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]>"
                       "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\]"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& timecodePattern()
{
    static const QRegularExpression pattern(QStringLiteral("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
    return pattern;
}

// Stops at stopAfter matches, so a caller that must tell one from several passes 2 and a long
// script is not scanned to its end.
qsizetype countOf(const QRegularExpression& pattern, const QString& text, qsizetype stopAfter)
{
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext() && count < stopAfter; it.next())
        ++count;
    return count;
}

} // namespace

bool ZNRTFScriptFormatResolver::isDUBSquareBraketType(const QString& plainText)
{
    return countOf(dubHeaderPattern(), plainText, 2) > 1;
}

bool ZNRTFScriptFormatResolver::isTableType(const QString& rtf)
{
    return rtf.count(QLatin1String("\\trowd")) >= 1 && rtf.count(QLatin1String("\\row")) >= 2 &&
           rtf.count(QLatin1String("\\cell")) >= 3;
}

ZNRTFScriptFormatResolver::Layout ZNRTFScriptFormatResolver::resolve(const QString& rtfSource, const QString& plainText,
                                                                     bool hasTables)
{
    if (isDUBSquareBraketType(plainText))
        return Layout::DUBSquareBracket;
    return hasTables || isTableType(rtfSource) ? Layout::Table : Layout::PlainText;
}

std::optional<ZNTable> ZNRTFScriptFormatResolver::dubSquareBracketTable(const QString& plainText)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    ZNTable rows;
    bool collecting = false; // dialogue goes to the last row
    for (const QString& line : plainText.split(lineBreaks)) {
        const QRegularExpressionMatch header = dubHeaderPattern().match(line);
        // Exactly one header makes a cue: "DUB[12 INT 00:00:01:00>00:00:03:00] ANNA" gives ANNA,
        // 00:00:01:00, 00:00:03:00 and an empty dialogue cell.
        if (header.hasMatch() && countOf(dubHeaderPattern(), line, 2) == 1) {
            QStringList times;
            for (auto it = timecodePattern().globalMatch(line); it.hasNext() && times.size() < 2;)
                times.append(it.next().captured().trimmed());
            while (times.size() < 2)
                times.append(QString());
            rows.push_back({line.mid(header.capturedEnd()).trimmed(), times[0], times[1], QString()});
            collecting = true;
            continue;
        }
        // A broken cue header: what follows it belongs to no cue until the next header.
        if (line.startsWith(QLatin1String("DUB["))) {
            collecting = false;
            continue;
        }
        if (!collecting)
            continue;
        // A row exists here because collecting turns true only after a push_back.
        QString& dialogue = rows.back()[3];
        const QString text = line.trimmed();
        if (dialogue.isEmpty())
            dialogue = text;
        else
            dialogue += u' ' + text;
    }
    // Headers that share a line open no row, so the result can be none even where resolve()
    // answered DUBSquareBracket.
    if (rows.empty())
        return std::nullopt;
    // The document's last line break leaves an empty line, which would end the last cue in a space.
    for (QStringList& row : rows)
        row[3] = row[3].trimmed();
    rows.insert(rows.begin(), QStringList{QStringLiteral("Character"), QStringLiteral("Timecode In"),
                                          QStringLiteral("Timecode Out"), QStringLiteral("Dialogue")});
    return rows;
}

} // namespace zn
