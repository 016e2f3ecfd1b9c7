/*
 * Gathers the letters of a PDF page into text lines and derives from each line its string, left
 * edge, columns and character names. znPDFRawLinesOfPage drives the work: each letter joins the
 * first line whose narrow band it overlaps or starts a new one, and the finished lines are then
 * tidied and marked as paragraph continuations. The derived strings build on each other:
 * lineString inserts a marker at wide gaps, lineStringChunks splits at that marker, and
 * characterNameStringChunks trims the pieces to names. The readers are const yet sort the stored
 * letters by x on first use, so one line must not be read from several threads at once.
 */
#include "ScriptFormats/Pdf/ZNPDFScriptRawLine.h"

#include "ScriptFormats/ScriptFormatsLog.h"

#include <algorithm>
#include <limits>
#include <map>

namespace zn {

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The text without the given characters at either end.
template <class Strip> QString stripped(const QString& text, Strip strip)
{
    // When every character is stripped, begin reaches end, the second loop does nothing and the
    // result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QRectF united(const QRectF& a, const QRectF& b)
{
    // A letter of zero width and height still extends the result, whereas QRectF::united would
    // ignore it.
    const double left = std::min(a.left(), b.left());
    const double bottom = std::min(a.y(), b.y());
    const double right = std::max(a.x() + a.width(), b.x() + b.width());
    const double top = std::max(znPDFTop(a), znPDFTop(b));
    return QRectF(left, bottom, right - left, top - bottom);
}

// Whether the letter starts far enough right of the previous one to split the line.
bool startsChunk(const ZNPDFScriptRawLetter& previous, const ZNPDFScriptRawLetter& letter)
{
    // The gap must be wider than kGapWidth: after a letter ending at x = 100, one at 108 stays in
    // the same chunk and one at 109 starts a new one.
    return letter.bounds.x() - (previous.bounds.x() + previous.bounds.width()) > ZNPDFScriptRawLine::kGapWidth;
}

} // namespace

bool ZNPDFScriptRawLine::intersectsWith(const QRectF& r) const
{
    // Before the first letter there is no band, so an empty line attracts nothing.
    if (!m_hasBand)
        return false;
    // All comparisons are strict, so rectangles that merely touch do not overlap. The band spans
    // the page width, which leaves the height to decide for letters inside the page.
    const QRectF& band = m_comparingBounds;
    return band.x() < r.x() + r.width() && r.x() < band.x() + band.width() && band.y() < znPDFTop(r) &&
           r.y() < znPDFTop(band);
}

ZNPDFScriptRawLine* znPDFRawLineIntersectingWith(const QRectF& rect, const std::vector<ZNPDFScriptRawLinePtr>& lines)
{
    for (const ZNPDFScriptRawLinePtr& line : lines)
        if (line->intersectsWith(rect))
            return line.get();
    return nullptr;
}

void ZNPDFScriptRawLine::appendString(QChar letter, const QRectF& r, const QRectF& pageBounds, double marginRatio)
{
    m_pageBounds = pageBounds;
    // A letter at y = 700 with height 10 has its middle at 705 and gives a band 2 high, from 706
    // to 708. Keeping it so thin stops letters of neighbouring lines from joining this one.
    if (!m_hasBand) {
        // The band sits just above the first letter's middle and never moves.
        const double height = marginRatio * r.height();
        m_comparingBounds = QRectF(pageBounds.x(), znPDFMiddleY(r) + 0.5 * height, pageBounds.width(), height);
        m_hasBand = true;
    }
    m_bounds = m_hasBounds ? united(m_bounds, r) : r;
    m_hasBounds = true;
    m_letters.push_back({letter, r});
    // A single letter is already in order; any further one may belong left of the others, so the
    // next reader must sort.
    m_sorted = m_letters.size() < 2;
    // Measured downwards from the page top, so a smaller value is higher on the page. It follows
    // the united bounds, so a tall letter can shift the line and its place in the list.
    m_middleYPosition = znPDFTop(pageBounds) - znPDFMiddleY(m_bounds);
    // This string keeps the order of arrival; sorting, refining and dropping numbers change only
    // m_letters.
    m_contentString += letter;
}

void ZNPDFScriptRawLine::sortLetters() const
{
    if (m_sorted)
        return;
    // Letters with equal x keep the order in which the page gave them.
    std::stable_sort(
        m_letters.begin(), m_letters.end(),
        [](const ZNPDFScriptRawLetter& a, const ZNPDFScriptRawLetter& b) { return a.bounds.x() < b.bounds.x(); });
    m_sorted = true;
}

void ZNPDFScriptRawLine::refineLineString()
{
    if (m_letters.size() < 3)
        return;
    // First and last refer to the order in which the letters are stored, which is still the order
    // of arrival when znPDFRawLinesOfPage calls this.
    for (std::size_t i = 1; i + 1 < m_letters.size(); ++i)
        if (m_letters[i].letter == u'\n')
            m_letters[i].letter = u' ';
}

QString ZNPDFScriptRawLine::lineString() const
{
    sortLetters();
    QString text;
    text.reserve(qsizetype(m_letters.size()) + 16);
    // The gap test compares neighbours, so it holds only once the letters are sorted by x.
    for (std::size_t i = 0; i < m_letters.size(); ++i) {
        if (i > 0 && startsChunk(m_letters[i - 1], m_letters[i]))
            text += kGapMarker;
        text += m_letters[i].letter;
    }
    return text;
}

double ZNPDFScriptRawLine::minX() const
{
    // Both the front letter and the run of leading blanks are meaningful only in x order. Blanks
    // at 72 and 79 before a letter at 86 give 86, while one blank at 72 before a letter at 79
    // gives 72.
    sortLetters();
    if (m_letters.empty())
        return znPDFRounded(m_pageBounds.x());
    const auto firstVisible = std::find_if(m_letters.begin(), m_letters.end(),
                                           [](const ZNPDFScriptRawLetter& l) { return !isBlank(l.letter); });
    // A single leading blank counts as the line's edge; a run of them is indentation.
    if (firstVisible - m_letters.begin() > 1)
        return znPDFRounded(firstVisible == m_letters.end() ? m_pageBounds.x() : firstVisible->bounds.x());
    return znPDFRounded(m_letters.front().bounds.x());
}

std::vector<double> ZNPDFScriptRawLine::xPosOfChanks() const
{
    sortLetters();
    std::vector<double> positions;
    // Pieces made only of asterisks get a position here although lineStringChunks leaves them out,
    // so the two lists can differ in length.
    for (std::size_t i = 0; i < m_letters.size(); ++i)
        if (i == 0 || startsChunk(m_letters[i - 1], m_letters[i]))
            positions.push_back(znPDFRounded(m_letters[i].bounds.x()));
    return positions;
}

QStringList ZNPDFScriptRawLine::lineStringChunks() const
{
    QStringList chunks;
    const auto isAsterisk = [](QChar c) { return c == u'*'; };
    for (const QString& component : lineString().split(kGapMarker)) {
        // Revision asterisks alone make no chunk.
        if (stripped(component, isAsterisk).isEmpty())
            continue;
        // A piece of blanks alone ends up as an empty chunk and still counts as a column;
        // characterNameStringChunks drops it.
        chunks.push_back(stripped(component, [](QChar c) { return c == u'*' || isBlank(c); }));
    }
    return chunks;
}

QStringList ZNPDFScriptRawLine::characterNameStringChunks() const
{
    QStringList names;
    for (const QString& chunk : lineStringChunks()) {
        const QString upper = chunk.toUpper();
        qsizetype cut = -1;
        // The earliest marker decides the cut: in "ANNA (V.O.) (CONT'D)" they stand at 5 and 12,
        // so "ANNA" remains. Upper-casing can lengthen a text, as "ß" becomes "SS", and then a
        // position in the upper-case copy would not fit the chunk, so that search is left out.
        for (qsizetype at : {chunk.indexOf(QLatin1String("(O.")), chunk.indexOf(QLatin1String("(V.O.")),
                             upper.size() == chunk.size() ? upper.indexOf(QLatin1String("(CONT")) : qsizetype(-1)})
            if (at >= 0 && (cut < 0 || at < cut))
                cut = at;
        const QString candidate = (cut < 0 ? chunk : chunk.left(cut)).trimmed();
        // Nothing is left when the chunk starts with a marker, and a parenthetical such as
        // "(beat)" is no name.
        if (candidate.isEmpty() || (candidate.startsWith(u'(') && candidate.endsWith(u')')))
            continue;
        if (candidate.contains(u'\n'))
            qCDebug(lcScriptFormats) << "Line break inside a character name" << candidate << "on line" << lineNumber;
        names.push_back(candidate);
    }
    return names;
}

void ZNPDFScriptRawLine::dropLeadingLineOrSceneNumbers()
{
    // A number standing alone is kept, since without a second chunk there is no text it could
    // belong to.
    const QStringList chunks = lineStringChunks();
    if (chunks.size() < 2)
        return;
    // Only digits, dots and blanks qualify: "12." is removed, "12A" stays.
    if (!stripped(chunks.front(), [](QChar c) { return isBlank(c) || c.isDigit() || c == u'.'; }).isEmpty())
        return;
    // Before the first marker each letter gives exactly one character, so the marker's position is
    // also the number of letters to erase: 3 for "12." before a gap. lineString has sorted the
    // letters, so these are the leftmost ones.
    const qsizetype at = lineString().indexOf(kGapMarker);
    if (at > 0 && std::size_t(at) < m_letters.size())
        m_letters.erase(m_letters.begin(), m_letters.begin() + at);
}

QString ZNPDFScriptRawLine::description() const
{
    return QStringLiteral("[%1:%2 x=%3 type=%4] %5")
        .arg(pageNumber)
        .arg(lineNumberInPage)
        .arg(minX())
        .arg(int(dataType))
        .arg(lineString());
}

namespace {

// Lines stay ordered top to bottom as letters arrive. Only the line that took the letter can
// have moved, so it is moved to its place as a stable sort would put it.
void keepOrdered(std::vector<ZNPDFScriptRawLinePtr>& lines, std::size_t index)
{
    // The other lines are already in order, so at most one of the two loops moves anything, and
    // the strict comparisons leave lines of equal height where they are.
    const double y = lines[index]->middleYPosition();
    while (index > 0 && lines[index - 1]->middleYPosition() > y) {
        std::swap(lines[index - 1], lines[index]);
        --index;
    }
    while (index + 1 < lines.size() && lines[index + 1]->middleYPosition() < y) {
        std::swap(lines[index + 1], lines[index]);
        ++index;
    }
}

void markParagraphContinuations(const std::vector<ZNPDFScriptRawLinePtr>& lines)
{
    if (lines.size() < 2)
        return;
    std::vector<double> spacings(lines.size(), 0.0);
    std::map<double, std::size_t> counts;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The distance between the middles of neighbouring lines; the list runs downwards while y
        // grows upwards, hence upper minus lower.
        spacings[i] = znPDFMiddleY(lines[i - 1]->bounds()) - znPDFMiddleY(lines[i]->bounds());
        ++counts[znPDFRounded(spacings[i])];
    }
    const std::size_t threshold = std::max<std::size_t>(1, lines.size() / counts.size());
    // Where no spacing is frequent enough (all alike), every line continues the one above.
    double lineGap = std::numeric_limits<double>::infinity();
    // The map runs from small to large, so the tightest frequent spacing is taken as the gap
    // inside a paragraph.
    for (const auto& [spacing, count] : counts)
        if (count >= threshold) {
            lineGap = spacing;
            break;
        }
    // The spacings are unrounded while lineGap is rounded, so the 0.1 lets 12.05 pass for 12. The
    // first line of a page is never marked, because nothing above it is known here.
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (spacings[i] - 0.1 <= lineGap)
            lines[i]->belongToParagraphOfPreviousLine = true;
}

} // namespace

std::vector<ZNPDFScriptRawLinePtr> znPDFRawLinesOfPage(const ZNPDFPageLetters& letters, const QRectF& pageBounds,
                                                       bool dropLeadingLineOrSceneNumbers)
{
    std::vector<ZNPDFScriptRawLinePtr> lines;
    for (const ZNPDFScriptRawLetter& letter : letters) {
        // An oversized letter neither joins a line nor starts one, so it cannot stretch a line's
        // bounds or set a band too tall.
        if (letter.bounds.height() > ZNPDFScriptRawLine::kMaximumLetterHeight) {
            qCDebug(lcScriptFormats, "Skipping the letter '%s' of height %f", qPrintable(QString(letter.letter)),
                    letter.bounds.height());
            continue;
        }
        std::size_t index = 0;
        // Lines are searched from the top, so when a letter overlaps two bands the upper line
        // takes it.
        while (index < lines.size() && !lines[index]->intersectsWith(letter.bounds))
            ++index;
        if (index == lines.size())
            lines.push_back(std::make_shared<ZNPDFScriptRawLine>());
        lines[index]->appendString(letter.letter, letter.bounds, pageBounds);
        keepOrdered(lines, index);
    }
    for (const ZNPDFScriptRawLinePtr& line : lines)
        line->refineLineString();
    // Removing the numbers here makes minX report the edge of the text itself, which the grouping
    // by indent depends on.
    if (dropLeadingLineOrSceneNumbers)
        for (const ZNPDFScriptRawLinePtr& line : lines)
            line->dropLeadingLineOrSceneNumbers();
    // Spacings need the final bounds, so this waits until all letters are placed. The line and
    // page numbers of the returned lines are still 0.
    markParagraphContinuations(lines);
    return lines;
}

} // namespace zn
