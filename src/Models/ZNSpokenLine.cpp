#include "Models/ZNSpokenLine.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ColorText.h"
#include "Common/WordSeparator/ZNSeparatedWord.h"
#include "Common/WordSeparator/ZNWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingCache.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdater.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineSupport.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNWord.h"
#include "Models/ZNWordTimeEditing.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

constexpr double MIN = kZNMinimumWordDuration;
// The first line of a cue lasts at least this long.
constexpr double kFirstLineMinimumDuration = 0.1;
// Fractions of the previous word's end that a start may undercut and still count as in order.
constexpr double kOverlapTolerance = 0.000001;
// Fractions this close to their target differ by rounding only.
constexpr double kFractionRounding = 1e-12;
// Notes longer than this are cut for the cloud service.
constexpr qsizetype kCloudNoteLimit = 250;

QString trimmedOrPlaceholder(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kZNEmptyLinePlaceholder : trimmed;
}

bool lies(ZNTextRange range, qsizetype textLength)
{
    return range.location >= 0 && range.length >= 0 && range.location < textLength && range.end() <= textLength;
}

std::optional<double> numberFrom(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<QString> textFrom(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? std::optional<QString>(v.toString()) : std::nullopt;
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
    auto* line = filmedLine->context()->insert<ZNSpokenLine>();
    line->setParent(filmedLine);
    line->setProject(filmedLine->project());
    return line;
}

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
    line->setDuration(std::max(duration, minimum));
    line->setLanguage(language);
    line->setAnchorStartTime(true);
    line->setAnchorDuration(true);
    filmedLine->adjustDuration();
    line->setVisibleText(trimmedOrPlaceholder(text));
    line->invalidateVisibleText();
    if (words == Words::Later)
        return line;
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
    ZNSpokenLine* copy = spokenLine(scriptText(), filmedLine(), durationTime(), language());
    if (!copy)
        return nullptr;
    copy->removeAllWords();
    for (const ZNWord* w : sortedWordList())
        copy->insertWordCopy(*w);
    return copy;
}

// --------------------------------------------------------------- timing

ZNFilmedLine* ZNSpokenLine::filmedLine() const
{
    ZNScriptNode* p = parent();
    if (!p)
        return nullptr;
    // Every word time goes through here.
    if (auto* line = asEntity<ZNFilmedLine>(p))
        return line;
    qCWarning(lcModels, "Parent is not a ZNFilmedLine for ZNSpokenLine %s", qPrintable(uuid().value_or(QString())));
    return nullptr;
}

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
    return (f ? f->startTime() : 0.0) + startOffset().value_or(0.0);
}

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
        setStartOffset(f ? 0.0 : start);
    } else {
        setStartOffset(start - (f ? f->startTime() : 0.0));
    }
    announce(QStringLiteral("start"));
    if (f)
        f->forceUpdateTimeCode();
    announceTimeCodesOnScene(true);
    if (movedFilmedLine)
        f->startTimeDidChange();
}

void ZNSpokenLine::setEnd(double end)
{
    setDuration(end - startTime());
}

void ZNSpokenLine::setDurationTime(double duration)
{
    ZNFilmedLine* f = filmedLine();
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
    if (parts.shortestWord == 0.0 || durationTime() == 0.0)
        return parts.separatorMinimum;
    // The line length at which the shortest word lasts exactly the shortest word time.
    return std::max(parts.separatorMinimum, MIN / parts.shortestWord);
}

void ZNSpokenLine::didChangeValue(const QString& key)
{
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
    if (!p)
        return;
    const auto option = p->timeCodeOption();
    const TimeCodeSource source{startTime(), durationTime(), option->frameRate(), option->dropFrames(),
                                option->asFeetAndFrames()};
    // A line whose times did not move keeps its texts.
    if (source != m_timeCodeSource || !m_startTimeCode || !m_endTimeCode) {
        m_startTimeCode = option->timeCodeStringFromTimeInterval(source.start);
        m_endTimeCode = option->timeCodeStringFromTimeInterval(source.start + source.duration);
        m_durationTimeCode.reset();
        m_timeCodeSource = source;
    }
    if (withDuration && !m_durationTimeCode)
        m_durationTimeCode = option->timeCodeStringFromTimeInterval(source.duration);
}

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
    const bool onScene = scene && (whenFirstLine ? scene->isFirstLine(f) : scene->isLastLine(f));
    if (onScene)
        znPerformOnNextTurn(scene, [scene] { scene->forceUpdateTimeCode(); });
    else
        znPerformOnNextTurn(f, [f] { f->forceUpdateTimeCode(); });
}

void ZNSpokenLine::setStartTimeCode(const QString& text)
{
    znEnterTimeCode(
        project(), text, [](double) { return QString(); }, [this](double t) { setStart(t); });
    deferTimeCodeRefresh(true);
}

double ZNSpokenLine::cueMinimumDuration() const
{
    const ZNFilmedLine* f = filmedLine();
    return f ? f->minimumDuration() : 0.0;
}

void ZNSpokenLine::setDurationTimeCode(const QString& text)
{
    znEnterTimeCode(
        project(), text,
        [this](double t) {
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
    if (!colour || !colour->isValid())
        setColourTagHex(std::nullopt);
    else
        setColourTagHex(hexadecimalValueOfAnNSColor(*colour));
}

qint64 ZNSpokenLine::indexOfScreenPosition() const
{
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

// --------------------------------------------------------------- words

std::vector<ZNWord*> ZNSpokenLine::sortedWordList() const
{
    // Read every location once: the editors ask for the sorted words many times per keystroke.
    const std::vector<ManagedObject*>& all = members(Word);
    QVarLengthArray<std::pair<qint64, ZNWord*>, 32> keyed;
    keyed.reserve(qsizetype(all.size()));
    for (ManagedObject* o : all) {
        auto* w = static_cast<ZNWord*>(o);
        keyed.emplace_back(w->location().value_or(0), w);
    }
    const auto byLocation = [](const auto& a, const auto& b) { return a.first < b.first; };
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

void ZNSpokenLine::updateWordListEndTimeChangeAllowed(bool endTimeChangeAllowed)
{
    const QString key = QStringLiteral("sortedWordList");
    willChangeValue(key);
    m_rebuildingWords = true;
    const bool updated = ZNWordTimingUpdaterFactory::sharedFactory().currentUpdater().updateWordTimingsOfLine(
        *this, endTimeChangeAllowed);
    m_rebuildingWords = false;
    if (!updated)
        qCWarning(lcModels, "Failed to update word timings");
    normaliseWordTimeValues();
    if (!validateWordTimings())
        resetWordTimesByWordLength();
    readjustWordNameByRemovingMarkdownTags();
    didChangeValue(key);
}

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
    if (!(span > 0.0)) {
        qCWarning(lcModels, "Duration is less than 0(%f-%f) for '%s' %s(%f)~%s(%f)", b, a, qPrintable(scriptText()),
                  qPrintable(startTimeCode()), startTime(), qPrintable(endTimeCode()), endTime());
        return;
    }
    for (ZNWord* w : words) {
        const double s = w->normalStartValue();
        const double d = w->normalDurationValue();
        const double start = std::max((s - a) / span, 0.0);
        w->setNormalStart(start);
        w->setNormalDuration(std::min((s + d - a) / span, 1.0) - start);
    }
}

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
    words.back()->setNormalStart(cursor);
    words.back()->setNormalDuration(1.0 - cursor);
}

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

bool ZNSpokenLine::needsToUpdateWordTimeDuringMigration() const
{
    for (ManagedObject* o : members(Word)) {
        const auto d = static_cast<ZNWord*>(o)->normalDuration();
        if (!d || !(*d > 0.0))
            return true;
    }
    return false;
}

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

void ZNSpokenLine::removeAllWords()
{
    for (ZNWord* w : word())
        deleteTimingWord(w);
}

void ZNSpokenLine::replaceWordsFromOtherSpokenLine(ZNSpokenLine* other)
{
    if (!other)
        return;
    setName(nfc(other->scriptText()));
    removeAllWords();
    for (const ZNWord* w : other->sortedWordList())
        insertWordCopy(*w);
}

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
        if (w->name() != name)
            w->setName(name);
    }
}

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

void ZNSpokenLine::readjustWordNameByRemovingMarkdownTags()
{
    if (readjustWordNames())
        prepareWordsWithStyles();
}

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
            const qsizetype found = plain.indexOf(name, position);
            if (found >= 0) {
                w->setVisibleTextRange(ZNTextRange{found, name.size()});
                w->setVisibleText(styled.mid(found, name.size()));
                position = found + name.size();
            } else {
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

bool ZNSpokenLineWords::standFor(const std::vector<ManagedObject*>& members) const
{
    if (members.size() != m_members.size())
        return false;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i] != m_members[i] || !members[i]->stillHasValues(m_values[i]))
            return false;
    return true;
}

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

void ZNSpokenLine::markWordStylesStale()
{
    m_words.reset();
    for (ManagedObject* member : members(Word))
        static_cast<ZNWord*>(member)->m_styleStale = true;
}

void ZNSpokenLine::updateVisibleText()
{
    invalidateVisibleText();
    readjustWordNameByRemovingMarkdownTags();
    prepareWordsWithStyles();
}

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
        if (after < n - 1 && words[std::size_t(after)]->endsWithPunctuation())
            return after + 1;
    }
    return middle;
}

// --------------------------------------------------------------- word-time editing

void ZNSpokenLine::shiftSelectedWordTime(double shift, bool syncMove)
{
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

void ZNSpokenLine::changeFirstWordDurationWithShiftTime(double shift)
{
    const std::vector<ZNWord*> words = sortedWordList();
    if (words.empty())
        return;
    const double minimum = cueMinimumDuration();
    if (words.size() == 1) {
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
    last.duration = std::max(last.duration + shift, MIN);
    if (limit > last.end())
        last.duration = limit - last.start;
    if (!ZNWordTimingCache::updateWordsInSpokenLine(*this, times))
        qCWarning(lcModels, "Error changing first word duration...");
}

// --------------------------------------------------------------- dictionaries

QVariantMap ZNSpokenLine::dictionaryRepresentationForCopy() const
{
    QVariantMap out = ZNScriptNode::dictionaryRepresentationForCopy();
    out.insert(QStringLiteral("type"), QStringLiteral("spokenline"));
    out.insert(QStringLiteral("startOffset"), startOffset().value_or(0.0));
    out.insert(QStringLiteral("duration"), durationTime());
    if (hasOnScreenComments())
        out.insert(QStringLiteral("onScreenNote"), onScreenNote().value_or(QString()));
    if (const ZNLanguage* l = language(); l && l->code())
        out.insert(QStringLiteral("language.code"), *l->code());
    QVariantList words;
    for (const ZNWord* w : sortedWordList())
        words.append(w->dictionaryRepresentationForCopy());
    out.insert(QStringLiteral("words"), words);
    return out;
}

void ZNSpokenLine::fillAttributesFromDictionaryRepresentation(const QVariantMap& d)
{
    ZNScriptNode::fillAttributesFromDictionaryRepresentation(d);
    if (const auto text = name(); text && !text->isNull())
        setName(nfc(*text));
    setStartOffset(numberFrom(d, "startOffset"));
    setDuration(numberFrom(d, "duration"));
    const std::optional<QString> code = textFrom(d, "language.code");
    ZNLanguage* l = nullptr;
    if (code)
        l = ZNLanguage::exitingLanguageWithCode(*code, context());
    else
        qCWarning(lcModels, "No language from dictionary!");
    setLanguage(l);
    if (!l)
        qCWarning(lcModels, "No language %s found in the context!", qPrintable(code.value_or(QString())));
    removeAllWords();
    for (const QVariant& v : d.value(QStringLiteral("words")).toList()) {
        auto* w = context()->insert<ZNWord>();
        w->setSpokenLine(this);
        w->fillAttributesFromDictionaryRepresentation(v.toMap());
    }
    setDone(d.value(QStringLiteral("done")).toBool());
    setOnScreenNote(textFrom(d, "onScreenNote"));
    setOnScreenOption(textFrom(d, "onScreenOption"));
    setScreenPosition(textFrom(d, "screenPosition"));
}

QVariantMap ZNSpokenLine::intermediateDataInDictionary() const
{
    QVariantMap out = ZNScriptNode::intermediateDataInDictionary();
    out.remove(QStringLiteral("name"));
    out.insert(QStringLiteral("startOffset"), startOffset().value_or(0.0));
    out.insert(QStringLiteral("duration"), durationTime());
    // Empty for a line whose text was never formatted; one that was is brought up to date.
    out.insert(QStringLiteral("end"), hasCachedEndTimeCode() ? endTimeCode() : QString());
    const ZNLanguage* l = language();
    out.insert(QStringLiteral("language"), l ? l->code().value_or(QString()) : QString());
    out.insert(QStringLiteral("text"), name().value_or(QString()));
    if (const auto hex = colourTagHex())
        out.insert(QStringLiteral("colourTagHex"), *hex);
    if (const auto note = onScreenNote())
        out.insert(QStringLiteral("onScreenNote"), *note);
    const std::vector<ZNWord*> words = sortedWordList();
    if (!words.empty()) {
        QVariantList list;
        for (const ZNWord* w : words)
            list.append(w->intermediateDataInDictionary());
        out.insert(QStringLiteral("words"), list);
    }
    out.insert(QStringLiteral("done"), done().value_or(false));
    if (const auto key = keyTTAL())
        out.insert(QStringLiteral("keyTTAL"), *key);
    if (const auto option = onScreenOption())
        out.insert(QStringLiteral("onScreenOption"), *option);
    if (const auto position = screenPosition())
        out.insert(QStringLiteral("screenPosition"), *position);
    return out;
}

QVariantMap ZNSpokenLine::cloudCompatibleDictionaryRepresentation() const
{
    QVariantMap out = intermediateDataInDictionary();
    // The comparison of two copies reads a text missing on both sides as a difference: unset
    // texts go out empty, or every untouched line would read as changed at every sync.
    for (const QString& key :
         {QStringLiteral("onScreenNote"), QStringLiteral("onScreenOption"), QStringLiteral("screenPosition")}) {
        if (!out.contains(key))
            out.insert(key, QString());
    }
    out.insert(QStringLiteral("language"), out.value(QStringLiteral("language")).toString().replace(u'_', u'-'));
    const QString note = out.value(QStringLiteral("note")).toString();
    if (note.size() > kCloudNoteLimit) {
        const QString cut = znTruncatedAtCodePoint(note, kCloudNoteLimit);
        qCInfo(lcModels, "Too comments. Truncated to '%s'", qPrintable(cut));
        out.insert(QStringLiteral("note"), cut);
    }
    const QString onScreen = out.value(QStringLiteral("onScreenNote")).toString();
    if (onScreen.size() > kCloudNoteLimit) {
        const QString cut = znTruncatedAtCodePoint(onScreen, kCloudNoteLimit);
        qCInfo(lcModels, "Too long on screen comments. Truncated to '%s'", qPrintable(cut));
        out.insert(QStringLiteral("onScreenNote"), cut);
    }
    return out;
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

ZNWordTimingWord* ZNSpokenLine::insertTimingWord()
{
    auto* w = context()->insert<ZNWord>();
    addWord(w);
    return w;
}

void ZNSpokenLine::deleteTimingWord(ZNWordTimingWord* timingWord)
{
    auto* w = static_cast<ZNWord*>(timingWord);
    removeWord(w);
    ZNError error;
    if (!context()->deleteObject(w, &error))
        qCWarning(lcModels, "Could not delete a word: %s", qPrintable(error.message));
}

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
    context()->processPendingChanges();
    const ZNProject* p = project();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification),
                                             p ? p->documentObject() : nullptr);
}

// --------------------------------------------------------------- lifecycle

void ZNSpokenLine::checkLastWordRange(int pass, const std::vector<ZNWord*>& words) const
{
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
    if (duration() == 0.0)
        setDuration(kFirstLineMinimumDuration);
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
    forgetMinimumDuration();
    m_words.reset();
    m_dragging = false;
    m_shouldShowEditingIndicator = false;
}

} // namespace zn
