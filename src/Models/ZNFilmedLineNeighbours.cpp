/*
 * Finds the cues before and after a cue, and sets the ends of selected cues from what follows
 * them. The lookups work in two ways: the nextLine ones sort by the default line's start and step
 * on from the cue's own position, while the FilmedLineOf and AnyCharacter ones with a line
 * argument sort by the cue's own start and pick the nearest start in range. Both end-time
 * adjustments use the first way and write each duration at once, so later cues are worked out with
 * those changes in place. Cues with nothing after them get a duration estimated from the word
 * counts of other cues.
 */
#include "Models/ZNFilmedLine.h"

#include "Models/ZNFilmedLinePrivate.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <functional>

namespace zn {

using namespace filmedline;

// --------------------------------------------------------------- neighbours

namespace {

// Sorts by the default line's start, which can differ from the cue's own start that the filters
// below test. Creation time settles equal starts.
bool byCurrentStartThenCreation(const ZNFilmedLine* a, const ZNFilmedLine* b)
{
    return znStartThenCreationBefore(a->currentSpokenLineStart(), a->createdAt(), b->currentSpokenLineStart(),
                                     b->createdAt());
}

bool byStartThenCreation(const ZNFilmedLine* a, const ZNFilmedLine* b)
{
    return znStartThenCreationBefore(a->start(), a->createdAt(), b->start(), b->createdAt());
}

// Gives the lines of the whole context that pass the predicate, in the given order; a line outside
// a context gets an empty list. The sort is stable, so lines the order holds equal stay as
// fetched.
std::vector<ZNFilmedLine*> linesWhere(const ZNFilmedLine& line,
                                      const std::function<bool(const ZNFilmedLine&)>& predicate,
                                      bool (*order)(const ZNFilmedLine*, const ZNFilmedLine*))
{
    if (!line.context())
        return {};
    std::vector<ZNFilmedLine*> lines = line.context()->fetch<ZNFilmedLine>(predicate);
    std::stable_sort(lines.begin(), lines.end(), order);
    return lines;
}

ZNFilmedLine* lineAfter(const ZNFilmedLine& line, bool sameCharacter)
{
    const std::optional<double> start = line.start();
    if (!start)
        return nullptr;
    const ZNCharacter* character = line.character();
    const auto lines = linesWhere(
        line,
        [&](const ZNFilmedLine& l) {
            // The comparison must be >= so that the line itself stays in the list, as its position
            // is what the search below starts from. Cues with the same start stay in too: of two
            // at 10.0 with equal default starts, the one created first has the other as its next,
            // and the second goes on to a later cue. Without a character, the line matches other
            // lines that have none.
            return l.start() && *l.start() >= *start && (!sameCharacter || l.character() == character);
        },
        byCurrentStartThenCreation);
    const auto it = std::find(lines.begin(), lines.end(), &line);
    if (it == lines.end() || std::next(it) == lines.end())
        return nullptr;
    return *std::next(it);
}

// The first (or last) other line, by start then creation, whose start is in range of the
// line's own (and of the same character, or of none when the line has none).
ZNFilmedLine* neighbourOf(const ZNFilmedLine* line, bool sameCharacter,
                          const std::function<bool(double start, double own)>& inRange, bool first)
{
    if (!line || !line->start())
        return nullptr;
    const double own = *line->start();
    const ZNCharacter* character = line->character();
    const auto lines = linesWhere(
        *line,
        [&](const ZNFilmedLine& l) {
            return &l != line && l.start() && inRange(*l.start(), own) &&
                   (!sameCharacter || l.character() == character);
        },
        byStartThenCreation);
    if (lines.empty())
        return nullptr;
    return first ? lines.front() : lines.back();
}

// The start of the first scene after the line's own that starts after the line: what ends the
// line's scene on the timeline.
std::optional<double> nextSceneStart(const ZNFilmedLine& line)
{
    const auto* scene = dynamic_cast<const ZNScene*>(line.parent());
    const ZNProject* project = scene ? scene->project() : nullptr;
    if (!project)
        return std::nullopt;
    // Taking the later of the two starts copes with a line that lies outside its scene's span.
    // With scenes at 60 and 100 and a line of the first at 110, the scene at 100 is passed over
    // and the first one after 110 counts.
    const double after = std::max(scene->startTime(), line.startTime());
    std::optional<double> next;
    // Looks through the whole list for the smallest start, so the order of allScenes() does not
    // matter.
    for (const ZNScene* other : project->allScenes())
        if (other != scene && !other->isDeleted() && other->startTime() > after)
            next = std::min(next.value_or(other->startTime()), other->startTime());
    return next;
}

} // namespace

ZNFilmedLine* ZNFilmedLine::nextLineOfAnyCharacter() const
{
    return lineAfter(*this, false);
}

ZNFilmedLine* ZNFilmedLine::nextLineOfSameCharacter() const
{
    return lineAfter(*this, true);
}

std::vector<ZNFilmedLine*> ZNFilmedLine::nextLinesOfSameCharacter(const std::vector<ZNFilmedLine*>& lines)
{
    // The result runs parallel to the input, with null where a line has no next. The first line's
    // context serves for all of them, so the first entry must not be null.
    std::vector<ZNFilmedLine*> next(lines.size(), nullptr);
    if (lines.empty() || !lines.front()->context())
        return next;
    // The stable sort of all lines keeps, among any subset, the order that subset sorts to alone:
    // a line's next of its character is the first one after it here that starts no earlier.
    std::vector<ZNFilmedLine*> all =
        lines.front()->context()->fetch<ZNFilmedLine>([](const ZNFilmedLine& l) { return l.start().has_value(); });
    std::stable_sort(all.begin(), all.end(), byCurrentStartThenCreation);
    QHash<const ZNFilmedLine*, std::size_t> position;
    position.reserve(static_cast<qsizetype>(all.size()));
    for (std::size_t i = 0; i < all.size(); ++i)
        position.insert(all[i], i);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ZNFilmedLine* line = lines[i];
        // A line found here passed the fetch above and so has a start, which makes reading it
        // below valid. A line without a start or from another context is not found and keeps null.
        const auto at = position.constFind(line);
        if (at == position.constEnd())
            continue;
        const double start = *line->start();
        for (std::size_t j = *at + 1; j < all.size(); ++j)
            if (all[j]->character() == line->character() && *all[j]->start() >= start) {
                next[i] = all[j];
                break;
            }
    }
    return next;
}

// Equal starts count and creation order is not followed: two cues at 10.0 are each other's next.
ZNFilmedLine* ZNFilmedLine::nextFilmedLineOfAnyCharacterAfter(const ZNFilmedLine* line)
{
    return neighbourOf(
        line, false, [](double s, double own) { return s >= own; }, true);
}

ZNFilmedLine* ZNFilmedLine::prevFilmedLineOfAnyCharacterBefore(const ZNFilmedLine* line)
{
    return neighbourOf(
        line, false, [](double s, double own) { return s <= own; }, false);
}

// Strictly later, so another cue of the same character at the same start is passed over.
ZNFilmedLine* ZNFilmedLine::nextFilmedLineOf(const ZNFilmedLine* line)
{
    return neighbourOf(
        line, true, [](double s, double own) { return s > own; }, true);
}

ZNFilmedLine* ZNFilmedLine::prevFilmedLineOf(const ZNFilmedLine* line)
{
    return neighbourOf(
        line, true, [](double s, double own) { return s < own; }, false);
}

// --------------------------------------------------------------- end-time adjustment

void ZNFilmedLine::adjustEndTimesOfFilmedLines(const std::vector<ZNFilmedLine*>& lines, double margin)
{
    for (ZNFilmedLine* line : lines) {
        const ZNFilmedLine* next = line->nextLineOfSameCharacter();
        if (!next)
            continue;
        // Acts only on a line that reaches into the margin. With the next cue at 10.0 and a margin
        // of 0.5, a line from 7.0 to 9.8 gets 2.5 and ends at 9.5, while one ending at 9.2 is left
        // alone. The minimum duration wins over the margin, so a short line may still end inside
        // it.
        if (line->end() >= next->startTime() - margin)
            line->setDuration(std::max(line->minimumDuration(), next->startTime() - margin - line->startTime()));
    }
}

void ZNFilmedLine::adjustEndTimesToNextStartTimesOfFilmedLines(const std::vector<ZNFilmedLine*>& lines,
                                                               bool perCharacter)
{
    // Lines with nothing after them are set aside by word count and handled after the loop, once
    // the other lines have their new ends.
    QMap<quint64, std::vector<ZNFilmedLine*>> lastLinesByWords;
    std::vector<const ZNFilmedLine*> lastLines;
    for (ZNFilmedLine* line : lines) {
        const ZNFilmedLine* next = perCharacter ? line->nextLineOfSameCharacter() : line->nextLineOfAnyCharacter();
        if (next) {
            // A scene's last line grows up to where the next scene starts, not into it: a line
            // already past that point keeps its end.
            double until = next->startTime();
            // Take a line from 55 to 58, the next cue at 70 and the next scene at 60: the line
            // grows to 60. Had it ended at 63, it would stay at 63. With no later scene it grows
            // to 70.
            if (const std::optional<double> sceneEnd = nextSceneStart(*line); sceneEnd && until > *sceneEnd)
                until = std::max(*sceneEnd, line->end());
            // A next cue at the same start would leave no duration at all, so the minimum sets the
            // earliest end.
            line->setEnd(std::max(until, line->startTime() + line->minimumDuration()));
            continue;
        }
        const quint64 words = line->numberOfWords();
        qCInfo(lcModels, "%llu", static_cast<unsigned long long>(words));
        lastLinesByWords[words].push_back(line);
        lastLines.push_back(line);
    }
    if (lastLinesByWords.isEmpty())
        return;
    QStringList counts;
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it)
        counts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value().size());
    qCInfo(lcModels, "%s", qPrintable(counts.join(QStringLiteral(", "))));
    ObjectContext* context = lines.front()->context();
    std::vector<ZNFilmedLine*> reference;
    // The lines set aside are kept out of the reference, or durations set for one group would feed
    // the estimate for the next. The lines adjusted above are in it, with their new durations.
    if (context) {
        for (ZNFilmedLine* l : context->fetch<ZNFilmedLine>())
            if (std::find(lastLines.begin(), lastLines.end(), l) == lastLines.end())
                reference.push_back(l);
    }
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it) {
        // One estimate, made from the group's first line, serves all lines with that word count.
        const double duration = recommendedDurationForLine(it.value().front(), reference);
        for (ZNFilmedLine* line : it.value())
            line->setDurationTime(duration);
    }
}

double ZNFilmedLine::recommendedDurationForLine(ZNFilmedLine* line, const std::vector<ZNFilmedLine*>& others)
{
    return recommendedDurationForLine(line, others, [](const ZNFilmedLine* l) { return l->durationTime(); });
}

double ZNFilmedLine::recommendedDurationForLine(ZNFilmedLine* line, const std::vector<ZNFilmedLine*>& others,
                                                const std::function<double(const ZNFilmedLine*)>& durationOf)
{
    if (!line)
        return 0.0;
    const quint64 words = line->numberOfWords();
    // Without words there is no rate to work from, so a fixed value is returned before the minimum
    // is looked at.
    if (words == 0)
        return 30.0;
    double sameSum = 0.0;
    std::size_t sameCount = 0;
    double allDuration = 0.0;
    quint64 allWords = 0;
    for (const ZNFilmedLine* other : others) {
        // The line's own duration is what is being replaced, so it must not weigh in. Lines
        // without words would add time to the average but no words.
        if (other == line || other->numberOfWords() == 0)
            continue;
        allDuration += durationOf(other);
        allWords += other->numberOfWords();
        if (other->numberOfWords() == words) {
            sameSum += durationOf(other);
            ++sameCount;
        }
    }
    // The line's own duration stands only if no other line has words. Otherwise lines with the
    // same count come first: two lasting 2.0 and 3.0 give 2.5. Failing that, the average time per
    // word is used: for 4 words, with others of 2 words in 1.0 and 6 words in 3.0, the result is 4
    // * 4.0 / 8 = 2.0.
    double result = durationOf(line);
    if (sameCount > 0) {
        qCInfo(lcModels, "Using same number of words lines");
        result = sameSum / double(sameCount);
    } else if (allWords > 0) {
        qCInfo(lcModels, "Using average word duration");
        result = double(words) * allDuration / double(allWords);
    }
    return std::max(result, line->minimumDuration());
}
} // namespace zn
