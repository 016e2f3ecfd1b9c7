/*
 * Keeps the words of a spoken line in step with its text, its timing and its styling. Word times
 * are stored as fractions of the line, so they are rescaled, checked and, if they do not hold,
 * shared out afresh after each rebuild by the timing updater. Names are then cut from the line's
 * text, and the visible styles derived from those names, in that order. Readers get a cached
 * snapshot of the styled words, which is checked against the model's current values before reuse.
 * The rest selects words, finds them by time or punctuation, and edits their times in seconds.
 */
#include "Models/ZNSpokenLine.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/WordSeparator/ZNSeparatedWord.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingCache.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdater.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLinePrivate.h"
#include "Models/ZNWord.h"
#include "Models/ZNWordTimeEditing.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace zn {

using namespace spokenline;

namespace {

// Fractions of the previous word's end that a start may undercut and still count as in order.
constexpr double kOverlapTolerance = 0.000001;
// Fractions this close to their target differ by rounding only.
constexpr double kFractionRounding = 1e-12;
// The range must start inside the text, so an empty range at the very end is refused: with a
// length of 5, {3, 2} passes but {5, 0} does not.
bool lies(ZNTextRange range, qsizetype textLength)
{
    return range.location >= 0 && range.length >= 0 && range.location < textLength && range.end() <= textLength;
}

} // namespace

// --------------------------------------------------------------- words

std::vector<ZNWord*> ZNSpokenLine::sortedWordList() const
{
    // Read every location once: the editors ask for the sorted words many times per keystroke.
    const std::vector<ManagedObject*>& all = members(Word);
    // Up to 32 words fit in the array's own storage, so a usual line is sorted without a heap
    // allocation for the keys.
    QVarLengthArray<std::pair<qint64, ZNWord*>, 32> keyed;
    keyed.reserve(qsizetype(all.size()));
    for (ManagedObject* o : all) {
        auto* w = static_cast<ZNWord*>(o);
        // A word without a location sorts as if at 0. Words with equal keys keep their member
        // order, since both sorts below are stable.
        keyed.emplace_back(w->location().value_or(0), w);
    }
    const auto byLocation = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Each step rotates one entry into the sorted part before it. With keys 0, 7, 3 the search for
    // 3 stops at 7, and the rotation gives 0, 3, 7; upper_bound goes past equal keys, which is
    // what keeps the sort stable.
    if (keyed.size() <= 32) {
        // A line's few words: an insertion sort (stable too) without the buffer stable_sort takes.
        for (auto i = keyed.begin() + std::min<qsizetype>(1, keyed.size()); i != keyed.end(); ++i)
            std::rotate(std::upper_bound(keyed.begin(), i, *i, byLocation), i, i + 1);
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), byLocation);
    }
    std::vector<ZNWord*> words;
    words.reserve(keyed.size());
    for (const auto& k : keyed)
        words.push_back(k.second);
    return words;
}

// The steps depend on each other: the updater rebuilds the words, their fractions are stretched to
// 0..1, only then are they checked, and the names come last because they are cut by the words'
// final places. Observers of "sortedWordList" are told once, around the whole sequence.
void ZNSpokenLine::updateWordListEndTimeChangeAllowed(bool endTimeChangeAllowed)
{
    const QString key = QStringLiteral("sortedWordList");
    willChangeValue(key);
    // namesWordsAfterTiming answers from this flag, so it must be up during the updater's call and
    // down again afterwards.
    m_rebuildingWords = true;
    const bool updated = ZNWordTimingUpdaterFactory::sharedFactory().currentUpdater().updateWordTimingsOfLine(
        *this, endTimeChangeAllowed);
    m_rebuildingWords = false;
    // A failed update does not stop the sequence: whatever words the line now holds are still
    // normalised, checked and named.
    if (!updated)
        qCWarning(lcModels, "Failed to update word timings");
    normaliseWordTimeValues();
    if (!validateWordTimings())
        resetWordTimesByWordLength();
    readjustWordNameByRemovingMarkdownTags();
    didChangeValue(key);
}

// Shifts and scales the fractions so that the first word starts at 0 and the last ends at 1. Words
// at 0.2 and 0.45, each 0.25 long, span 0.2 to 0.7; they become 0 to 0.5 and 0.5 to 1.
void ZNSpokenLine::normaliseWordTimeValues()
{
    const std::vector<ZNWord*> words = sortedWordList();
    if (words.empty())
        return;
    const double a = words.front()->normalStartValue();
    const double b = words.back()->normalStartValue() + words.back()->normalDurationValue();
    const double span = b - a;
    // Already spanning 0..1 but for rounding: rewriting would only add noise and undo steps.
    if (std::abs(a) <= kFractionRounding && std::abs(b - 1.0) <= kFractionRounding)
        return;
    // Written as a negation so that a NaN span also ends here, before it is used as a divisor.
    if (!(span > 0.0)) {
        qCWarning(lcModels, "Duration is less than 0(%f-%f) for '%s' %s(%f)~%s(%f)", b, a, qPrintable(scriptText()),
                  qPrintable(startTimeCode()), startTime(), qPrintable(endTimeCode()), endTime());
        return;
    }
    for (ZNWord* w : words) {
        const double s = w->normalStartValue();
        const double d = w->normalDurationValue();
        // The duration is taken from the clamped end minus the clamped start, so trimming either
        // edge does not push the word past 1. A word starting beyond the last one's end gets a
        // negative duration, which validateWordTimings refuses.
        const double start = std::max((s - a) / span, 0.0);
        w->setNormalStart(start);
        w->setNormalDuration(std::min((s + d - a) / span, 1.0) - start);
    }
}

// Walks the words in text order and requires that times follow the same order. Gaps between words
// are accepted, and a line without words is valid; reaching exactly 1 at the end is not checked
// here but left to normaliseWordTimeValues.
bool ZNSpokenLine::validateWordTimings() const
{
    double end = 0.0;
    const QString text = scriptText();
    for (const ZNWord* w : sortedWordList()) {
        const double s = w->normalStartValue();
        const double d = w->normalDurationValue();
        if (s < 0.0) {
            qCWarning(lcModels, "Negative word start time ratio '%s' in '%s' %f", qPrintable(w->wordText()),
                      qPrintable(text), s);
            return false;
        }
        if (s < end - kOverlapTolerance) {
            qCWarning(lcModels, "Overlapping word start time ratio '%s' in '%s' %f", qPrintable(w->wordText()),
                      qPrintable(text), s);
            return false;
        }
        if (d < 0.0) {
            qCWarning(lcModels, "Negative word duration time ratio '%s' in '%s' %f", qPrintable(w->wordText()),
                      qPrintable(text), d);
            return false;
        }
        end = s + d;
    }
    return true;
}

// Adds the interface refresh to the plain calculation. resetTimingWordsByLength calls the
// calculation directly and so causes no refresh of its own.
void ZNSpokenLine::resetWordTimesByWordLength()
{
    doResetWordTimesByWordLengthWithSortedWordList(sortedWordList());
    postRefreshUserInterface();
}

void ZNSpokenLine::resetWordTimesEvenly()
{
    doResetWordTimesEvenlyWithSortedWordList(sortedWordList());
    postRefreshUserInterface();
}

// Gives every word MIN seconds first, then divides what is left by character count. If MIN were
// 0.1, a 2 second line with words of 3 and 1 characters would have a pool of 1.8: the words get
// 1.45 and 0.55 seconds, stored as 0.725 and 0.275. The list must be in text order, because the
// start of each word is the running sum of those before it.
void ZNSpokenLine::doResetWordTimesByWordLengthWithSortedWordList(const std::vector<ZNWord*>& words)
{
    if (words.empty())
        return;
    // A word that has not been styled yet counts with its name.
    const auto lengthOf = [](const ZNWord* w) {
        const QString visible = w->nonMarkdownVisibleText();
        const QString text =
            visible.isEmpty() ? ZNMarkDownHelper::sharedHelper().removeMarkdownFrom(w->wordText()) : visible;
        return double(text.trimmed().size());
    };
    double total = 0.0;
    for (const ZNWord* w : words)
        total += lengthOf(w);
    const double lineDuration = durationTime();
    const double n = double(words.size());
    const double pool = lineDuration - n * MIN;
    // With only blank words there is nothing to weigh by, and dividing by total would give NaN;
    // the existing times stay as they are.
    if (total == 0.0)
        return;
    if (pool < 0.0) {
        // No layout gives every word its minimum: share the line evenly instead, so no fraction
        // goes negative.
        qCWarning(lcModels, "Negative Time(%fs - %fs) detected in %s", lineDuration, n * MIN, qPrintable(scriptText()));
        doResetWordTimesEvenlyWithSortedWordList(words);
        return;
    }
    double cursor = 0.0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        ZNWord* w = words[i];
        const double fraction = (lengthOf(w) / total * pool + MIN) / lineDuration;
        w->setNormalStart(cursor);
        w->setNormalDuration(fraction);
        if (fraction * lineDuration < MIN)
            qCWarning(lcModels, "Too Small Word duration for %s (%fs < %fs) in '%s'", qPrintable(w->wordText()),
                      fraction * lineDuration, MIN, qPrintable(scriptText()));
        cursor += fraction;
    }
    // The last word takes the remainder instead of its own computed share, so rounding in the
    // running sum cannot leave the line short of 1 or beyond it.
    words.back()->setNormalStart(cursor);
    words.back()->setNormalDuration(1.0 - cursor);
}

// Works in fractions alone and needs no line duration, which is why it can stand in when the
// length-based layout does not fit. Four words start at 0, 0.25, 0.5 and 0.75.
void ZNSpokenLine::doResetWordTimesEvenlyWithSortedWordList(const std::vector<ZNWord*>& words)
{
    if (words.empty())
        return;
    const double share = 1.0 / double(words.size());
    double cursor = 0.0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        words[i]->setNormalStart(cursor);
        words[i]->setNormalDuration(share);
        cursor += share;
    }
    words.back()->setNormalStart(cursor);
    words.back()->setNormalDuration(1.0 - cursor);
}

// One word with a missing, zero, negative or NaN duration is enough; a line without words needs
// nothing.
bool ZNSpokenLine::needsToUpdateWordTimeDuringMigration() const
{
    for (ManagedObject* o : members(Word)) {
        const auto d = static_cast<ZNWord*>(o)->normalDuration();
        if (!d || !(*d > 0.0))
            return true;
    }
    return false;
}

// Shares the line by the stored range lengths, with no minimum per word, unlike the reset by word
// length. Lengths 3 and 1 give 0 to 0.75 and 0.75 to 1. A missing or negative length counts as 0
// and yields a zero duration, unless all are so.
void ZNSpokenLine::updateWordTime()
{
    const std::vector<ZNWord*> words = sortedWordList();
    double total = 0.0;
    for (const ZNWord* w : words)
        total += double(std::max<qint64>(w->length().value_or(0), 0));
    if (total == 0.0) {
        // No lengths to go by: an even share keeps every fraction defined.
        doResetWordTimesEvenlyWithSortedWordList(words);
        return;
    }
    double cursor = 0.0;
    for (ZNWord* w : words) {
        const double fraction = double(std::max<qint64>(w->length().value_or(0), 0)) / total;
        w->setNormalStart(cursor);
        w->setNormalDuration(fraction);
        cursor += fraction;
    }
}

// Uses deleteTimingWord so that each word is both taken off the line and deleted from the context.
void ZNSpokenLine::removeAllWords()
{
    for (ZNWord* w : word())
        deleteTimingWord(w);
}

// The other line must not be this one, since this line's words are deleted before the other's are
// read. Null leaves the line untouched.
void ZNSpokenLine::replaceWordsFromOtherSpokenLine(ZNSpokenLine* other)
{
    if (!other)
        return;
    setName(nfc(other->scriptText()));
    removeAllWords();
    for (const ZNWord* w : other->sortedWordList())
        insertWordCopy(*w);
}

// Names each word again from its stored range in the nfc text. Mark-up is not removed here, and a
// word whose range no longer fits keeps its old name.
void ZNSpokenLine::reloadWordTexts()
{
    const QString text = nfc(scriptText());
    const std::vector<ZNWord*> words = sortedWordList();
    for (std::size_t i = 0; i < words.size(); ++i) {
        ZNWord* w = words[i];
        const ZNTextRange r = w->range();
        if (!lies(r, text.size())) {
            qCWarning(lcModels, "Out of range? %s(%lld) %s", qPrintable(text), static_cast<long long>(text.size()),
                      qPrintable(r.description()));
            continue;
        }
        const QString name = wordTextWithString(text.mid(r.location, r.length), i + 1 == words.size());
        // Equal names are not set again, which spares the model a change that alters nothing.
        if (w->name() != name)
            w->setName(name);
    }
}

// With a space as delimiter, "hello" becomes "hello " in the middle of a line and stays "hello" at
// its end. An empty text is shown as the placeholder, which takes the delimiter too.
QString ZNSpokenLine::wordTextWithString(const QString& text, bool isLast) const
{
    QString name = text.isEmpty() ? kZNEmptyLinePlaceholder : text;
    const ZNLanguage* l = language();
    if (!isLast && l && l->useDelimeterBetweenWords().value_or(false)) {
        const QString delimiter = l->delimiter().value_or(QString());
        if (!delimiter.isEmpty())
            name += delimiter;
    }
    return name;
}

QString ZNSpokenLine::wordTextWithSeparatedWord(const ZNSeparatedWord& word, bool isLast) const
{
    return wordTextWithString(word.word(), isLast);
}

// With mark-up switched off the renaming reports false and no styling follows, even if names
// changed; the snapshot check in wordsInTextOrder catches that on the next read.
void ZNSpokenLine::readjustWordNameByRemovingMarkdownTags()
{
    if (readjustWordNames())
        prepareWordsWithStyles();
}

// Returns true when the names come from the mark-up path and styles should follow. False means
// there are no words or mark-up is off, not that the names stayed the same.
bool ZNSpokenLine::readjustWordNames(const std::vector<ZNWord*>& words)
{
    if (words.empty())
        return false;
    const QString text = scriptText();
    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    const bool markdown = helper.markdownEnabled();
    if (text == kZNEmptyLinePlaceholder) {
        if (!markdown)
            return false;
        // The placeholder line is carried by its first word alone, which takes the whole duration;
        // later words are not touched.
        ZNWord* first = words.front();
        first->setRange(ZNTextRange{0, 1});
        first->setName(kZNEmptyLinePlaceholder);
        first->setNormalStart(0.0);
        first->setNormalDuration(1.0);
        return true;
    }
    if (!markdown) {
        for (ZNWord* w : words) {
            const ZNTextRange r = w->range();
            if (r.location < 0 || r.length < 0 || r.end() > text.size()) {
                qCWarning(lcModels, "*Line: Word out of boudns %s(%s) in %s", qPrintable(w->wordText()),
                          qPrintable(r.description()), qPrintable(text));
                continue;
            }
            // Compared in place: nearly every name is as it was.
            const QStringView name = QStringView(text).sliced(r.location, r.length);
            // Comparing through the stored pointer avoids building a string per word; name() is
            // asked only when no stored value is available.
            const QString* stored = w->storedValue(ZNWord::Name);
            if (stored ? *stored != name : w->name() != name.toString())
                w->setName(name.toString());
        }
        return false;
    }
    // Deal the characters out to the words: each collects from its own location up to the next
    // word's, dropping mark-up; an escape makes the next character literal, across words too.
    const QChar escape = helper.escapeCharacter().at(0);
    bool literal = false;
    const qsizetype length = text.size();
    QString name; // one buffer for every word: most names are as they were
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word starts at 0 whatever its location, so leading characters are not lost,
        // and the clamps keep from <= to <= length. For "*Hi* you" with words at 0 and 5, the
        // first collects "Hi " and the second "you".
        const qsizetype from = i == 0 ? 0 : std::clamp<qsizetype>(words[i]->location().value_or(0), 0, length);
        const qsizetype to =
            i + 1 == words.size() ? length : std::clamp<qsizetype>(words[i + 1]->location().value_or(0), from, length);
        name.resize(0);
        name.reserve(to - from);
        for (qsizetype k = from; k < to; ++k) {
            const QChar c = text.at(k);
            if (c == escape) {
                literal = true; // always dropped, even after another escape
                continue;
            }
            if (literal) {
                name.append(c);
                literal = false;
                continue;
            }
            if (c == u'*' || c == u'_')
                continue;
            name.append(c);
        }
        const QString* stored = words[i]->storedValue(ZNWord::Name);
        if (stored ? *stored != name : words[i]->name() != name)
            words[i]->setName(name);
    }
    return true;
}

// Gives each word its visible text and range, then takes the snapshot that wordsInTextOrder hands
// out. The stale marks are cleared first, as this pass is what they ask for.
void ZNSpokenLine::prepareWordsWithStyles()
{
    const std::vector<ManagedObject*>& members = this->members(Word);
    if (members.empty())
        return;
    for (ManagedObject* member : members)
        static_cast<ZNWord*>(member)->m_styleStale = false;
    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    if (helper.markdownEnabled()) {
        const std::vector<ZNWord*> words = sortedWordList();
        const ZNStyledText styled = visibleText();
        const QString& plain = styled.string();
        qsizetype position = 0;
        for (ZNWord* w : words) {
            const QString name = w->wordText();
            // Searching on from the end of the previous match lets repeated words find their own
            // place: in "no no" the first matches at 0 and the second, searched from 2, at 3. This
            // is why the words must be in text order here.
            const qsizetype found = plain.indexOf(name, position);
            if (found >= 0) {
                w->setVisibleTextRange(ZNTextRange{found, name.size()});
                w->setVisibleText(styled.mid(found, name.size()));
                position = found + name.size();
            } else {
                // A name not found falls back to the word's own range and unstyled text, and
                // position stays put so the next words can still be found.
                w->setVisibleTextRange(w->range());
                w->setVisibleText(ZNStyledText(name));
            }
        }
        m_words = readWords(false);
        return;
    }
    const QString text = scriptText();
    const ZNTextAttributes plain{helper.normalFont()};
    // Each word on its own range: no order needed.
    for (ManagedObject* member : members) {
        auto* w = static_cast<ZNWord*>(member);
        const ZNTextRange r = w->range();
        if (r.location < 0 || r.length < 0 || r.end() > text.size()) {
            qCWarning(lcModels, "word(%s) is out of range of string(%s)", qPrintable(w->wordText()), qPrintable(text));
            continue;
        }
        const QStringView slice = QStringView(text).mid(r.location, r.length);
        // Every full refresh comes here for every word: a word already showing its text in the
        // normal face is left as it is.
        const ZNStyledText& shown = w->visibleText();
        const bool unchanged =
            shown.string() == slice && shown.runs().size() == 1 && shown.runs().front().attributes == plain;
        if (!unchanged)
            w->setVisibleText(helper.styledTextFrom(slice));
        w->setVisibleTextRange(r);
    }
    m_words = readWords(false);
}

// The snapshot holds only while the line has the same words in the same member order and each
// still has the values recorded with it. Any added, removed or edited word makes it unusable.
bool ZNSpokenLineWords::standFor(const std::vector<ManagedObject*>& members) const
{
    if (members.size() != m_members.size())
        return false;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i] != m_members[i] || !members[i]->stillHasValues(m_values[i]))
            return false;
    return true;
}

// Tries the cheapest answer first: the cached snapshot, then one made by styling stale words, then
// a fresh read that requires names and visible texts to agree. If they disagree the words are
// styled again, and after that the model is taken as it stands, so a name that cannot match does
// not lead to endless preparation.
std::shared_ptr<const ZNSpokenLineWords> ZNSpokenLine::wordsInTextOrder()
{
    const std::vector<ManagedObject*>& members = this->members(Word);
    if (m_words && m_words->standFor(members))
        return m_words;
    for (const ManagedObject* member : members) {
        if (static_cast<const ZNWord*>(member)->m_styleStale) {
            prepareWordsWithStyles(); // reads them as it leaves them
            break;
        }
    }
    if (m_words && m_words->standFor(members))
        return m_words;
    m_words = readWords(true);
    // Words never prepared, or renamed since, are prepared again; what the model holds then
    // is what they show, even where a name is still not found in the text.
    if (!m_words)
        prepareWordsWithStyles();
    if (!m_words || !m_words->standFor(members))
        m_words = readWords(false);
    return m_words;
}

// Records the members and their values in member order, for standFor, but the words themselves in
// text order. With checkInStep, one visible text that differs from its word's name makes the whole
// result null; without it, differences are accepted.
std::shared_ptr<const ZNSpokenLineWords> ZNSpokenLine::readWords(bool checkInStep) const
{
    const std::vector<ManagedObject*>& members = this->members(Word);
    auto out = std::make_shared<ZNSpokenLineWords>();
    out->m_members.assign(members.begin(), members.end());
    out->m_values.reserve(members.size());
    for (const ManagedObject* member : members)
        out->m_values.push_back(member->holdValues());
    const std::vector<ZNWord*> sorted = sortedWordList();
    out->words.reserve(sorted.size());
    for (const ZNWord* w : sorted) {
        const ZNStyledText& visible = w->visibleText();
        if (checkInStep) {
            const QString* name = w->storedValue(ZNWord::Name);
            if (name ? visible.string() != *name : visible.string() != w->name().value_or(QString()))
                return nullptr;
        }
        out->words.push_back({visible, w->normalStartValue(), w->normalDurationValue()});
    }
    return out;
}

void ZNSpokenLine::invalidateVisibleText()
{
    ZNScriptNode::invalidateVisibleText();
    // A full refresh comes here for every line: the words are styled when one is next read.
    markWordStylesStale();
}

// Drops the snapshot as well as marking the words; a snapshot whose word values still matched
// would otherwise be returned before the marks are looked at.
void ZNSpokenLine::markWordStylesStale()
{
    m_words.reset();
    for (ManagedObject* member : members(Word))
        static_cast<ZNWord*>(member)->m_styleStale = true;
}

// Does the work at once instead of at the next read. The final call is needed because the renaming
// step prepares no styles when mark-up is off.
void ZNSpokenLine::updateVisibleText()
{
    invalidateVisibleText();
    readjustWordNameByRemovingMarkdownTags();
    prepareWordsWithStyles();
}

// Selects the first word by its head and clears the others, so a following shiftSelectedWordTime
// moves the start of the line. During a drag the selection is left alone.
void ZNSpokenLine::selectFirstWord()
{
    if (m_dragging)
        return;
    const std::vector<ZNWord*> words = sortedWordList();
    for (std::size_t i = 0; i < words.size(); ++i) {
        ZNWord* w = words[i];
        w->setSelected(i == 0);
        w->setHeadSelected(i == 0);
        w->setTailSelected(false);
    }
}

void ZNSpokenLine::unselectAllWords()
{
    for (ZNWord* w : word()) {
        w->setBodySelected(true);
        w->setSelected(false);
    }
}

// Searches from the front and falls back to the first word, so null means the line has no words.
// selectedWord searches from the back and has no fallback; the two differ when several words are
// selected.
ZNWord* ZNSpokenLine::selectedOrFirstWord() const
{
    const std::vector<ZNWord*> words = sortedWordList();
    for (ZNWord* w : words)
        if (w->isSelected())
            return w;
    return words.empty() ? nullptr : words.front();
}

ZNWord* ZNSpokenLine::selectedWord() const
{
    const std::vector<ZNWord*> words = sortedWordList();
    for (auto it = words.rbegin(); it != words.rend(); ++it)
        if ((*it)->isSelected())
            return *it;
    return nullptr;
}

qint64 ZNSpokenLine::indexOfClosestWordAtTime(double time, double margin) const
{
    const std::vector<ZNWord*> words = sortedWordList();
    if (words.empty() || time < startTime() - margin || time > endTime() + margin)
        return kNotFound;
    qint64 best = 0;
    double bestDistance = std::abs(words.front()->startTime() - time);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const double distance = std::abs(words[i]->startTime() - time);
        if (distance < bestDistance) {
            best = qint64(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Looks for the punctuated word nearest the middle and returns the index after it. With 7 words
// the order of checks is 3, 4, 2, 5, 1, 0; if none ends with punctuation the middle index itself
// is returned.
qint64 ZNSpokenLine::indexOfPossibleFirstWordOfSplittedNextLine() const
{
    const std::vector<ZNWord*> words = sortedWordList();
    const qint64 n = qint64(words.size());
    if (n == 0)
        return 0;
    const qint64 middle = n / 2;
    // Outwards from the middle, the earlier side first.
    for (qint64 i = 0; i <= middle; ++i) {
        if (words[std::size_t(middle - i)]->endsWithPunctuation())
            return middle - i + 1;
        const qint64 after = middle + i + 1;
        // The later side stops before the last word, since a split after it would leave the next
        // line without words.
        if (after < n - 1 && words[std::size_t(after)]->endsWithPunctuation())
            return after + 1;
    }
    return middle;
}

// --------------------------------------------------------------- word-time editing

void ZNSpokenLine::shiftSelectedWordTime(double shift, bool syncMove)
{
    // Decides which edge the shift moves. The outer edges, the first word's head and the last
    // word's tail, belong to the line and change its start or duration; inner edges go to the
    // word-time helpers. A first word whose body is selected moves the line's start, and a last
    // one the line's end.
    ZNWord* w = selectedOrFirstWord();
    if (!w)
        return;
    const std::vector<ZNWord*> words = sortedWordList();
    const bool isFirst = words.front() == w;
    const bool isLast = words.back() == w;
    const auto moveLineEnd = [&] {
        // Stored directly: neither the filmed line's minimum nor the anchored lines apply here.
        setDuration(std::max(durationTime() + shift, double(words.size()) * MIN));
    };
    // The tail is tested before isFirst, so a line with a single word can still have its end
    // moved.
    if (w->isTailSelected()) {
        if (isLast)
            moveLineEnd();
        else
            ZNShiftWordEndTime(w, words, shift, syncMove);
    } else if (w->isHeadSelected() || isFirst) {
        if (isFirst)
            setStartTime(startTime() + shift);
        else
            ZNShiftWordStartTime(w, words, shift, syncMove);
    } else if (isLast) {
        moveLineEnd();
    } else {
        ZNShiftWordBodyTime(w, words, shift, syncMove);
    }
}

// Moves the start of the first word while its end stays in place. A single word is the line
// itself, so the line's start and duration are set, with the cue minimum as the lower bound; with
// more words the edit is made in seconds on a timing cache and written back.
void ZNSpokenLine::changeFirstWordDurationWithShiftTime(double shift)
{
    const std::vector<ZNWord*> words = sortedWordList();
    if (words.empty())
        return;
    const double minimum = cueMinimumDuration();
    if (words.size() == 1) {
        // The end is read before setStartTime, because the new duration is measured against the
        // old end. A line from 1 to 3 shifted by 0.5 becomes 1.5 to 3, with a duration of 1.5.
        const double end = endTime();
        const double start = startTime() + shift;
        if (start > end - minimum) {
            setStartTime(end - minimum);
            setDurationTime(minimum);
        } else {
            setStartTime(start);
            setDurationTime(end - start);
        }
        return;
    }
    std::vector<ZNWordTimingCache> times = ZNWordTimingCache::wordTimingCacheFromSpokenLine(*this);
    ZNWordTimingCache& first = times.front();
    // Taken before the start is edited, so that the clamp below works back from the original end.
    const double firstEnd = first.end();
    first.start += shift;
    if (firstEnd - first.start < MIN) {
        first.start = firstEnd - MIN;
        first.duration = MIN;
    } else {
        first.duration = firstEnd - first.start;
    }
    if (!ZNWordTimingCache::updateWordsInSpokenLine(*this, times))
        qCWarning(lcModels, "Error changing first word timing...");
}

void ZNSpokenLine::changeLastWordDurationWithShiftTime(double shift)
{
    const ZNFilmedLine* f = filmedLine();
    const double minimum = cueMinimumDuration();
    if (count(Word) == 1) {
        const double end = endTime() + shift;
        if (startTime() + minimum > end)
            setDurationTime(minimum);
        else
            setEnd(end);
        return;
    }
    std::vector<ZNWordTimingCache> times = ZNWordTimingCache::wordTimingCacheFromSpokenLine(*this);
    if (times.empty())
        return;
    // The filmed line's own start, not this line's.
    const double limit = (f ? f->startTime() : 0.0) + minimum;
    ZNWordTimingCache& last = times.back();
    // The word is first held to MIN, then lengthened if it would end before the limit. With a
    // limit of 11, a last word starting at 10.6 and cut to 0.2 would end at 10.8, so its duration
    // becomes 0.4.
    last.duration = std::max(last.duration + shift, MIN);
    if (limit > last.end())
        last.duration = limit - last.start;
    if (!ZNWordTimingCache::updateWordsInSpokenLine(*this, times))
        qCWarning(lcModels, "Error changing first word duration...");
}

// --------------------------------------------------------------- ZNWordTimingLine

QString ZNSpokenLine::wordTimingLanguageCode() const
{
    const ZNLanguage* l = language();
    return l ? l->code().value_or(QString()) : QString();
}

std::vector<ZNWordTimingWord*> ZNSpokenLine::sortedTimingWords() const
{
    const std::vector<ZNWord*> words = sortedWordList();
    return {words.begin(), words.end()};
}

// The word is attached to this line but has no range, name or times set here; the caller has to
// provide them.
ZNWordTimingWord* ZNSpokenLine::insertTimingWord()
{
    auto* w = context()->insert<ZNWord>();
    addWord(w);
    return w;
}

// Accepts only words that are really ZNWord objects, as the cast is unchecked. The word leaves the
// line before the deletion is tried, so it stays detached even if the context refuses, which is
// only logged.
void ZNSpokenLine::deleteTimingWord(ZNWordTimingWord* timingWord)
{
    auto* w = static_cast<ZNWord*>(timingWord);
    removeWord(w);
    ZNError error;
    if (!context()->deleteObject(w, &error))
        qCWarning(lcModels, "Could not delete a word: %s", qPrintable(error.message));
}

// The words must arrive in text order, because the calculation builds the starts as a running sum
// and gives the last entry the remainder.
void ZNSpokenLine::resetTimingWordsByLength(const std::vector<ZNWordTimingWord*>& sortedWords)
{
    std::vector<ZNWord*> words;
    words.reserve(sortedWords.size());
    for (ZNWordTimingWord* w : sortedWords)
        words.push_back(static_cast<ZNWord*>(w));
    doResetWordTimesByWordLengthWithSortedWordList(words);
}

bool ZNSpokenLine::namesWordsAfterTiming() const
{
    // readjustWordNameByRemovingMarkdownTags follows the rebuild and names every word, unless
    // the text is the empty-line placeholder.
    return m_rebuildingWords && scriptText() != kZNEmptyLinePlaceholder;
}

void ZNSpokenLine::wordTimingsDidChange()
{
    // Pending changes are processed before the notification is posted, so its receivers reload
    // after that step. Without a project the notification goes out with a null object.
    context()->processPendingChanges();
    const ZNProject* p = project();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification),
                                             p ? p->documentObject() : nullptr);
}
} // namespace zn
