/*
 * Finds notes written inside a pair of enclosure characters and separates them from the rest of
 * the text. The single detector scans for one pair, and the group merges the matches of several
 * detectors into one sorted list. Both hand their own matchesFromString to processText, which
 * walks the matches from left to right, copies the text between them and keys each note by its
 * place in the output. That walk relies on matches that ascend by location and do not overlap.
 */
#include "GenericImport/Detector/ZNNoteStringDetector.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

namespace {

// Punctuation that is written against the word before it.
bool closesUp(QChar c)
{
    static const QString marks =
        QStringLiteral(".,!?;:\u2026)]}\u00BB\u201D\u2019\u3001\u3002\uFF0C\uFF01\uFF1F\uFF1B\uFF1A");
    return marks.contains(c);
}

// In "Hello (off) world" the match covers 6 to 11: "Hello" and one blank are written, the note
// gets key 6, and "world" follows, giving "Hello world". Match locations refer to the trimmed
// text, so the pieces must be cut from it and not from the original.
QString processText(const QString& text, ZNNotesDict* notes,
                    const std::function<std::vector<ZNDetectResult>(const QString&)>& matchesOf)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    const auto matches = matchesOf(trimmed);
    if (matches.empty())
        return trimmed;
    QString output;
    ZNNotesDict found;
    // Text that goes on with punctuation right after a note closes up to the word before it
    // ("Hello there (laughs)." gives "Hello there."): the note stays where the blank was.
    auto append = [&output, &found](QStringView piece) {
        if (!piece.isEmpty() && closesUp(piece.front()) && output.endsWith(u' ')) {
            // A note recorded at the very end of the output has the output's size as its key, so
            // it must move back with the chopped blank. In "Hello there (laughs)." the key goes
            // from 12 to 11. Map keys are const, hence the extract and insert.
            const qsizetype blank = output.size();
            output.chop(1);
            if (auto note = found.extract(blank)) {
                note.key() = blank - 1;
                found.insert(std::move(note));
            }
        }
        output += piece;
    };
    qsizetype cursor = 0;
    for (const auto& match : matches) {
        if (cursor < match.location) {
            append(QStringView(trimmed).mid(cursor, match.location - cursor).trimmed());
            output += u' ';
        }
        found[output.size()] = match.matchingString;
        cursor = match.end();
    }
    if (cursor < trimmed.size())
        append(QStringView(trimmed).mid(cursor).trimmed());
    if (notes)
        *notes = std::move(found);
    return output;
}

bool overlaps(const ZNDetectResult& a, const ZNDetectResult& b)
{
    // An empty range covers no character, so it clashes with nothing.
    if (a.length == 0 || b.length == 0)
        return false;
    // Ranges are half-open, so neighbours that merely touch, such as 0 to 3 and 3 to 6, do not
    // overlap.
    return a.location < b.end() && b.location < a.end();
}

} // namespace

std::vector<ZNDetectResult> ZNNoteStringDetector::matchesFromString(const QString& text) const
{
    std::vector<ZNDetectResult> results;
    // Each side must be exactly one UTF-16 unit; an empty or longer enclosure finds nothing.
    if (m_open.size() != 1 || m_close.size() != 1)
        return results;
    const QChar open = m_open.front();
    const QChar close = m_close.front();
    std::vector<qsizetype> stack;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The closing character is tested first so that a pair using the same character on both
        // sides works: with an empty stack it opens, otherwise it closes.
        if (c == close && !stack.empty()) {
            const qsizetype start = stack.back();
            stack.pop_back();
            // The stack is empty after the pop only for an outermost pair, so "(a (b))" gives one
            // match of length 7.
            if (!m_topLevelOnly || stack.empty()) {
                results.push_back(
                    {start, i - start + 1, text.mid(start, i - start + 1), static_cast<std::uint64_t>(results.size())});
            }
        } else if (c == open) {
            stack.push_back(i);
        }
    }
    return results;
}

bool ZNNoteStringDetector::matchesExistInString(const QString& text) const
{
    return !matchesFromString(text).empty();
}

QString ZNNoteStringDetector::processedStringFrom(const QString& text, ZNNotesDict* notes) const
{
    return processText(text, notes, [this](const QString& t) { return matchesFromString(t); });
}

QString ZNNoteStringDetector::noteFromNotesDict(const ZNNotesDict* notes)
{
    if (!notes)
        return {};
    QStringList parts;
    for (const auto& [key, note] : *notes)
        parts << note;
    return parts.join(u' ');
}

QStringList ZNNoteStringDetector::enclosureOptions()
{
    return {QStringLiteral("[ ]"), QStringLiteral("( )"), QStringLiteral("< >"), QStringLiteral("{ }")};
}

std::vector<ZNDetectResult> ZNNoteStringDetectorGroup::matchesFromString(const QString& text) const
{
    std::vector<ZNDetectResult> accepted;
    for (const auto& detector : m_detectors) {
        const auto matches = detector.matchesFromString(text);
        // The count is taken before this detector adds its own matches, so they are compared only
        // with those of earlier detectors. With "()" before "[]", the text "(a [b) c]" keeps 0 to
        // 6 and drops 3 to 9.
        const auto earlier = accepted.size();
        for (const auto& match : matches) {
            const bool clash = std::any_of(accepted.begin(), accepted.begin() + qsizetype(earlier),
                                           [&](const ZNDetectResult& other) { return overlaps(match, other); });
            if (!clash)
                accepted.push_back(match);
        }
    }
    // Matches were gathered detector by detector, while processText needs them in text order.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const ZNDetectResult& a, const ZNDetectResult& b) { return a.compare(b) < 0; });
    return accepted;
}

bool ZNNoteStringDetectorGroup::matchesExistInString(const QString& text) const
{
    // Clashes need no check here: the first detector that finds something has nothing earlier to
    // clash with.
    return std::any_of(m_detectors.begin(), m_detectors.end(),
                       [&](const ZNNoteStringDetector& d) { return d.matchesExistInString(text); });
}

QString ZNNoteStringDetectorGroup::processedStringFrom(const QString& text, ZNNotesDict* notes) const
{
    return processText(text, notes, [this](const QString& t) { return matchesFromString(t); });
}

QString ZNNoteStringDetectorGroup::description() const
{
    if (m_detectors.empty())
        return QCoreApplication::translate("ZNNoteStringDetectorGroup", "...");
    QStringList parts;
    for (const auto& detector : m_detectors)
        parts << detector.description();
    return parts.join(QStringLiteral(", "));
}

} // namespace zn
