/*
 * Reads RTF source into table elements or plain text, and assembles table elements into rows of
 * cells. RtfWalker splits the source into tokens and drops groups without body text;
 * rtfTableElements and rtfPlainText are two consumers of that walk. rtfTableElements then needs a
 * second pass, because whether a paragraph still belongs to a table shows only further on. From
 * there wordTableGroups splits the elements by table number, wordTableRows builds the cells of one
 * group, and mixedLanguageHandledTable may divide those cells by language.
 */
#include "GenericImport/Readers/ZNWordTableReader.h"

#include <QRegularExpression>
#include <QSet>

#include <cctype>
#include <map>

namespace zn {

namespace {

// Words whose group holds no body text. The walker asks only about the first word of a group, and
// the match is exact and case-sensitive.
bool isDestination(const QString& word)
{
    static const QSet<QString> destinations = {QStringLiteral("fonttbl"),
                                               QStringLiteral("colortbl"),
                                               QStringLiteral("stylesheet"),
                                               QStringLiteral("info"),
                                               QStringLiteral("pict"),
                                               QStringLiteral("fldinst"),
                                               QStringLiteral("listtable"),
                                               QStringLiteral("listoverridetable"),
                                               QStringLiteral("rsidtbl"),
                                               QStringLiteral("generator"),
                                               QStringLiteral("header"),
                                               QStringLiteral("footer"),
                                               QStringLiteral("headerl"),
                                               QStringLiteral("headerr"),
                                               QStringLiteral("headerf"),
                                               QStringLiteral("footerl"),
                                               QStringLiteral("footerr"),
                                               QStringLiteral("footerf"),
                                               QStringLiteral("object"),
                                               QStringLiteral("themedata"),
                                               QStringLiteral("colorschememapping"),
                                               QStringLiteral("latentstyles"),
                                               QStringLiteral("datastore"),
                                               QStringLiteral("xmlnstbl"),
                                               QStringLiteral("mmathPr"),
                                               QStringLiteral("pgdsctbl"),
                                               QStringLiteral("filetbl"),
                                               QStringLiteral("revtbl"),
                                               QStringLiteral("bkmkstart"),
                                               QStringLiteral("bkmkend"),
                                               QStringLiteral("footnote")};
    return destinations.contains(word);
}

// A flat walk over RTF source: control words with their parameters, group ends, text.
struct RtfToken {
    enum class Kind { Word, Text, GroupStart, GroupEnd } kind;
    // Without the backslash for a control word, so "\par" arrives as "par".
    QString word; // control word, or the text
    bool hasParameter = false;
    long parameter = 0;
};

class RtfWalker {
public:
    // Keeps only a reference: the source must live until walk has returned.
    explicit RtfWalker(const QString& source) : m_s(source) { }

    // Calls out for every token of the body (outside destinations), with the group's state.
    template <class Out> void walk(Out out)
    {
        // The state RTF scopes to a group: "{" copies it and "}" throws the copy away, so a change
        // inside a group ends with it and nested groups inherit skip.
        struct Group {
            bool skip = false;
            bool struck = false;
            int uc = 1;
        };
        // The bottom entry is never popped, so back() stays valid even when the source closes more
        // groups than it opened.
        std::vector<Group> stack{Group{}};
        int pendingSkip = 0; // fallback characters after a \u word still to drop
        const qsizetype n = m_s.size();
        qsizetype i = 0;
        bool groupJustOpened = false;
        while (i < n) {
            const QChar c = m_s[i];
            // A reference into the vector, which push_back may move. The branches for braces
            // therefore continue at once and do not touch g after changing the stack.
            Group& g = stack.back();
            if (c == u'{') {
                stack.push_back(stack.back());
                groupJustOpened = true;
                pendingSkip = 0;
                ++i;
                continue;
            }
            if (c == u'}') {
                if (stack.size() > 1)
                    stack.pop_back();
                groupJustOpened = false;
                pendingSkip = 0;
                ++i;
                continue;
            }
            if (c == u'\\') {
                if (i + 1 >= n)
                    break;
                const QChar d = m_s[i + 1];
                if (d == u'\'') { // \'hh, a byte of the code page; read as Latin-1
                    // Up to two hex digits, a byte only with both (toInt alone would take "-1" as well).
                    qsizetype digits = 0;
                    // For "\'e9" both digits are taken and give 0xE9, "é". For "\'4g" only the "4"
                    // is consumed, nothing is written, and "g" follows as text. The test against
                    // 128 keeps the argument of isxdigit in its allowed range.
                    while (digits < 2 && i + 2 + digits < n && m_s[i + 2 + digits].unicode() < 128 &&
                           std::isxdigit(m_s[i + 2 + digits].unicode()))
                        ++digits;
                    const bool ok = digits == 2;
                    const int value = ok ? m_s.mid(i + 2, 2).toInt(nullptr, 16) : 0;
                    i += 2 + digits;
                    groupJustOpened = false;
                    if (pendingSkip > 0) {
                        --pendingSkip;
                        continue;
                    }
                    if (ok && !g.skip)
                        out(RtfToken{RtfToken::Kind::Text, QString(QChar(value))}, g.struck);
                    continue;
                }
                if (d.isLetter() && d.unicode() < 128) {
                    qsizetype j = i + 1;
                    while (j < n && m_s[j].unicode() < 128 && m_s[j].isLetter())
                        ++j;
                    // The word is letters only; digits or a minus sign start its parameter, so
                    // "\li-360" is the word "li" with -360.
                    const QString word = m_s.mid(i + 1, j - i - 1);
                    RtfToken token{RtfToken::Kind::Word, word};
                    qsizetype k = j;
                    if (k < n && (m_s[k] == u'-' || m_s[k].isDigit())) {
                        // At most twelve characters are taken for the number, sign included.
                        qsizetype m = k + 1;
                        while (m < n && m_s[m].isDigit() && m - k < 12)
                            ++m;
                        bool ok = false;
                        token.parameter = m_s.mid(k, m - k).toLong(&ok);
                        token.hasParameter = ok;
                        k = m;
                    }
                    // One space after a control word only ends it and is no text; a second space
                    // would be text.
                    if (k < n && m_s[k] == u' ')
                        ++k;
                    i = k;
                    const bool opened = groupJustOpened;
                    groupJustOpened = false;
                    // Setting skip rather than searching for the closing brace lets the walk go on
                    // as usual; the "}" that pops this entry ends the skipping.
                    if (opened && isDestination(word)) {
                        g.skip = true;
                        continue;
                    }
                    if (word == QLatin1String("uc")) {
                        g.uc = int(token.parameter);
                        continue;
                    }
                    if (word == QLatin1String("u") && token.hasParameter) {
                        long value = token.parameter;
                        if (value < 0)
                            value += 65536;
                        if (!g.skip)
                            out(RtfToken{RtfToken::Kind::Text, QString(QChar(char16_t(value & 0xFFFF)))}, g.struck);
                        pendingSkip = g.uc;
                        continue;
                    }
                    if (word == QLatin1String("strike") || word == QLatin1String("strikedl") ||
                        word == QLatin1String("striked")) {
                        // "\strike" turns it on and "\strike0" off, for the rest of the current
                        // group.
                        g.struck = !token.hasParameter || token.parameter != 0;
                        continue;
                    }
                    if (word == QLatin1String("plain")) {
                        // "\plain" resets the character formatting, strike-through included.
                        g.struck = false;
                        continue;
                    }
                    // Words without a meaning here are handed on; the callers pick those they know
                    // and ignore the others.
                    if (!g.skip)
                        out(token, g.struck);
                    continue;
                }
                // Control symbols.
                groupJustOpened = false;
                i += 2;
                // "\*" marks a group that a reader may ignore if it does not know the word after
                // it. Here the group is skipped without looking at that word.
                if (d == u'*') {
                    g.skip = true;
                    continue;
                }
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                if (g.skip)
                    continue;
                // A backslash before a line break is another spelling of "\par". The non-breaking
                // space and hyphen become their plain forms, so that cells compare and split like
                // ordinary text. Symbols not listed here write nothing.
                if (d == u'{' || d == u'}' || d == u'\\')
                    out(RtfToken{RtfToken::Kind::Text, QString(d)}, g.struck);
                else if (d == u'~')
                    out(RtfToken{RtfToken::Kind::Text, QStringLiteral(" ")}, g.struck);
                else if (d == u'\n' || d == u'\r')
                    out(RtfToken{RtfToken::Kind::Word, QStringLiteral("par")}, g.struck);
                else if (d == u'_')
                    out(RtfToken{RtfToken::Kind::Text, QStringLiteral("-")}, g.struck);
                continue;
            }
            groupJustOpened = false;
            // Bare line breaks only wrap the source; the breaks of the text are written as "\par"
            // or "\line".
            if (c == u'\n' || c == u'\r') {
                ++i;
                continue;
            }
            if (pendingSkip > 0) {
                --pendingSkip;
                ++i;
                continue;
            }
            // The character at i is none of the stop characters, so the run is at least one long
            // and the walk advances.
            qsizetype j = i;
            while (j < n && m_s[j] != u'\\' && m_s[j] != u'{' && m_s[j] != u'}' && m_s[j] != u'\n' && m_s[j] != u'\r')
                ++j;
            if (!g.skip)
                out(RtfToken{RtfToken::Kind::Text, m_s.mid(i, j - i)}, g.struck);
            i = j;
        }
    }

private:
    const QString& m_s;
};

} // namespace

// For "\trowd\intbl A\cell\row\pard B" the result is the text "A", a cell end and a row end, each
// with table 1. The "\pard" finds neither "\intbl" nor "\trowd" after it, so the table ends there
// and "B" is left out.
ZNWordTableElements rtfTableElements(const QString& rtf)
{
    // First the flat stream, with paragraph marks, then the parts inside tables.
    struct Item {
        enum class Kind { Text, Cell, Row, Trowd, Pard, Intbl, Par } kind;
        QString text;
        bool struck = false;
    };
    std::vector<Item> items;
    RtfWalker(rtf).walk([&](const RtfToken& token, bool struck) {
        if (token.kind == RtfToken::Kind::Text) {
            items.push_back({Item::Kind::Text, token.word, struck});
            return;
        }
        const QString& w = token.word;
        // Nested cells and rows are treated like outer ones, so a nested table adds its rows to
        // the table around it.
        if (w == QLatin1String("cell") || w == QLatin1String("nestcell"))
            items.push_back({Item::Kind::Cell, {}});
        else if (w == QLatin1String("row") || w == QLatin1String("nestrow"))
            items.push_back({Item::Kind::Row, {}});
        else if (w == QLatin1String("trowd"))
            items.push_back({Item::Kind::Trowd, {}});
        else if (w == QLatin1String("pard"))
            items.push_back({Item::Kind::Pard, {}});
        else if (w == QLatin1String("intbl"))
            items.push_back({Item::Kind::Intbl, {}});
        else if (w == QLatin1String("par")) {
            // The mark stands before its line break and stops the look-ahead at the paragraph's
            // end. The break itself keeps the paragraphs of one cell on separate lines.
            items.push_back({Item::Kind::Par, {}});
            items.push_back({Item::Kind::Text, QStringLiteral("\n"), struck});
        } else if (w == QLatin1String("line"))
            items.push_back({Item::Kind::Text, QStringLiteral("\n"), struck});
        else if (w == QLatin1String("tab"))
            items.push_back({Item::Kind::Text, QStringLiteral("\t"), struck});
        else if (w == QLatin1String("emdash"))
            items.push_back({Item::Kind::Text, QString(QChar(0x2014)), struck});
        else if (w == QLatin1String("endash"))
            items.push_back({Item::Kind::Text, QString(QChar(0x2013)), struck});
        else if (w == QLatin1String("lquote") || w == QLatin1String("rquote"))
            items.push_back({Item::Kind::Text, QString(QChar(w == QLatin1String("lquote") ? 0x2018 : 0x2019)), struck});
        else if (w == QLatin1String("ldblquote") || w == QLatin1String("rdblquote"))
            items.push_back(
                {Item::Kind::Text, QString(QChar(w == QLatin1String("ldblquote") ? 0x201C : 0x201D)), struck});
    });

    ZNWordTableElements elements;
    bool inside = false;
    // Goes up each time a table is left, so two tables with a paragraph between them never share a
    // number.
    int table = 1;
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        switch (item.kind) {
        case Item::Kind::Pard: {
            // Only a table that is open can end here; outside one a paragraph reset changes
            // nothing.
            if (!inside)
                break;
            // "\intbl" may stand anywhere in the paragraph, not only right after "\pard".
            bool inTable = false;
            // Looks through the rest of this paragraph only. Text is passed over, and the end of
            // the paragraph, cell or row, or another reset, settles that it lies outside.
            for (size_t m = k + 1; m < items.size(); ++m) {
                const Item::Kind kind = items[m].kind;
                // A paragraph reset between rows, before the next row's definition, stays inside.
                if (kind == Item::Kind::Intbl || kind == Item::Kind::Trowd) {
                    inTable = true;
                    break;
                }
                if (kind == Item::Kind::Par || kind == Item::Kind::Cell || kind == Item::Kind::Row ||
                    kind == Item::Kind::Pard)
                    break;
            }
            if (!inTable) {
                inside = false;
                ++table;
            }
            break;
        }
        case Item::Kind::Intbl:
        case Item::Kind::Par:
            break;
        case Item::Kind::Trowd:
            // Each row starts with its own "\trowd". The flag is merely set again, so consecutive
            // rows keep one table number.
            inside = true;
            break;
        case Item::Kind::Cell:
        case Item::Kind::Row:
        case Item::Kind::Text:
            // Text between tables is dropped.
            if (!inside)
                break;
            elements.push_back({item.kind == Item::Kind::Cell  ? ZNWordTableElement::Kind::Cell
                                : item.kind == Item::Kind::Row ? ZNWordTableElement::Kind::Row
                                                               : ZNWordTableElement::Kind::Text,
                                item.text, item.struck, table});
            break;
        }
    }
    return elements;
}

// Unlike the table elements this covers the text outside tables as well. Cells end in a tab and
// rows in a line break, and struck text is included, since the flag is not looked at.
QString rtfPlainText(const QString& rtf)
{
    QString text;
    RtfWalker(rtf).walk([&](const RtfToken& token, bool) {
        if (token.kind == RtfToken::Kind::Text)
            text += token.word;
        else if (token.word == QLatin1String("par") || token.word == QLatin1String("line") ||
                 token.word == QLatin1String("row"))
            text += u'\n';
        else if (token.word == QLatin1String("tab") || token.word == QLatin1String("cell"))
            text += u'\t';
    });
    return text;
}

std::vector<ZNWordTableElements> wordTableGroups(const ZNWordTableElements& elements)
{
    std::vector<ZNWordTableElements> groups;
    for (size_t i = 0; i < elements.size(); ++i) {
        // Compares with the element before it only, so the elements of a table must stand
        // together: the numbers 1, 1, 2 give groups of two and one. The test for i == 0 also makes
        // sure a group exists before back() is used.
        if (i == 0 || elements[i].tableIndex != elements[i - 1].tableIndex)
            groups.emplace_back();
        groups.back().push_back(elements[i]);
    }
    return groups;
}

// Text gathers in cell until a cell end moves it into row, and a row end moves row into rows. With
// single lines the pieces "a\n", "b\n" and a cell end give "a b"; with several lines allowed they
// give "a\nb".
ZNTable wordTableRows(const ZNWordTableElements& group, const ZNWordTableOptions& options)
{
    ZNTable rows;
    std::optional<QStringList> row;
    QString cell;
    for (const ZNWordTableElement& element : group) {
        switch (element.kind) {
        case ZNWordTableElement::Kind::Row:
            // Only a cell end creates the row, so a row end without cells before it adds nothing.
            if (row)
                rows.push_back(*row);
            row.reset();
            // Text after the last cell end belongs to no cell; kept, it would run into the first
            // cell of the next row.
            cell.clear();
            break;
        case ZNWordTableElement::Kind::Cell: {
            if (!row)
                row.emplace();
            QString text = cell.trimmed();
            if (!options.multipleLinesAllowed) {
                QStringList lines = text.split(u'\n');
                for (QString& line : lines)
                    line = line.trimmed();
                // Blank lines go first, or the join would leave double spaces.
                lines.removeAll(QString());
                text = lines.join(u' ');
            }
            row->append(text);
            cell.clear();
            break;
        }
        case ZNWordTableElement::Kind::Text:
            // A cell whose text is struck throughout still becomes an empty cell, so the columns
            // after it keep their places.
            if (element.struck && options.shouldIgnoreTextWithStrikeThrough)
                break;
            cell += element.text;
            break;
        }
    }
    return rows;
}

// Tests characters, not language: letters and digits must be ASCII, while punctuation of any
// script, spaces and control characters are let through. "OK, 5!" passes and "café" does not; an
// empty line passes.
bool isEnglishLine(const QString& line)
{
    static const QString extra =
        QStringLiteral("\u00BF\u2014-=+%@\"!?.,\u201C\u201D'_\u2018\u2019\uFF01\uFF0C\u3002\uFF1A\u00A1\u2026<>");
    for (const QChar c : line) {
        if (c == u' ' || c.isPunct() || c.category() == QChar::Other_Control || extra.contains(c))
            continue;
        if (c.unicode() < 33 || c.unicode() > 126)
            return false;
    }
    return true;
}

// A cell "Hi\nДа" becomes the two cells "Hi" and "Да". Cells to its right move one place along,
// and rows without such a cell keep their width.
ZNTable mixedLanguageHandledTable(const ZNTable& table, bool duplicatePrimaryIntoEmptySecondary)
{
    std::map<qsizetype, int> primaryCounts, secondaryCounts;
    ZNTable out;
    for (const QStringList& row : table) {
        QStringList split;
        for (qsizetype i = 0; i < row.size(); ++i) {
            QStringList lines;
            for (const QString& line : row[i].split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"))))
                if (!line.trimmed().isEmpty())
                    lines.append(line);
            // Fewer than two lines with content leave nothing to divide, and the cell stays
            // exactly as it was.
            if (lines.size() < 2) {
                split.append(row[i]);
                continue;
            }
            // Two lines of the same kind divide the cell too, with one half empty: "Hi\nyou" gives
            // "Hi you" and "". That empty half is what the duplication below may fill.
            QStringList primary, secondary;
            for (const QString& line : lines)
                (isEnglishLine(line) ? primary : secondary).append(line);
            split.append(primary.join(u' ').trimmed());
            split.append(secondary.join(u' ').trimmed());
            ++primaryCounts[i];
            ++secondaryCounts[i + 1];
        }
        out.push_back(split);
    }
    // Both maps are filled together. The test for empty ones matters because most() dereferences
    // the largest entry, which an empty map does not have.
    if (!duplicatePrimaryIntoEmptySecondary || primaryCounts.empty() || secondaryCounts.empty())
        return out;
    auto most = [](const std::map<qsizetype, int>& counts) {
        // Ties go to the leftmost column.
        return std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })
            ->first;
    };
    const qsizetype primary = most(primaryCounts), secondary = most(secondaryCounts);
    for (QStringList& row : out) {
        // Nothing to copy from: the row is too short or its primary cell is empty.
        if (primary >= row.size() || row[primary].isEmpty())
            continue;
        // With primary 0 and secondary 1, {"Hi you", ""} becomes {"Hi you", "Hi you"} and the
        // shorter {"Yes"} becomes {"Yes", "Yes"}. A secondary cell that has text is left alone.
        if (secondary < row.size()) {
            if (row[secondary].isEmpty())
                row[secondary] = row[primary];
        } else {
            row.append(row[primary]);
        }
    }
    return out;
}

} // namespace zn
