/*
 * Assigns a screenplay line type to each raw line of a PDF, working from left edges first and
 * wording second. analyseIndentations groups the lines by left edge, picks one group as character
 * names and another as dialogue, and lets the remaining groups vote on their type by the words of
 * their lines. processRawLines then walks the lines in order, taking the group's type where there
 * is one and otherwise judging by content and by the line before. It relies on the groups and the
 * set of names that analyseIndentations leaves in the members, so that must run first on the same
 * lines. The lines are held by plain pointers and must outlive the detector's use of them.
 */
#include "ScriptFormats/Pdf/ZNPDFScriptLineDataTypeDetector.h"

#include "ScriptFormats/ScriptFormatsLog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace zn {

namespace {

// ZNPDFScriptRawLine::minX gives whole numbers, so 0.1 only absorbs floating-point noise: 72 and
// 73 are different indents.
bool sameIndent(double a, double b)
{
    return std::fabs(a - b) < 0.1;
}

} // namespace

void ZNPDFScriptIndentation::calculateValues()
{
    // Without lines the mean would be 0 / 0, so the distance keeps its current value.
    if (rawLines.empty())
        return;
    // With a page 612 wide starting at x = 0, a line at 252 adds 306 - 252 = 54, while one at 400
    // adds -94 because it starts right of the centre.
    double sum = 0;
    for (const ZNPDFScriptRawLine* line : rawLines)
        sum += line->pageBounds().x() + line->pageBounds().width() / 2 - line->minX();
    averageDistanceFromCentre = sum / double(rawLines.size());
}

QString ZNPDFScriptIndentation::description() const
{
    return QStringLiteral("indent %1 type %2 frequency %3 distance %4: %5")
        .arg(indentValue)
        .arg(int(suggestedLineDataType))
        .arg(frequency)
        .arg(averageDistanceFromCentre)
        .arg(sampleLine);
}

bool ZNPDFScriptLineDataTypeDetector::textLikeScenes(const QString& text)
{
    // The match is case-sensitive and may sit anywhere in the text, so "12 INT. HOUSE" passes and
    // "int. house" does not.
    return text.contains(QLatin1String("EXT.")) || text.contains(QLatin1String("INT."));
}

bool ZNPDFScriptLineDataTypeDetector::textLikeCharacterNames(const QString& text)
{
    // Upper-casing lets "(cont'd)" match as well; both the typographic and the straight apostrophe
    // are listed because either may occur in the page text.
    const QString upper = text.toUpper();
    for (const QString& marker : {QStringLiteral("(CONT\u2019D)"), QStringLiteral("(CONT'D)"), QStringLiteral("(O.C.)"),
                                  QStringLiteral("(O.S.)"), QStringLiteral("(V.O.)")})
        if (upper.contains(marker))
            return true;
    return false;
}

bool ZNPDFScriptLineDataTypeDetector::textLikeComments(const QString& text)
{
    // "(CONTINUED)" has the shape of a parenthetical but is a page-break notice, so it is excluded
    // in whatever case it is written.
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(u'(') && trimmed.endsWith(u')') && trimmed.toUpper() != QLatin1String("(CONTINUED)");
}

bool ZNPDFScriptLineDataTypeDetector::textLikeTransition(const QString& text)
{
    // Only the start of the line counts, which is why "SLAM CUT TO" and "JUMP CUT TO" need entries
    // of their own beside "CUT TO".
    const QString upper = text.trimmed().toUpper();
    for (const char* start : {"BLACKOUT", "DISSOLVE TO", "FADE OUT", "FADE TO", "CUT TO", "SLAM CUT TO", "JUMP CUT TO"})
        if (upper.startsWith(QLatin1String(start)))
            return true;
    return false;
}

ZNPDFScriptIndentation* ZNPDFScriptLineDataTypeDetector::indentationWithIndentValue(double x) const
{
    // The pointer returned is owned by m_indentations and dies when analyseIndentations clears
    // that list.
    for (const auto& indentation : m_indentations)
        if (sameIndent(indentation->indentValue, x))
            return indentation.get();
    return nullptr;
}

ZNPDFScriptIndentation* ZNPDFScriptLineDataTypeDetector::findCharacterLikeIndent() const
{
    // Sorting by distance and taking the first group that is not negative finds the left edge
    // closest to the page centre from the left. With distances -94, 54 and 234, the group at 54
    // wins if it is frequent enough. The distances must have been calculated before this runs.
    std::vector<ZNPDFScriptIndentation*> byDistance;
    for (const auto& indentation : m_indentations)
        byDistance.push_back(indentation.get());
    std::stable_sort(byDistance.begin(), byDistance.end(), [](const auto* a, const auto* b) {
        return a->averageDistanceFromCentre < b->averageDistanceFromCentre;
    });
    // A twentieth of all lines, rounded down: 200 lines ask for 10, and fewer than 20 lines ask
    // for none, so a short script can still find its characters.
    const std::size_t minimum = m_rawLines.size() / 20;
    for (ZNPDFScriptIndentation* indentation : byDistance)
        qCDebug(lcScriptFormats).noquote() << indentation->description();
    for (ZNPDFScriptIndentation* indentation : byDistance)
        if (indentation->averageDistanceFromCentre >= 0 && indentation->frequency >= minimum)
            return indentation;
    return nullptr;
}

ZNPDFScriptIndentation*
ZNPDFScriptLineDataTypeDetector::findScriptLikeIndent(const ZNPDFScriptIndentation& characterIndent) const
{
    // Dialogue has to be more common than character names: a tenth of all lines, so 20 out of 200.
    const std::size_t minimum = m_rawLines.size() / 10;
    bool afterCharacter = false;
    // The candidate is the line directly below a character line, read in document order. A
    // parenthetical there, or a group that is too rare, ends the attempt until the next character
    // line; several character lines in a row keep it open.
    for (const ZNPDFScriptRawLine* line : m_rawLines) {
        const double x = line->minX();
        if (sameIndent(x, characterIndent.indentValue)) {
            afterCharacter = true;
            continue;
        }
        if (afterCharacter && !textLikeComments(line->lineString())) {
            ZNPDFScriptIndentation* indentation = indentationWithIndentValue(x);
            if (indentation && indentation->frequency >= minimum)
                return indentation;
        }
        afterCharacter = false;
    }
    return nullptr;
}

void ZNPDFScriptLineDataTypeDetector::findSuggestedLineDataType(ZNPDFScriptIndentation& indentation) const
{
    // The character and dialogue groups were typed from their position, and the vote must not
    // override that.
    if (indentation.suggestedLineDataType != ZNPDFScriptLineDataType::None)
        return;
    using Type = ZNPDFScriptLineDataType;
    const std::array<std::pair<bool (*)(const QString&), Type>, 4> tests{{{textLikeScenes, Type::Scene},
                                                                          {textLikeCharacterNames, Type::Character},
                                                                          {textLikeComments, Type::Comment},
                                                                          {textLikeTransition, Type::Transition}}};
    // Each line gives at most one vote, to the first test it passes, so a line matching two tests
    // counts only for the earlier one.
    std::array<std::size_t, 4> votes{};
    for (const ZNPDFScriptRawLine* line : indentation.rawLines) {
        const QString text = line->lineString();
        for (std::size_t i = 0; i < tests.size(); ++i)
            if (tests[i].first(text)) {
                ++votes[i];
                break;
            }
    }
    // A tie goes to the type tested first.
    const std::size_t best = std::size_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
    // Half is rounded down, so 2 votes out of 5 lines are enough. For a group of one line half is
    // 0, and the check for at least one vote keeps it from becoming a scene without any match.
    if (votes[best] > 0 && votes[best] >= indentation.rawLines.size() / 2)
        indentation.suggestedLineDataType = tests[best].second;
}

void ZNPDFScriptLineDataTypeDetector::analyseIndentations()
{
    // Groups from an earlier run are destroyed here, so pointers handed out before this call are
    // no longer valid.
    m_indentations.clear();
    m_characterNames.clear();
    // An exact lookup on a double works because minX returns rounded values; unrounded edges would
    // scatter one column over many groups.
    std::unordered_map<double, ZNPDFScriptIndentation*> byIndent;
    for (ZNPDFScriptRawLine* line : m_rawLines) {
        const double x = line->minX();
        // A new key starts as a null pointer, which marks the first line of a group; assigning
        // through the reference stores the group in the map. The groups live on the heap, so these
        // pointers survive growth of the vector.
        ZNPDFScriptIndentation*& indentation = byIndent[x];
        if (!indentation) {
            m_indentations.push_back(std::make_unique<ZNPDFScriptIndentation>());
            indentation = m_indentations.back().get();
            indentation->indentValue = x;
            indentation->sampleLine = line->lineString();
        }
        ++indentation->frequency;
        indentation->rawLines.push_back(line);
    }
    // The sort is stable, so groups of equal frequency stay in the order in which they first
    // appear in the script.
    std::stable_sort(m_indentations.begin(), m_indentations.end(),
                     [](const auto& a, const auto& b) { return a->frequency > b->frequency; });
    // findCharacterLikeIndent compares these averages, so they must be ready before it is called.
    for (const auto& indentation : m_indentations)
        indentation->calculateValues();

    ZNPDFScriptIndentation* character = findCharacterLikeIndent();
    if (character) {
        character->suggestedLineDataType = ZNPDFScriptLineDataType::Character;
        if (ZNPDFScriptIndentation* script = findScriptLikeIndent(*character))
            script->suggestedLineDataType = ZNPDFScriptLineDataType::Script;
    }
    for (const auto& indentation : m_indentations)
        findSuggestedLineDataType(*indentation);
    // Names come only from the character group; processRawLines uses them to recognise names
    // standing at other indents, as in side-by-side dialogue.
    if (character)
        for (const ZNPDFScriptRawLine* line : character->rawLines)
            for (const QString& name : line->characterNameStringChunks())
                if (!name.isEmpty() && !textLikeComments(name))
                    m_characterNames.insert(name);
}

bool ZNPDFScriptLineDataTypeDetector::containsSceneInRawLine(const ZNPDFScriptRawLine& line) const
{
    const QStringList chunks = line.lineStringChunks();
    return std::any_of(chunks.begin(), chunks.end(), textLikeScenes);
}

bool ZNPDFScriptLineDataTypeDetector::containsCharacterNamesInRawLine(const ZNPDFScriptRawLine& line) const
{
    // Names are compared exactly, case included, and a single unknown name rejects the whole line.
    const QStringList names = line.characterNameStringChunks();
    return std::all_of(names.begin(), names.end(),
                       [this](const QString& name) { return m_characterNames.contains(name); });
}

void ZNPDFScriptLineDataTypeDetector::processRawLines()
{
    using Type = ZNPDFScriptLineDataType;
    // The number of columns the next dialogue line should have; a line that introduces two
    // speakers raises it to 2.
    qsizetype expectedChunks = 1;
    Type previousType = Type::None;
    double previousX = 0;
    for (ZNPDFScriptRawLine* line : m_rawLines) {
        const double x = line->minX();
        const qsizetype chunks = line->lineStringChunks().size();
        Type type = Type::None;
        const ZNPDFScriptIndentation* indentation = indentationWithIndentValue(x);
        // The type of the group outranks the line's own words; the content tests below serve only
        // lines whose indent received no type.
        if (indentation && indentation->suggestedLineDataType != Type::None) {
            type = indentation->suggestedLineDataType;
            expectedChunks = chunks;
        } else if (containsSceneInRawLine(*line)) {
            type = Type::Scene;
        } else if (containsCharacterNamesInRawLine(*line)) {
            type = Type::Character;
            // "ANNA" and "BEN" separated by a wide gap set this to 2, so a following line with two
            // chunks is taken as their dialogue.
            expectedChunks = line->characterNameStringChunks().size();
        } else if (chunks == expectedChunks) {
            // Directly below a name any left edge will do, but after a comment or dialogue the
            // line must keep the same edge to count as dialogue.
            if (previousType == Type::Character ||
                ((previousType == Type::Comment || previousType == Type::Script) && sameIndent(x, previousX)))
                type = Type::Script;
        } else if (chunks < expectedChunks) {
            // One column of a side-by-side dialogue going on alone.
            if ((previousType == Type::Character || previousType == Type::Comment || previousType == Type::Script) &&
                line->belongToParagraphOfPreviousLine)
                type = previousType;
        }
        // A line that matched nothing gets None, which also breaks the chain: the next line cannot
        // inherit a dialogue type from it.
        line->dataType = type;
        previousType = type;
        previousX = x;
    }
}

} // namespace zn
