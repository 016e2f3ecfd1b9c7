/*
 * Keeps one spoken line's timing, text and cached values in step with the filmed line above it. A
 * line stores only an offset and a duration; absolute times are worked out through filmedLine() at
 * each read, and cue-level values such as the character or reel number are read from the filmed
 * line. The factories insert a line, give it its parent and project, then fill it and, unless told
 * otherwise, build its words. Time code texts and the parts of the minimum duration are cached and
 * checked against their sources when read. The waking methods repair or take over this state when
 * a line is loaded or copied.
 */
#include "Models/ZNSpokenLine.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ColorText.h"
#include "Common/WordSeparator/ZNWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineSupport.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLinePrivate.h"
#include "Models/ZNWord.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

using namespace spokenline;

namespace {

// The first line of a cue lasts at least this long.
constexpr double kFirstLineMinimumDuration = 0.1;
// Whitespace alone counts as no text, so a new line holds either trimmed text or the placeholder.
// wordMissing and awakeFromFetch compare with that same placeholder to recognise an empty line.
QString trimmedOrPlaceholder(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kZNEmptyLinePlaceholder : trimmed;
}

} // namespace

ZNLanguage* ZNSpokenLine::language() const
{
    return get(Language);
}

void ZNSpokenLine::setLanguage(ZNLanguage* language)
{
    set(Language, language);
}

// The words come unsorted; code that depends on text order goes through sortedWordList instead.
std::vector<ZNWord*> ZNSpokenLine::word() const
{
    return get(Word);
}

void ZNSpokenLine::addWord(ZNWord* word)
{
    add(Word, word);
}

void ZNSpokenLine::removeWord(ZNWord* word)
{
    remove(Word, word);
}

// --------------------------------------------------------------- factories and lookups

ZNSpokenLine* ZNSpokenLine::insertLine(ZNFilmedLine* filmedLine)
{
    // Callers must have checked that the filmed line and its context exist. The parent has to be
    // set before any timing is read, because filmedLine() finds the cue through it; the project is
    // what the time code texts take their settings from.
    auto* line = filmedLine->context()->insert<ZNSpokenLine>();
    line->setParent(filmedLine);
    line->setProject(filmedLine->project());
    return line;
}

// Adds a further language or version to a cue that already has a line. An empty cue is handed to
// the forced factory, which checks the language itself, and there canChangeEndTime is passed as
// false whatever the caller asked for.
ZNSpokenLine* ZNSpokenLine::spokenLine(const QString& text, ZNFilmedLine* filmedLine, double duration,
                                       ZNLanguage* language, bool canChangeEndTime, Words words)
{
    if (!filmedLine || !filmedLine->context()) {
        qCWarning(lcModels, "Cannot add a spoken line without its parent filmed line.");
        return nullptr;
    }
    if (filmedLine->spokenLines().empty())
        return spokenLineWithForcedDuration(text, filmedLine, duration, language, false, words);
    if (!language) {
        qCWarning(lcModels, "Cannot add a spoken line without language.");
        return nullptr;
    }
    // Read before the new line exists, so its own text does not count.
    const std::optional<QString> option = filmedLine->onScreenOption();
    const double minimum = filmedLine->minimumDuration();
    ZNSpokenLine* line = insertLine(filmedLine);
    line->setOnScreenOption(option);
    // The cue's minimum wins over a shorter request: 0.5 s asked for with a minimum of 0.8 s
    // stores 0.8 s. The words are fractions of this value, so it is stored before they are built.
    line->setDuration(std::max(duration, minimum));
    line->setLanguage(language);
    line->setAnchorStartTime(true);
    line->setAnchorDuration(true);
    filmedLine->adjustDuration();
    line->setVisibleText(trimmedOrPlaceholder(text));
    line->invalidateVisibleText();
    if (words == Words::Later)
        return line;
    // The words are built from the line's own text and language, so this has to follow the setters
    // above. The word and letter counts are refreshed last, once the words exist.
    line->updateWordListEndTimeChangeAllowed(canChangeEndTime);
    line->refreshNumberOfWordsLetters();
    return line;
}

ZNSpokenLine* ZNSpokenLine::spokenLineWithForcedDuration(const QString& text, ZNFilmedLine* filmedLine, double duration,
                                                         ZNLanguage* language, bool canChangeEndTime, Words words)
{
    if (!filmedLine || !filmedLine->context() || !language) {
        qCWarning(lcModels) << (filmedLine ? "Cannot add a spoken line without language."
                                           : "Cannot add a spoken line without its parent filmed line.");
        return nullptr;
    }
    const std::optional<QString> option = filmedLine->onScreenOption();
    ZNSpokenLine* line = insertLine(filmedLine);
    // Only the fixed floor applies here, not the cue's minimum: 0.04 s becomes 0.1 s, while 0.3 s
    // stays as it is.
    line->setDuration(std::max(duration, kFirstLineMinimumDuration));
    line->setScriptText(trimmedOrPlaceholder(text));
    line->setLanguage(language);
    line->setAnchorStartTime(true);
    line->setAnchorDuration(true);
    if (words == Words::FromText)
        line->updateWordListEndTimeChangeAllowed(canChangeEndTime);
    line->setOnScreenOption(option);
    return line;
}

ZNSpokenLine* ZNSpokenLine::spokenLineWithUUID(const QString& uuid, ObjectContext* context)
{
    return znScriptNodeWithUUID<ZNSpokenLine>(uuid, context);
}

ZNSpokenLine* ZNSpokenLine::spokenLineWithTTALGUID(const QString& key, ObjectContext* context)
{
    return znLineWithTTALKey<ZNSpokenLine>(key, context);
}

// Start and duration are copied as fractions of the line, so they need no conversion even if the
// receiving line has another length. The range is copied as it stands, so it fits only a line with
// the same text.
ZNWord* ZNSpokenLine::insertWordCopy(const ZNWord& source)
{
    auto* copy = context()->insert<ZNWord>();
    copy->setName(source.name());
    copy->setRange(source.range());
    copy->setNormalStart(source.normalStart());
    copy->setNormalDuration(source.normalDuration());
    addWord(copy);
    return copy;
}

ZNSpokenLine* ZNSpokenLine::duplicateSpokenLine()
{
    // Going through the factory applies its checks and the cue's minimum duration. It returns null
    // when this line has no filmed line or no language.
    ZNSpokenLine* copy = spokenLine(scriptText(), filmedLine(), durationTime(), language());
    if (!copy)
        return nullptr;
    // The factory has just built words from the text. They go first, or the line would hold both
    // those and the copies, and any timing edited by hand would compete with the default one.
    copy->removeAllWords();
    for (const ZNWord* w : sortedWordList())
        copy->insertWordCopy(*w);
    return copy;
}

// --------------------------------------------------------------- timing

ZNFilmedLine* ZNSpokenLine::filmedLine() const
{
    // A line without a parent is a quiet null, while a parent of another type is logged. Callers
    // must handle null in both cases.
    ZNScriptNode* p = parent();
    if (!p)
        return nullptr;
    // Every word time goes through here.
    if (auto* line = asEntity<ZNFilmedLine>(p))
        return line;
    qCWarning(lcModels, "Parent is not a ZNFilmedLine for ZNSpokenLine %s", qPrintable(uuid().value_or(QString())));
    return nullptr;
}

// Without a filmed line this gives nothing, whereas startTime() falls back to the bare offset.
// order() relies on this one, so a detached line has no order rather than a misleading one.
std::optional<double> ZNSpokenLine::start() const
{
    if (!filmedLine())
        return std::nullopt;
    return startTime();
}

std::optional<double> ZNSpokenLine::end() const
{
    if (!filmedLine())
        return std::nullopt;
    return startTime() + durationTime();
}

double ZNSpokenLine::startTime() const
{
    const ZNFilmedLine* f = filmedLine();
    // A filmed line at 12.0 s with an offset of 0.5 s gives 12.5 s. A missing parent or offset
    // counts as zero.
    return (f ? f->startTime() : 0.0) + startOffset().value_or(0.0);
}

// Moves the line to an absolute time. With the filmed line at 10 s, setStart(12) on an anchored
// line moves the filmed line to 12 s and leaves the offset at 0; on an unanchored line the filmed
// line stays and the offset becomes 2. The duration is not touched, so the end moves along.
void ZNSpokenLine::setStart(double start)
{
    ZNFilmedLine* f = filmedLine();
    bool movedFilmedLine = false;
    if (anchorStartTime().value_or(false)) {
        // Anchored: the cue moves, and every spoken line of it with the filmed line.
        if (f && f->startTime() != start) {
            f->setStart(start);
            movedFilmedLine = true;
        }
        // Zero because the filmed line now starts exactly here. Without a filmed line the offset
        // has to carry the whole time, which startTime() then reads back unchanged.
        setStartOffset(f ? 0.0 : start);
    } else {
        setStartOffset(start - (f ? f->startTime() : 0.0));
    }
    announce(QStringLiteral("start"));
    if (f)
        f->forceUpdateTimeCode();
    announceTimeCodesOnScene(true);
    // Told last, so that whatever the filmed line does in response sees the final offset. The flag
    // is set only where f is not null.
    if (movedFilmedLine)
        f->startTimeDidChange();
}

void ZNSpokenLine::setEnd(double end)
{
    // The start stays and only the length changes: a start of 10 s and an end of 12.5 s store 2.5
    // s.
    setDuration(end - startTime());
}

void ZNSpokenLine::setDurationTime(double duration)
{
    ZNFilmedLine* f = filmedLine();
    // setDuration stores any value as given; the cue's minimum is applied here, so callers that
    // need the limit must come through this method. The filmed line adjusts its own duration only
    // at the end, after the new value is stored.
    setDuration(f ? std::max(duration, f->minimumDuration()) : duration);
    if (f)
        f->forceUpdateTimeCode();
    announceTimeCodesOnScene(false);
    if (f)
        f->adjustDuration();
}

void ZNSpokenLine::announceTimeCodesOnScene(bool withAnchor)
{
    ZNFilmedLine* f = filmedLine();
    ZNScene* scene = f ? f->scene() : nullptr;
    if (!scene)
        return;
    // Each key gets its will-change before the first did-change goes out, so the times are
    // announced as one group. The anchor key is added only for a move of the start.
    QStringList keys{QStringLiteral("startTimeCode"), QStringLiteral("endTimeCode"),
                     QStringLiteral("durationTimeCode")};
    if (withAnchor)
        keys << QStringLiteral("anchorStartTime");
    for (const QString& key : keys)
        scene->willChangeValue(key);
    for (const QString& key : keys)
        scene->didChangeValue(key);
}

double ZNSpokenLine::minShiftLimit() const
{
    const ZNFilmedLine* f = filmedLine();
    return f ? f->minShiftLimit() : 0.0;
}

// Returns the cached parts, or works them out again if there are none or the separator table has a
// new generation. The line's duration is left out on purpose, so stretching the line keeps the
// cache. The reference points into the cache: don't hold it across a change that may call
// forgetMinimumDuration.
const ZNSpokenLine::MinimumDurationParts& ZNSpokenLine::minimumDurationParts() const
{
    ZNWordSeparatorFactory& factory = ZNWordSeparatorFactory::sharedWordSeparatorFactory();
    const quint64 generation = factory.sourceGeneration();
    if (m_minimumDurationParts && m_minimumDurationParts->tableGeneration == generation)
        return *m_minimumDurationParts;
    MinimumDurationParts parts;
    parts.tableGeneration = generation;
    parts.separatorMinimum =
        factory.wordSeparatorForLanguageCode(wordTimingLanguageCode())->minimumDurationOf(scriptText());
    // The first word sets the value and later ones can only lower it; order doesn't matter, so the
    // members are not sorted. A line without words leaves 0, which minimumDuration takes as no
    // limit from words.
    bool first = true;
    for (ManagedObject* o : members(Word)) {
        const double d = static_cast<ZNWord*>(o)->normalDurationValue();
        parts.shortestWord = first ? d : std::min(parts.shortestWord, d);
        first = false;
    }
    return m_minimumDurationParts.emplace(parts);
}

double ZNSpokenLine::minimumDuration() const
{
    const MinimumDurationParts& parts = minimumDurationParts();
    // A shortest word of 0 would divide by zero, so then the separator's minimum stands alone.
    // Otherwise, taking MIN as 0.0016 s, a shortest word covering 0.01 of the line needs 0.0016 /
    // 0.01 = 0.16 s, and the larger of the two limits counts.
    if (parts.shortestWord == 0.0 || durationTime() == 0.0)
        return parts.separatorMinimum;
    // The line length at which the shortest word lasts exactly the shortest word time.
    return std::max(parts.separatorMinimum, MIN / parts.shortestWord);
}

void ZNSpokenLine::didChangeValue(const QString& key)
{
    // Dropped before the base class passes the change on, so anything that reacts to it reads a
    // fresh minimum. A change to a word's own duration does not arrive under these keys.
    if (key == Name.name() || key == Language.name() || key == Word.name())
        forgetMinimumDuration();
    ZNScriptNode::didChangeValue(key);
}

double ZNSpokenLine::recommendedDuration() const
{
    return ZNWordSeparatorFactory::sharedWordSeparatorFactory()
        .wordSeparatorForLanguageCode(wordTimingLanguageCode())
        ->recommendedDurationOf(scriptText());
}

// Typing may change the duration only if no other line of the cue has more than one word. In a cue
// with a one-word line and a five-word line, the five-word line may change it and the one-word
// line may not.
bool ZNSpokenLine::canChangeDurationByScriptTextChanges() const
{
    const ZNFilmedLine* f = filmedLine();
    if (!f)
        return true;
    const auto lines = f->spokenLines();
    if (lines.size() < 2)
        return true;
    return std::none_of(lines.begin(), lines.end(),
                        [this](const ZNSpokenLine* other) { return other != this && other->count(Word) > 1; });
}

void ZNSpokenLine::updateOwnTimeCode()
{
    // Every full refresh comes here for every line: the texts are formatted when next read.
    m_timeCodeTextsRefreshed = true;
    ZNScriptNode::updateOwnTimeCode();
}

void ZNSpokenLine::refreshTimeCodeTexts(bool withDuration) const
{
    // Times change through many setters (the filmed line's start, an offset, undo, a task's
    // hand-over) that do not all announce: the texts are checked against the times at every read.
    ZNProject* p = project();
    // Without a project there are no settings to format with, so the texts stay as they are, and
    // the getters return an empty string for one never formatted.
    if (!p)
        return;
    const auto option = p->timeCodeOption();
    const TimeCodeSource source{startTime(), durationTime(), option->frameRate(), option->dropFrames(),
                                option->asFeetAndFrames()};
    // A line whose times did not move keeps its texts.
    if (source != m_timeCodeSource || !m_startTimeCode || !m_endTimeCode) {
        m_startTimeCode = option->timeCodeStringFromTimeInterval(source.start);
        m_endTimeCode = option->timeCodeStringFromTimeInterval(source.start + source.duration);
        // The old duration text belongs to the old source. It is cleared rather than formatted,
        // and the block below fills it only for a reader that asks for it.
        m_durationTimeCode.reset();
        m_timeCodeSource = source;
    }
    if (withDuration && !m_durationTimeCode)
        m_durationTimeCode = option->timeCodeStringFromTimeInterval(source.duration);
}

// Scales the line about its filmed line's start, which itself stays put. With a ratio of 2, an
// offset of 1.5 s and a duration of 3 s become 3 s and 6 s. The words follow by themselves, being
// fractions, and no minimum is applied.
void ZNSpokenLine::multiply(double ratio)
{
    willChangeValue(QStringLiteral("start"));
    setStartOffset(startOffset().value_or(0.0) * ratio);
    didChangeValue(QStringLiteral("start"));
    willChangeValue(QStringLiteral("end"));
    setDuration(durationTime() * ratio);
    didChangeValue(QStringLiteral("end"));
}

void ZNSpokenLine::postRefreshUserInterface() const
{
    znPostTimeCodeInput(project());
}

void ZNSpokenLine::deferTimeCodeRefresh(bool whenFirstLine)
{
    ZNFilmedLine* f = filmedLine();
    if (!f)
        return;
    ZNScene* scene = f->scene();
    // A start edit asks whether the filmed line is the scene's first, an end or duration edit
    // whether it is the last. At that edge the whole scene is refreshed, otherwise only the filmed
    // line.
    const bool onScene = scene && (whenFirstLine ? scene->isFirstLine(f) : scene->isLastLine(f));
    if (onScene)
        znPerformOnNextTurn(scene, [scene] { scene->forceUpdateTimeCode(); });
    else
        znPerformOnNextTurn(f, [f] { f->forceUpdateTimeCode(); });
}

void ZNSpokenLine::setStartTimeCode(const QString& text)
{
    // The check returns an error text, and an empty string accepts the value, so any start that
    // can be read is taken. Applying it through setStart keeps the anchor rule. The refresh below
    // is asked for whether or not the entry was accepted.
    znEnterTimeCode(
        project(), text, [](double) { return QString(); }, [this](double t) { setStart(t); });
    deferTimeCodeRefresh(true);
}

double ZNSpokenLine::cueMinimumDuration() const
{
    const ZNFilmedLine* f = filmedLine();
    // With no filmed line the limit is 0, so the two checks below still demand a duration above
    // zero.
    return f ? f->minimumDuration() : 0.0;
}

void ZNSpokenLine::setDurationTimeCode(const QString& text)
{
    znEnterTimeCode(
        project(), text,
        [this](double t) {
            // The minimum itself is refused: with 0.5 s, an entry of 0.5 s gives the error and
            // 0.52 s passes. Since the limit is checked here, the plain setter is enough to store
            // the value.
            return t > cueMinimumDuration() ? QString()
                                            : QCoreApplication::translate("ZNSpokenLine", "Duration is too small.");
        },
        [this](double t) { setDuration(t); });
    deferTimeCodeRefresh(false);
}

void ZNSpokenLine::setEndTimeCode(const QString& text)
{
    znEnterTimeCode(
        project(), text,
        [this](double t) {
            // The same strict limit, measured from the start: a line starting at 10 s with a
            // minimum of 0.5 s needs an end later than 10.5 s.
            return t > startTime() + cueMinimumDuration() ? QString() : QStringLiteral("Duration becomes too small.");
        },
        [this](double t) { setEnd(t); });
    deferTimeCodeRefresh(false);
}

// --------------------------------------------------------------- derived values

ZNCharacter* ZNSpokenLine::character() const
{
    const ZNFilmedLine* f = filmedLine();
    return f ? f->character() : nullptr;
}

std::vector<ZNCharacter*> ZNSpokenLine::sortedCharacters() const
{
    ZNFilmedLine* f = filmedLine();
    return f ? f->sortedCharacters() : std::vector<ZNCharacter*>{};
}

std::vector<ZNSceneCharacterOption*> ZNSpokenLine::characterOption() const
{
    ZNFilmedLine* f = filmedLine();
    return f ? f->characterOption() : std::vector<ZNSceneCharacterOption*>{};
}

void ZNSpokenLine::setCharacterOption(const std::vector<ZNSceneCharacterOption*>& options)
{
    if (ZNFilmedLine* f = filmedLine())
        f->setCharacterOption(options);
}

std::optional<qint64> ZNSpokenLine::reelNumber() const
{
    ZNFilmedLine* f = filmedLine();
    return f ? f->reelNumber() : std::nullopt;
}

std::optional<QString> ZNSpokenLine::cueNumberForDisplay() const
{
    const ZNFilmedLine* f = filmedLine();
    return f ? f->cueNumber() : std::nullopt;
}

// Writes the filmed line's cue number, shared by the whole cue. The line's own setCueNumber fills
// a separate working value that is never stored.
void ZNSpokenLine::setCueNumberForDisplay(const std::optional<QString>& cue)
{
    if (ZNFilmedLine* f = filmedLine())
        f->setCueNumber(cue);
}

bool ZNSpokenLine::isCurrentlyDefault() const
{
    const ZNLanguage* l = language();
    return l && l->isDefault().value_or(false);
}

bool ZNSpokenLine::shouldShowInOverlay() const
{
    const ZNCharacter* c = character();
    // A character saved without the flag is shown, as the character editor ticks it.
    return c && c->show().value_or(true);
}

bool ZNSpokenLine::isForcedNarrative() const
{
    const ZNCharacter* c = character();
    return c && c->isForForcedNarrative();
}

bool ZNSpokenLine::hasOnScreenComments() const
{
    return !onScreenNote().value_or(QString()).trimmed().isEmpty();
}

std::optional<QColor> ZNSpokenLine::colourTag() const
{
    const auto hex = colourTagHex();
    if (!hex)
        return std::nullopt;
    return colorFromHexadecimalValue(*hex);
}

void ZNSpokenLine::setColourTag(const std::optional<QColor>& colour)
{
    // An invalid colour clears the tag just as no colour does, so no meaningless hex text gets
    // stored.
    if (!colour || !colour->isValid())
        setColourTagHex(std::nullopt);
    else
        setColourTagHex(hexadecimalValueOfAnNSColor(*colour));
}

qint64 ZNSpokenLine::indexOfScreenPosition() const
{
    // Only the first letter decides, so "top" and "t" both give 1. An unset or unknown position
    // gives 0, which the setter below turns back into no position.
    const QString position = screenPosition().value_or(QString());
    // A case-sensitive prefix test: "Bottom" is no position.
    if (position.startsWith(u't'))
        return 1;
    if (position.startsWith(u'b'))
        return 2;
    if (position.startsWith(u'l'))
        return 3;
    if (position.startsWith(u'r'))
        return 4;
    return 0;
}

void ZNSpokenLine::setIndexOfScreenPosition(qint64 index)
{
    static const char* const positions[] = {"top", "bottom", "left", "right"};
    // The table starts at 0 and the indexes at 1, so 3 stores "left". Any index outside 1 to 4
    // clears the position.
    if (index >= 1 && index <= 4)
        setScreenPosition(QString::fromLatin1(positions[index - 1]));
    else
        setScreenPosition(std::nullopt);
}

void ZNSpokenLine::reloadCharacterList()
{
    announce(QStringLiteral("sortedCharacters"));
}

bool ZNSpokenLine::wordMissing() const
{
    if (count(Word) != 0)
        return false;
    // A count's copy of the project leaves the words out: none is missing there.
    if (!holdsDestination(Word))
        return false;
    const QString text = scriptText();
    if (text.isEmpty() || text == kZNEmptyLinePlaceholder)
        return false;
    qCWarning(lcModels, "No word allocated for '%s'", qPrintable(text));
    return true;
}

// --------------------------------------------------------------- text

void ZNSpokenLine::setScriptText(const QString& text)
{
    // Words are located in the composed form, so the stored text is kept in it.
    ZNScriptNode::setScriptText(nfc(text));
}

// --------------------------------------------------------------- lifecycle

void ZNSpokenLine::checkLastWordRange(int pass, const std::vector<ZNWord*>& words) const
{
    // Logs without repairing anything. The words must be in text order, since the last one is
    // expected to end where the text ends: for "Hi you", six characters long, it has to end at 6.
    // The pass number only tells whether the names had been readjusted yet.
    if (words.empty())
        return;
    const QString text = scriptText();
    const ZNWord* last = words.back();
    if (last->range().end() == text.size())
        return;
    QStringList names;
    for (const ZNWord* w : words)
        names << w->wordText();
    if (pass == 1)
        qCWarning(lcModels, "1 Invalid word range found %s in %s (%s)", qPrintable(last->wordText()), qPrintable(text),
                  qPrintable(names.join(u',')));
    else
        qCWarning(lcModels, "2 Invalid word range found %s in %s (%s) (%s)", qPrintable(last->wordText()),
                  qPrintable(text), qPrintable(names.join(u',')), qPrintable(nonMarkdownVisibleText()));
}

void ZNSpokenLine::awakeFromFetch()
{
    ZNScriptNode::awakeFromFetch();
    // Only a stored zero is replaced; an unset duration does not equal 0.0 and is left unset.
    if (duration() == 0.0)
        setDuration(kFirstLineMinimumDuration);
    // An anchor never stored is derived from the offset: 0 or none makes the line anchored, while
    // 0.4 s leaves it free, so that the next move doesn't pull the filmed line along and lose the
    // offset.
    if (!anchorStartTime())
        setAnchorStartTime(startOffset().value_or(0.0) == 0.0);
    if (!anchorDuration())
        setAnchorDuration(true);
    // Sorted once: fixing the names moves no word, except the first of an empty line's.
    std::vector<ZNWord*> words = sortedWordList();
    checkLastWordRange(1, words);
    readjustWordNames(words);
    // Styled when a word is next read: a task's merge wakes every line it made, and most are
    // not shown before they change again.
    markWordStylesStale();
    if (scriptText() == kZNEmptyLinePlaceholder)
        words = sortedWordList();
    checkLastWordRange(2, words);
    // Waking changes words without announcing it.
    forgetMinimumDuration();
}

bool ZNSpokenLine::awakeFromCopy(const ManagedObject& original)
{
    // The copies of this line's words took their visible texts over already; one out of step
    // has the line woken on the task's thread, which prepares them again.
    if (m_wordsOutOfStep)
        return false;
    // The original must be a spoken line, as the cast is unchecked. The copied caches can't go
    // stale unnoticed: the time code texts travel with the source they were formatted from and the
    // minimum with its table generation, and both are compared at the next read.
    const auto& line = static_cast<const ZNSpokenLine&>(original);
    takeCachesFrom(line);
    m_startTimeCode = line.m_startTimeCode;
    m_endTimeCode = line.m_endTimeCode;
    m_durationTimeCode = line.m_durationTimeCode;
    m_timeCodeSource = line.m_timeCodeSource;
    m_timeCodeTextsRefreshed = line.m_timeCodeTextsRefreshed;
    m_minimumDurationParts = line.m_minimumDurationParts;
    return true;
}

void ZNSpokenLine::willTurnIntoFault()
{
    ZNScriptNode::willTurnIntoFault();
    // What was derived from the stored values must not outlive them. The time code texts can stay,
    // as each read checks them against the current times.
    forgetMinimumDuration();
    m_words.reset();
    m_dragging = false;
    m_shouldShowEditingIndicator = false;
}

} // namespace zn
