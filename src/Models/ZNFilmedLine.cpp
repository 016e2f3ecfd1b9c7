#include "Models/ZNFilmedLine.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Utilities/ColorText.h"
#include "Common/WordSeparator/ZNWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNLineSupport.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QMap>
#include <QVarLengthArray>

#include <algorithm>

namespace zn {

namespace {

// The least a filmed line lasts, whatever its texts.
constexpr double kFilmedLineMinimumDuration = 0.03;
// containsTime allows this much either side of the line.
constexpr double kContainsTimeTolerance = 0.005;
// Notes and names longer than these are cut for the cloud service.
constexpr qsizetype kNoteLimit = 250;
constexpr qsizetype kCloudNameLimit = 512;
constexpr qsizetype kCloudNameKept = 500;

ZNScene* sceneOf(const ZNFilmedLine& line)
{
    return dynamic_cast<ZNScene*>(line.parent());
}

QString languageCodeOf(const ZNLanguage* language)
{
    return language ? language->code().value_or(QString()) : QString();
}

void post(const char* name, const void* sender, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, userInfo);
}

const void* documentOf(const ZNFilmedLine& line)
{
    const ZNProject* p = line.project();
    return p ? p->documentObject() : nullptr;
}

// The spoken lines with the duration anchor take the main line's duration. Timing passes set
// lines by the thousand: the few spoken lines are listed on the stack.
void followDurationOf(const ZNFilmedLine& filmed, const ZNSpokenLine& main)
{
    QVarLengthArray<ZNSpokenLine*, 4> lines;
    for (ManagedObject* o : filmed.members(ZNFilmedLine::Child))
        if (ZNSpokenLine* line = asEntity<ZNSpokenLine>(o); line && line != &main)
            lines.push_back(line);
    const std::optional<double> duration = main.duration();
    for (ZNSpokenLine* line : lines) {
        if (line->anchorDuration().value_or(false) && line->duration() != duration)
            line->setDuration(duration);
    }
}

} // namespace

ZNCharacter* ZNFilmedLine::character() const
{
    return get(Character);
}

void ZNFilmedLine::setCharacter(ZNCharacter* character)
{
    set(Character, character);
}

// --------------------------------------------------------------- factories and lookups

ZNFilmedLine* ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(ZNCharacter* character, ZNScene* scene,
                                                                     double start, const QString& name)
{
    if (!scene || !scene->context()) {
        qCWarning(lcModels, "Cannot insert a filmed line without scene");
        return nullptr;
    }
    auto* line = scene->context()->insert<ZNFilmedLine>();
    line->setParent(scene);
    line->setProject(scene->project());
    line->setStart(start);
    line->setName(name);
    line->setCharacter(character);
    line->setShow(true);
    line->characterDidChange();
    line->startTimeDidChange();
    return line;
}

ZNFilmedLine* ZNFilmedLine::filmedLineWithUUID(const QString& uuid, ObjectContext* context)
{
    return znScriptNodeWithUUID<ZNFilmedLine>(uuid, context);
}

ZNFilmedLine* ZNFilmedLine::filmedLineWithTTALGUID(const QString& key, ObjectContext* context)
{
    return znLineWithTTALKey<ZNFilmedLine>(key, context);
}

std::vector<ZNFilmedLine*> ZNFilmedLine::duplicatedFilmedLines(std::size_t count)
{
    std::vector<ZNFilmedLine*> out;
    const bool keepCue = UserDefaults::standard().boolForKey(kZNRetainCueSplitCharKey);
    for (std::size_t i = 0; i < count; ++i) {
        ZNFilmedLine* copy = filmedLineWithoutSpokenLinesForCharacter(character(), sceneOf(*this), startTime(),
                                                                      name().value_or(QString()));
        if (!copy)
            break;
        if (keepCue)
            copy->setCueNumber(cueNumber());
        for (ZNScriptNode* node : sortedChildList()) {
            if (ZNSpokenLine* duplicate = static_cast<ZNSpokenLine*>(node)->duplicateSpokenLine())
                duplicate->setParent(copy);
        }
        out.push_back(copy);
    }
    return out;
}

// --------------------------------------------------------------- spoken lines

std::vector<ZNSpokenLine*> ZNFilmedLine::spokenLines() const
{
    std::vector<ZNSpokenLine*> out;
    for (ManagedObject* o : members(Child))
        if (ZNSpokenLine* line = asEntity<ZNSpokenLine>(o))
            out.push_back(line);
    return out;
}

ZNSpokenLine* ZNFilmedLine::currentlyDefaultSpokenLine() const
{
    const auto isDefaultLine = [this](const ZNSpokenLine* line) {
        return line && !line->isDeleted() && line->parent() == this && line->isCurrentlyDefault();
    };
    if (isDefaultLine(m_cachedCurrentSpokenLine))
        return m_cachedCurrentSpokenLine;
    const std::vector<ZNSpokenLine*> lines = spokenLines();
    if (lines.empty()) {
        m_cachedCurrentSpokenLine = nullptr;
        return nullptr;
    }
    for (ZNSpokenLine* line : lines) {
        if (isDefaultLine(line)) {
            m_cachedCurrentSpokenLine = line;
            return line;
        }
    }
    m_cachedCurrentSpokenLine = static_cast<ZNSpokenLine*>(sortedChildList().front());
    return m_cachedCurrentSpokenLine;
}

ZNSpokenLine* ZNFilmedLine::secondarySpokenLine() const
{
    const auto isSecondaryLine = [this](const ZNSpokenLine* line) {
        const ZNLanguage* l = line ? line->language() : nullptr;
        return l && !line->isDeleted() && line->parent() == this && l->isSecondary().value_or(false);
    };
    if (isSecondaryLine(m_cachedSecondarySpokenLine))
        return m_cachedSecondarySpokenLine;
    if (count(Child) < 2)
        return nullptr;
    for (ZNScriptNode* node : sortedChildList()) {
        auto* line = static_cast<ZNSpokenLine*>(node);
        if (isSecondaryLine(line)) {
            m_cachedSecondarySpokenLine = line;
            return line;
        }
    }
    return nullptr;
}

ZNSpokenLine* ZNFilmedLine::spokenLineInLanguage(const ZNLanguage* language) const
{
    if (!language)
        return nullptr;
    for (ZNSpokenLine* line : spokenLines())
        if (line->language() == language)
            return line;
    return nullptr;
}

std::vector<ZNScriptNode*> ZNFilmedLine::sortedChildList() const
{
    std::vector<ZNSpokenLine*> lines = spokenLines();
    std::stable_sort(lines.begin(), lines.end(), [](const ZNSpokenLine* a, const ZNSpokenLine* b) {
        return languageCodeOf(a->language()) < languageCodeOf(b->language());
    });
    return {lines.begin(), lines.end()};
}

void ZNFilmedLine::updateSpokenLinesWithLanguageList(const std::vector<ZNLanguage*>& languages)
{
    const bool hasLines = !spokenLines().empty();
    const double duration = hasLines ? std::max(durationTime(), minimumDuration()) : -1.0;
    const double defaultDuration =
        std::max(double(UserDefaults::standard().integerForKey(kZNDefaultNewLineDurationKey)) * 0.001, 1.0);
    for (ZNLanguage* language : languages) {
        ZNSpokenLine* line = spokenLineInLanguage(language);
        if (!line) {
            const QString languageName = language ? language->name().value_or(QString()) : QString();
            if (duration > 0.1) {
                qCInfo(lcModels, "1 New Line in %s! (%f)", qPrintable(languageName), duration);
                line = ZNSpokenLine::spokenLine(kZNEmptyLinePlaceholder, this, duration, language, false);
            } else {
                qCInfo(lcModels, "2 New Line in %s! (%f) %f", qPrintable(languageName), duration, defaultDuration);
                line = ZNSpokenLine::spokenLine(kZNEmptyLinePlaceholder, this, defaultDuration, language, true);
            }
        }
        if (line && language && language->isDefault().value_or(false) && scriptText() != line->scriptText())
            setScriptText(line->scriptText());
    }
    if (context())
        context()->processPendingChanges();
}

void ZNFilmedLine::notifySpokenLinesCharacterChanges()
{
    for (ZNSpokenLine* line : spokenLines())
        line->announce(QStringLiteral("character"));
}

void ZNFilmedLine::reloadCharacterList()
{
    for (ZNSpokenLine* line : spokenLines())
        line->reloadCharacterList();
    announce(QStringLiteral("sortedCharacters"));
}

void ZNFilmedLine::repairDuplicatedSpokenLines()
{
    // Best first: a real text, then more words, then the older line.
    const auto better = [](const ZNSpokenLine* a, const ZNSpokenLine* b) {
        const auto hasText = [](const ZNSpokenLine* l) {
            const QString t = l->scriptText().trimmed();
            return !t.isEmpty() && t != kZNEmptyLinePlaceholder;
        };
        if (hasText(a) != hasText(b))
            return hasText(a);
        if (a->count(ZNSpokenLine::Word) != b->count(ZNSpokenLine::Word))
            return a->count(ZNSpokenLine::Word) > b->count(ZNSpokenLine::Word);
        return a->idNumber() < b->idNumber();
    };
    // A line has a few languages: a list searched in turn beats a hash made per line.
    std::vector<std::pair<const ZNLanguage*, ZNSpokenLine*>> kept;
    std::vector<ZNSpokenLine*> extra;
    for (ZNSpokenLine* line : spokenLines()) {
        const ZNLanguage* language = line->language();
        if (!language)
            continue;
        auto it = std::find_if(kept.begin(), kept.end(), [language](const auto& k) { return k.first == language; });
        if (it == kept.end()) {
            kept.emplace_back(language, line);
        } else if (better(line, it->second)) {
            extra.push_back(it->second);
            it->second = line;
        } else {
            extra.push_back(line);
        }
    }
    for (ZNSpokenLine* line : extra) {
        qCWarning(lcModels, "Duplicated spoken line in %s removed from line %s: '%s'",
                  qPrintable(languageCodeOf(line->language())), qPrintable(uuid().value_or(QString())),
                  qPrintable(line->scriptText()));
        ZNError error;
        if (!context()->deleteObject(line, &error))
            qCWarning(lcModels, "Could not delete a spoken line: %s", qPrintable(error.message));
    }
    if (!extra.empty()) {
        m_cachedCurrentSpokenLine = nullptr;
        m_cachedSecondarySpokenLine = nullptr;
    }
}

void ZNFilmedLine::setLineNumber(qint64 number)
{
    if (number == m_lineNumber)
        return;
    willChangeValue(QStringLiteral("lineNumber"));
    m_lineNumber = number;
    didChangeValue(QStringLiteral("lineNumber"));
}

// --------------------------------------------------------------- timing

void ZNFilmedLine::setStartTime(double start)
{
    setStart(start);
    startTimeDidChange();
}

std::optional<double> ZNFilmedLine::duration() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->duration() : std::nullopt;
}

void ZNFilmedLine::setDuration(double duration)
{
    if (ZNSpokenLine* main = currentlyDefaultSpokenLine())
        setDuration(duration, *main);
}

void ZNFilmedLine::setDuration(double duration, ZNSpokenLine& current)
{
    Q_ASSERT(&current == currentlyDefaultSpokenLine());
    current.setDuration(duration);
    followDurationOf(*this, current);
}

double ZNFilmedLine::durationTime() const
{
    return duration().value_or(0.0);
}

std::optional<double> ZNFilmedLine::currentSpokenLineStart() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->start() : std::nullopt;
}

void ZNFilmedLine::setCurrentSpokenLineStart(double start)
{
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->setStart(start);
}

std::optional<double> ZNFilmedLine::minStart() const
{
    std::optional<double> smallest;
    for (const ZNSpokenLine* line : spokenLines()) {
        const double s = line->startTime();
        smallest = smallest ? std::min(*smallest, s) : s;
    }
    return smallest;
}

double ZNFilmedLine::minimumDuration() const
{
    double minimum = kFilmedLineMinimumDuration;
    // Read in the timing passes for every line: no list of the lines made for it.
    for (ManagedObject* o : members(Child))
        if (const ZNSpokenLine* line = asEntity<ZNSpokenLine>(o))
            minimum = std::max(minimum, line->minimumDuration());
    return minimum;
}

double ZNFilmedLine::recommendedDuration() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    const double minimum = minimumDuration();
    return line ? std::max(minimum, line->recommendedDuration()) : minimum;
}

double ZNFilmedLine::minShiftLimit() const
{
    const ZNScene* scene = sceneOf(*this);
    return scene ? scene->startTime() : 0.0;
}

void ZNFilmedLine::adjustDuration()
{
    if (const ZNSpokenLine* main = currentlyDefaultSpokenLine())
        followDurationOf(*this, *main);
}

std::optional<bool> ZNFilmedLine::anchorStartTime() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->anchorStartTime() : std::nullopt;
}

void ZNFilmedLine::setAnchorStartTime(bool anchored)
{
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->setAnchorStartTime(anchored);
}

std::optional<bool> ZNFilmedLine::anchorDuration() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->anchorDuration() : std::nullopt;
}

void ZNFilmedLine::setAnchorDuration(bool anchored)
{
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->setAnchorDuration(anchored);
}

QString ZNFilmedLine::anchorStartTimeToolTip() const
{
    if (anchorStartTime().value_or(false))
        return QCoreApplication::translate("ZNFilmedLine",
                                           "When unchecked, any changes to the start timecode in the current language "
                                           "will not affect those in any other languages of this line.");
    return QCoreApplication::translate("ZNFilmedLine",
                                       "When checked, the start timecode in the current language will be shared with "
                                       "other checked languages of this line.");
}

QString ZNFilmedLine::anchorDurationToolTip() const
{
    if (anchorDuration().value_or(false))
        return QCoreApplication::translate("ZNFilmedLine",
                                           "When unchecked, any changes to the duration timecode in the current "
                                           "language will not affect those in any other languages of this line.");
    return QCoreApplication::translate("ZNFilmedLine",
                                       "When checked, the duration timecode in the current language will be shared "
                                       "with other checked languages of this line.");
}

QString ZNFilmedLine::startTimeCode() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->startTimeCode() : QString();
}

QString ZNFilmedLine::endTimeCode() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->endTimeCode() : QString();
}

QString ZNFilmedLine::durationTimeCode() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->durationTimeCode() : QString();
}

void ZNFilmedLine::deferTimeCodeRefresh(bool whenFirstLine)
{
    ZNScene* scene = sceneOf(*this);
    if (scene && (whenFirstLine ? scene->isFirstLine(this) : scene->isLastLine(this)))
        znPerformOnNextTurn(scene, [scene] { scene->forceUpdateTimeCode(); });
    else
        znPerformOnNextTurn(this, [this] { forceUpdateTimeCode(); });
}

void ZNFilmedLine::logUnreadableTimeCode(const char* field) const
{
    qCWarning(lcModels, "*** Invalid %s Time Code Error for %lld(%s)", field, static_cast<long long>(lineNumber()),
              qPrintable(scriptText()));
}

void ZNFilmedLine::setStartTimeCode(const QString& text)
{
    const ZNScene* scene = sceneOf(*this);
    if (const std::optional<double> t = znReadTimeCodeField(project(), text); !t) {
        logUnreadableTimeCode("Start");
    } else if (scene && scene->startTime() > *t) {
        post(kZNShowErrorAlertNotification, project(),
             {{QStringLiteral("title"), QCoreApplication::translate("ZNFilmedLine", "Invalid Start Time")},
              {QStringLiteral("message"),
               QCoreApplication::translate("ZNFilmedLine", "Line cannot be placed outside the scene.")}});
    } else {
        if (!UserDefaults::standard().boolForKey(kZNShiftLineWithStarttimeChangeKey)) {
            // The end stays where the default line ends now: its own start counts, not the
            // filmed line's.
            const double end = currentSpokenLineStart().value_or(startTime()) + durationTime();
            setDuration(std::max(minimumDuration(), end - *t));
        }
        setCurrentSpokenLineStart(*t);
        znPostTimeCodeInput(project());
        startTimeDidChange();
    }
    deferTimeCodeRefresh(true);
}

void ZNFilmedLine::setDurationTimeCode(const QString& text)
{
    const bool read = znEnterTimeCode(
        project(), text,
        [this](double t) {
            return t > minimumDuration() ? QString()
                                         : QCoreApplication::translate("ZNFilmedLine", "Duration is too small.");
        },
        [this](double t) { setDuration(t); });
    if (!read)
        logUnreadableTimeCode("Duration");
    deferTimeCodeRefresh(false);
}

void ZNFilmedLine::setEndTimeCode(const QString& text)
{
    // The typed end is where the default line ends, so its own absolute start counts.
    const double start = currentSpokenLineStart().value_or(startTime());
    const bool read = znEnterTimeCode(
        project(), text,
        [this, start](double t) {
            return t > start + minimumDuration() ? QString() : QStringLiteral("Duration becomes too small.");
        },
        [this, start](double t) { setDuration(t - start); });
    if (!read)
        logUnreadableTimeCode("End");
    deferTimeCodeRefresh(false);
}

void ZNFilmedLine::updateOwnTimeCode()
{
    ZNScriptNode::updateOwnTimeCode();
    announce(QStringLiteral("anchorStartTimeCode"));
    announce(QStringLiteral("anchorStartTimeToolTip"));
}

void ZNFilmedLine::multiply(double ratio)
{
    setStart(startTime() * ratio);
    startTimeDidChange();
}

// --------------------------------------------------------------- derived values

std::optional<qint64> ZNFilmedLine::reelNumber() const
{
    const ZNScene* scene = sceneOf(*this);
    return scene ? scene->reelNumber() : std::nullopt;
}

void ZNFilmedLine::setReelNumber(std::optional<qint64> number)
{
    if (ZNScene* scene = sceneOf(*this))
        scene->setReelNumber(number);
}

std::vector<ZNSceneCharacterOption*> ZNFilmedLine::characterOption() const
{
    const ZNScene* scene = sceneOf(*this);
    return scene ? scene->characterOption() : std::vector<ZNSceneCharacterOption*>{};
}

void ZNFilmedLine::setCharacterOption(const std::vector<ZNSceneCharacterOption*>& options)
{
    ZNScene* scene = sceneOf(*this);
    if (!scene)
        return;
    for (ZNSceneCharacterOption* o : scene->characterOption())
        if (std::find(options.begin(), options.end(), o) == options.end())
            scene->removeCharacterOption(o);
    for (ZNSceneCharacterOption* o : options)
        scene->addCharacterOption(o);
}

std::vector<ZNCharacter*> ZNFilmedLine::sortedCharacters() const
{
    ZNScene* scene = sceneOf(*this);
    return scene ? scene->sortedSceneCharacters() : std::vector<ZNCharacter*>{};
}

QImage ZNFilmedLine::colorCircle() const
{
    const ZNCharacter* c = character();
    return c ? c->colorCircle() : QImage();
}

bool ZNFilmedLine::isForcedNarrative() const
{
    const ZNCharacter* c = character();
    return c && c->isForForcedNarrative();
}

bool ZNFilmedLine::isDone() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line && line->isDone();
}

void ZNFilmedLine::setIsDone(bool done)
{
    ZNScene* scene = sceneOf(*this);
    if (scene)
        scene->willChangeValue(QStringLiteral("isSceneDone"));
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->setIsDone(done);
    if (scene)
        scene->didChangeValue(QStringLiteral("isSceneDone"));
}

quint64 ZNFilmedLine::numberOfWords() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->numberOfWords() : 0;
}

namespace {

bool filterShows(const ZNProject* p, const ZNCharacter* character)
{
    return !p || !p->isCharacterFilteringActive() || p->isFilteringByCharacter(character);
}

} // namespace

void ZNFilmedLine::updateFilteredIn()
{
    ZNProject* p = project();
    {
        ZNUndoRegistrationPause pause(context());
        setFilteredIn(filterShows(p, character()));
    }
    m_filterRound = p ? p->characterFilterRound() : latestFilterRound();
    m_filterAnswer.reset();
    if (p)
        p->setNeedsToReloadFilmedLines(true);
}

bool ZNFilmedLine::passesCharacterFilter() const
{
    if (const ZNProject* p = project(); p && m_filterRound < p->characterFilterRound()) {
        m_filterAnswer = filterShows(p, character());
        m_filterRound = p->characterFilterRound();
    }
    return m_filterAnswer ? *m_filterAnswer : filteredIn().value_or(true);
}

void ZNFilmedLine::storeFilteredIn()
{
    passesCharacterFilter();
    if (m_filterAnswer && filteredIn() != m_filterAnswer)
        setFilteredIn(m_filterAnswer);
}

quint64 ZNFilmedLine::latestFilterRound()
{
    return ZNProject::latestCharacterFilterRound();
}

// --------------------------------------------------------------- change notifications

// The overlays and views read the line named in a notification on the main thread, so lines of
// a background task's context post nothing: the task refreshes the views when it hands its
// changes over.
bool ZNFilmedLine::postsInterfaceNotifications() const
{
    return context() && !context()->isChild() && MainQueue::isMainThread();
}

void ZNFilmedLine::startTimeDidChange()
{
    if (!postsInterfaceNotifications())
        return;
    post(kZNVideoOverlayShouldIntelligentReloadNotification, documentOf(*this),
         {{QStringLiteral("filmedLine"), QVariant::fromValue<ManagedObject*>(this)}});
}

void ZNFilmedLine::notifyOverlayUpdate()
{
    if (!postsInterfaceNotifications())
        return;
    post(kZNVideoOverlayShouldForceReloadNotification, documentOf(*this));
}

void ZNFilmedLine::donePropertyDidChange()
{
    notifyOverlayUpdate();
}

void ZNFilmedLine::characterDidChange()
{
    if (!postsInterfaceNotifications())
        return;
    notifyOverlayUpdate();
    announce(QStringLiteral("colorCircle"));
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->announce(QStringLiteral("shouldShowInOverlay"));
}

// --------------------------------------------------------------- texts

namespace {

// The separator's minimum time of a text (0.0016 s a word, at least 0.03 s), worked out only
// when the duration might be below it: a text has no more words than characters.
bool isBelowMinimumTime(double duration, const QString& text, const ZNLanguage* language, double* minimumTime)
{
    if (duration >= std::max(0.03, 0.0016 * double(text.size())))
        return false;
    *minimumTime = ZNWordSeparatorFactory::mininumTimeOfString(text, languageCodeOf(language));
    return duration < *minimumTime;
}

} // namespace

QString ZNFilmedLine::scriptText() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->scriptText() : QString();
}

QString ZNFilmedLine::singleLineStringFrom(const QString& text, const ZNLanguage* language)
{
    // A line without a language keeps its words apart with a blank.
    QString joint = QStringLiteral(" ");
    if (language) {
        if (language->useDelimeterBetweenWords().value_or(false))
            joint = language->delimiter().value_or(QStringLiteral(" "));
        else
            joint.clear();
    }
    QStringList pieces;
    for (const QString& piece : text.split(u'\n')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces.join(joint);
}

void ZNFilmedLine::setScriptText(const QString& text)
{
    ZNSpokenLine* line = currentlyDefaultSpokenLine();
    if (!line)
        return;
    const QString entered = text.trimmed().isEmpty() ? kZNEmptyLinePlaceholder : text;
    if (nfc(entered.trimmed()) == line->scriptText()) {
        line->refreshNumberOfWordsLetters();
        return;
    }
    const bool wasPlaceholder = line->scriptText() == kZNEmptyLinePlaceholder;
    const quint64 oldWords = line->numberOfWords();
    const quint64 oldLetters = line->numberOfLetters();
    const double oldDuration = line->durationTime();

    UndoManager* undo = context() ? context()->undoManager() : nullptr;
    if (undo)
        undo->beginUndoGrouping();
    const ZNLanguage* language = line->language();
    const QString single = nfc(singleLineStringFrom(entered, language));
    double minimumTime = 0.0;
    line->setScriptText(single);
    if (spokenLines().size() == 1) {
        line->updateWordListEndTimeChangeAllowed(wasPlaceholder);
        if (isBelowMinimumTime(line->durationTime(), single, language, &minimumTime))
            line->setDurationTime(minimumTime);
    } else {
        if (isBelowMinimumTime(durationTime(), single, language, &minimumTime))
            line->setDurationTime(minimumTime); // the anchored lines follow
        line->updateWordListEndTimeChangeAllowed(line->canChangeDurationByScriptTextChanges());
    }
    if (undo)
        undo->endUndoGrouping();

    if (line->durationTime() != oldDuration) {
        if (ZNScene* scene = sceneOf(*this); scene && scene->isLastLine(this))
            znPerformOnNextTurn(scene, [scene] { scene->forceUpdateTimeCode(); });
        forceUpdateTimeCode();
    }
    refreshNumberOfWordsLetters();
    const void* document = documentOf(*this);
    const ZNCharacter* c = character();
    const QVariantMap characterInfo =
        c ? QVariantMap{{QStringLiteral("char_id"), c->objectId().uriRepresentation()}} : QVariantMap{};
    if (line->numberOfWords() != oldWords) {
        if (ZNScene* scene = sceneOf(*this))
            scene->refreshNumberOfWordsLetters();
        if (c)
            post(kZNNumberOfWordsChangedForCharacterNotification, document, characterInfo);
        post(kZNTextFragmentDidChange, this);
    }
    if (line->numberOfLetters() != oldLetters && c)
        post(kZNNumberOfLettersChangedForCharacterNotification, document, characterInfo);
    if (project() && project()->znDocument())
        post(kZNReloadItemNotification, document,
             {{QStringLiteral("item"), QVariant::fromValue<ManagedObject*>(this)}});
}

QString ZNFilmedLine::secondaryScriptText() const
{
    const ZNSpokenLine* line = secondarySpokenLine();
    return line ? line->scriptText() : QString();
}

void ZNFilmedLine::setSecondaryScriptText(const QString& text)
{
    ZNSpokenLine* line = secondarySpokenLine();
    if (!line || nfc(text.trimmed()) == line->scriptText())
        return;
    UndoManager* undo = context() ? context()->undoManager() : nullptr;
    if (undo)
        undo->beginUndoGrouping();
    const ZNLanguage* language = line->language();
    const QString single = nfc(singleLineStringFrom(text, language));
    double minimumTime = 0.0;
    line->setScriptText(single);
    if (isBelowMinimumTime(durationTime(), single, language, &minimumTime))
        line->setDurationTime(minimumTime);
    line->updateWordListEndTimeChangeAllowed(line->canChangeDurationByScriptTextChanges());
    if (undo)
        undo->endUndoGrouping();
    if (project() && project()->znDocument())
        post(kZNReloadItemNotification, documentOf(*this),
             {{QStringLiteral("item"), QVariant::fromValue<ManagedObject*>(this)}});
}

std::optional<ZNStyledText> ZNFilmedLine::secondaryVisibleText() const
{
    ZNSpokenLine* line = secondarySpokenLine();
    return line ? std::optional<ZNStyledText>(line->visibleText()) : std::nullopt;
}

void ZNFilmedLine::setSecondaryVisibleText(const ZNStyledText& text)
{
    setSecondaryScriptText(text.string());
    invalidateVisibleText();
    znPerformOnNextTurn(this, [this] { requestUpdateVisibleText(); });
}

QString ZNFilmedLine::secondaryNonMarkdownVisibleText() const
{
    const ZNSpokenLine* line = secondarySpokenLine();
    return line ? line->nonMarkdownVisibleText() : QString();
}

void ZNFilmedLine::replaceOccurrencesOfString(const QString& search, const QString& replacement, bool caseSensitive)
{
    QString text = scriptText();
    text.replace(search, replacement, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    setScriptText(text);
}

bool ZNFilmedLine::numberOfWordChangesAfterReplacingOccurrencesOfString(const QString& search,
                                                                        const QString& replacement) const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    if (!line)
        return false;
    QString text = line->scriptText();
    text.replace(search, replacement, Qt::CaseSensitive);
    const auto words = ZNWordSeparatorFactory::sharedWordSeparatorFactory()
                           .wordSeparatorForLanguageCode(languageCodeOf(line->language()))
                           ->wordListWithSentenceString(text);
    return quint64(words.size()) != line->numberOfWords();
}

void ZNFilmedLine::reloadWordsInLanguages(const std::vector<ZNLanguage*>& languages)
{
    for (const ZNLanguage* language : languages) {
        if (ZNSpokenLine* line = spokenLineInLanguage(language))
            line->reloadWordTexts();
        else
            qCWarning(lcModels, "No Spoken line in %s ?",
                      qPrintable(language ? language->name().value_or(QString()) : QString()));
    }
}

void ZNFilmedLine::duplicateScriptFrom(const ZNLanguage* source, const ZNLanguage* target)
{
    ZNSpokenLine* from = spokenLineInLanguage(source);
    ZNSpokenLine* to = spokenLineInLanguage(target);
    if (!from || !to) {
        qCWarning(lcModels, "No source line exists!");
        return;
    }
    to->replaceWordsFromOtherSpokenLine(from);
}

// --------------------------------------------------------------- display state

bool ZNFilmedLine::containsTime(double time) const
{
    return startTime() <= time + kContainsTimeTolerance && end() >= time - kContainsTimeTolerance;
}

bool ZNFilmedLine::checkContainsTime(double time)
{
    const bool contains = containsTime(time);
    if (contains != m_bold) {
        willChangeValue(QStringLiteral("scriptTextColor"));
        willChangeValue(QStringLiteral("font"));
        m_bold = contains;
        didChangeValue(QStringLiteral("scriptTextColor"));
        didChangeValue(QStringLiteral("font"));
    }
    return contains;
}

ZNTextFont ZNFilmedLine::font() const
{
    return m_bold ? boldFont() : ZNScriptNode::font();
}

QColor ZNFilmedLine::scriptTextColor() const
{
    if (!m_bold)
        return znControlTextColor();
    const QString hex = UserDefaults::standard().stringForKey(kZNCurrentLineHighlightColourKey);
    if (hex.isEmpty())
        return QColor::fromRgbF(0.18f, 0.79f, 0.18f);
    return colorFromHexadecimalValue(hex);
}

// --------------------------------------------------------------- on-screen option

std::optional<QString> ZNFilmedLine::onScreenOption() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->onScreenOption() : std::nullopt;
}

void ZNFilmedLine::setOnScreenOption(const std::optional<QString>& option)
{
    for (ZNSpokenLine* line : spokenLines())
        line->setOnScreenOption(option);
}

bool ZNFilmedLine::validOnScreenOption(const std::optional<QString>& option)
{
    if (!option)
        return true;
    static const QStringList valid{QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("OFF_ON"),
                                   QStringLiteral("ON_OFF")};
    return valid.contains(*option);
}

const QStringList& ZNFilmedLine::characterOnScreenItemNames()
{
    static const QStringList names{
        QCoreApplication::translate("ZNFilmedLine", "-"), QCoreApplication::translate("ZNFilmedLine", "On"),
        QCoreApplication::translate("ZNFilmedLine", "Off"), QCoreApplication::translate("ZNFilmedLine", "On -> Off"),
        QCoreApplication::translate("ZNFilmedLine", "Off -> On")};
    return names;
}

qint64 ZNFilmedLine::indexOfCharacterOnScreenOption(const std::optional<QString>& option)
{
    if (!option)
        return 0;
    const QString value = option->trimmed().toUpper();
    if (value == QLatin1String("ON"))
        return 1;
    if (value == QLatin1String("OFF"))
        return 2;
    if (value == QLatin1String("ON_OFF"))
        return 3;
    if (value == QLatin1String("OFF_ON"))
        return 4;
    return 0;
}

qint64 ZNFilmedLine::indexOfSelectedCharacterOnScreenOption() const
{
    return indexOfCharacterOnScreenOption(onScreenOption());
}

void ZNFilmedLine::setIndexOfSelectedCharacterOnScreenOption(qint64 index)
{
    static const char* const values[] = {"ON", "OFF", "ON_OFF", "OFF_ON"};
    if (index >= 1 && index <= 4)
        setOnScreenOption(QString::fromLatin1(values[index - 1]));
    else
        setOnScreenOption(std::nullopt);
}

void ZNFilmedLine::migrateOnScreenOption()
{
    if (!onScreenOption().value_or(QString()).isEmpty())
        return;
    std::optional<QString> found;
    for (const ZNSpokenLine* line : spokenLines()) {
        const std::optional<QString> option = line->onScreenOption();
        if (option && !option->isEmpty() && validOnScreenOption(option))
            found = option;
    }
    // Absent stays absent without a change announced for every line that wakes.
    if (found || onScreenOption())
        setOnScreenOption(found);
}

qint64 ZNFilmedLine::indexOfScreenPosition() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->indexOfScreenPosition() : 0;
}

void ZNFilmedLine::setIndexOfScreenPosition(qint64 index)
{
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->setIndexOfScreenPosition(index);
}

// --------------------------------------------------------------- notes

std::optional<QString> ZNFilmedLine::onScreenNote() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line ? line->onScreenNote() : std::nullopt;
}

void ZNFilmedLine::setOnScreenNote(const std::optional<QString>& note)
{
    willChangeValue(QStringLiteral("hasOnScreenComments"));
    willChangeValue(QStringLiteral("onScreenNoteColor"));
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->setOnScreenNote(note);
    didChangeValue(QStringLiteral("hasOnScreenComments"));
    didChangeValue(QStringLiteral("onScreenNoteColor"));
}

bool ZNFilmedLine::hasOnScreenComments() const
{
    return !onScreenNote().value_or(QString()).trimmed().isEmpty();
}

QColor ZNFilmedLine::onScreenNoteColor() const
{
    return onScreenNote().value_or(QString()).size() > kNoteLimit ? QColor(Qt::red) : znControlTextColor();
}

QString ZNFilmedLine::onScreenNoteToolTip() const
{
    const QString note = onScreenNote().value_or(QString());
    if (note.size() <= kNoteLimit)
        return note;
    return QCoreApplication::translate(
        "ZNFilmedLine",
        "The length of text is too long to sync with the cloud system. It will be truncated when sync.");
}

void ZNFilmedLine::setNoteForTextField(const std::optional<ZNStyledText>& note)
{
    willChangeValue(QStringLiteral("commentsLengthWithinLimit"));
    ZNScriptNode::setNoteForTextField(note);
    didChangeValue(QStringLiteral("commentsLengthWithinLimit"));
    announce(QStringLiteral("hasComments"));
}

bool ZNFilmedLine::commentsLengthWithinLimit() const
{
    if (!note())
        return true;
    return noteString().size() < kNoteLimit;
}

// --------------------------------------------------------------- dictionaries

QVariantMap ZNFilmedLine::dictionaryRepresentationForCopy() const
{
    QVariantMap out = ZNScriptNode::dictionaryRepresentationForCopy();
    out.insert(QStringLiteral("start"), startTime());
    if (const auto cue = cueNumber())
        out.insert(QStringLiteral("cueNumber"), *cue);
    if (const ZNCharacter* c = character()) {
        if (const auto n = c->name())
            out.insert(QStringLiteral("character.name"), *n);
        if (const auto hex = c->colorHex())
            out.insert(QStringLiteral("character.colorHex"), *hex);
    }
    QVariantList lines;
    for (const ZNScriptNode* node : sortedChildList())
        lines.append(node->dictionaryRepresentationForCopy());
    out.insert(QStringLiteral("spokenLines"), lines);
    return out;
}

void ZNFilmedLine::fillAttributesFromDictionaryRepresentation(const QVariantMap& d)
{
    ZNScriptNode::fillAttributesFromDictionaryRepresentation(d);
    const QVariant start = d.value(QStringLiteral("start"));
    setStart(start.isValid() ? std::optional<double>(start.toDouble()) : std::nullopt);
    const QVariant cue = d.value(QStringLiteral("cueNumber"));
    setCueNumber(cue.isValid() ? std::optional<QString>(cue.toString()) : std::nullopt);
    bool createdCharacter = false;
    const QVariant characterName = d.value(QStringLiteral("character.name"));
    if (characterName.isValid()) {
        ZNCharacter* c =
            ZNCharacter::findOrCreateCharacterWithName(characterName.toString(), context(), &createdCharacter);
        if (c && createdCharacter) {
            const QVariant hex = d.value(QStringLiteral("character.colorHex"));
            if (hex.isValid())
                c->setColorHex(hex.toString());
        }
        setCharacter(c);
    }
    for (const QVariant& v : d.value(QStringLiteral("spokenLines")).toList()) {
        auto* line = context()->insert<ZNSpokenLine>();
        line->setParent(this);
        line->setProject(project());
        line->fillAttributesFromDictionaryRepresentation(v.toMap());
    }
    if (d.value(QStringLiteral("done")).toBool()) {
        // A dictionary of an older version kept the done state on the filmed line.
        qCInfo(lcModels, "FilmedLine done. All children marked as done");
        for (ZNSpokenLine* line : spokenLines()) {
            qCInfo(lcModels, "Done fix!");
            line->setDone(true);
        }
    }
    setDone(false);
    if (createdCharacter)
        post(kZNCharacterOrderChnageNotification, documentOf(*this));
    donePropertyDidChange();
    characterDidChange();
    startTimeDidChange();
}

QVariantMap ZNFilmedLine::intermediateDataInDictionary() const
{
    QVariantMap out = ZNScriptNode::intermediateDataInDictionary();
    if (const auto cue = cueNumber())
        out.insert(QStringLiteral("cue"), *cue);
    out.insert(QStringLiteral("type"), QStringLiteral("filmedline"));
    out.insert(QStringLiteral("start"), startTime());
    out.insert(QStringLiteral("startTimecode"), startTimeCode());
    if (const ZNCharacter* c = character())
        out.insert(QStringLiteral("character"), c->name().value_or(QString()));
    const QString text = scriptText();
    if (!text.isNull()) {
        out.insert(QStringLiteral("scriptText"), text);
        out.insert(QStringLiteral("exportScriptText"), exportScriptText());
        out.insert(QStringLiteral("nonMarkdownVisibleText"), nonMarkdownVisibleText());
    }
    out.insert(QStringLiteral("endTimecode"), endTimeCode());
    if (const auto key = keyTTAL())
        out.insert(QStringLiteral("keyTTAL"), *key);
    return out;
}

QVariantMap ZNFilmedLine::cloudCompatibleDictionaryRepresentation() const
{
    QVariantMap out = intermediateDataInDictionary();
    // As the spoken lines' texts: a line without a character goes out with an empty name.
    if (!out.contains(QStringLiteral("character")))
        out.insert(QStringLiteral("character"), QString());
    const QString lineName = out.value(QStringLiteral("name")).toString();
    if (lineName.size() > kCloudNameLimit)
        out.insert(QStringLiteral("name"), znTruncatedAtCodePoint(lineName, kCloudNameKept) + QStringLiteral(" ..."));
    QVariantList children;
    for (const ZNScriptNode* node : sortedChildList())
        children.append(static_cast<const ZNSpokenLine*>(node)->cloudCompatibleDictionaryRepresentation());
    out.insert(QStringLiteral("children"), children);
    const QString lineNote = out.value(QStringLiteral("note")).toString();
    if (lineNote.size() > kNoteLimit) {
        const QString cut = znTruncatedAtCodePoint(lineNote, kNoteLimit);
        qCInfo(lcModels, "Too long comments. Truncated to '%s'", qPrintable(cut));
        out.insert(QStringLiteral("note"), cut);
    }
    return out;
}

// --------------------------------------------------------------- neighbours

namespace {

bool byCurrentStartThenCreation(const ZNFilmedLine* a, const ZNFilmedLine* b)
{
    return znStartThenCreationBefore(a->currentSpokenLineStart(), a->createdAt(), b->currentSpokenLineStart(),
                                     b->createdAt());
}

bool byStartThenCreation(const ZNFilmedLine* a, const ZNFilmedLine* b)
{
    return znStartThenCreationBefore(a->start(), a->createdAt(), b->start(), b->createdAt());
}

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

} // namespace

ZNFilmedLine* ZNFilmedLine::nextLineOfAnyCharacter() const
{
    return lineAfter(*this, false);
}

ZNFilmedLine* ZNFilmedLine::nextLineOfSameCharacter() const
{
    return lineAfter(*this, true);
}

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
        if (line->end() >= next->startTime() - margin)
            line->setDuration(std::max(line->minimumDuration(), next->startTime() - margin - line->startTime()));
    }
}

void ZNFilmedLine::adjustEndTimesToNextStartTimesOfFilmedLines(const std::vector<ZNFilmedLine*>& lines,
                                                               bool perCharacter)
{
    QMap<quint64, std::vector<ZNFilmedLine*>> lastLinesByWords;
    std::vector<const ZNFilmedLine*> lastLines;
    for (ZNFilmedLine* line : lines) {
        const ZNFilmedLine* next = perCharacter ? line->nextLineOfSameCharacter() : line->nextLineOfAnyCharacter();
        if (next) {
            line->setEnd(std::max(next->startTime(), line->startTime() + line->minimumDuration()));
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
    if (context) {
        for (ZNFilmedLine* l : context->fetch<ZNFilmedLine>())
            if (std::find(lastLines.begin(), lastLines.end(), l) == lastLines.end())
                reference.push_back(l);
    }
    for (auto it = lastLinesByWords.cbegin(); it != lastLinesByWords.cend(); ++it) {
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
    if (words == 0)
        return 30.0;
    double sameSum = 0.0;
    std::size_t sameCount = 0;
    double allDuration = 0.0;
    quint64 allWords = 0;
    for (const ZNFilmedLine* other : others) {
        if (other == line || other->numberOfWords() == 0)
            continue;
        allDuration += durationOf(other);
        allWords += other->numberOfWords();
        if (other->numberOfWords() == words) {
            sameSum += durationOf(other);
            ++sameCount;
        }
    }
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

// --------------------------------------------------------------- lifecycle

// Deleted while the filter changed, the line missed the flags written for copies since then.
void ZNFilmedLine::awakeFromUndelete()
{
    ZNScriptNode::awakeFromUndelete();
    if (ZNProject* p = ZNProject::projectInManagedObjectContext(context()))
        p->forgetStoredFilteredIn();
}

// The filter lives in the original's project, not in the copy's: the copy keeps the answer.
bool ZNFilmedLine::awakeFromCopy(const ManagedObject& original)
{
    m_filterAnswer = static_cast<const ZNFilmedLine&>(original).passesCharacterFilter();
    m_filterRound = std::numeric_limits<quint64>::max();
    return ZNScriptNode::awakeFromCopy(original);
}

void ZNFilmedLine::awakeFromFetch()
{
    ZNScriptNode::awakeFromFetch();
    const std::size_t lines = members(Child).size();
    repairDuplicatedSpokenLines();
    bool repaired = members(Child).size() != lines;
    if (done().value_or(false)) {
        for (ZNSpokenLine* line : spokenLines())
            line->setDone(true);
        setPrimitive(Done, std::optional<bool>(false));
    }
    for (ZNSpokenLine* line : spokenLines()) {
        if (line->wordMissing()) {
            line->updateWordListEndTimeChangeAllowed(false);
            repaired = true;
        }
    }
    migrateOnScreenOption();
    // The counts and time codes the lines woke with came before these repairs.
    if (repaired) {
        refreshNumberOfWordsLetters();
        forceUpdateTimeCode();
    }
}

void ZNFilmedLine::willTurnIntoFault()
{
    ZNScriptNode::willTurnIntoFault();
    m_cachedCurrentSpokenLine = nullptr;
    m_cachedSecondarySpokenLine = nullptr;
    m_bold = false;
    m_lineNumber = 0;
}

} // namespace zn
