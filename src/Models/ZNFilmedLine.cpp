/*
 * Manages a script line whose spoken lines, one per language, carry its duration, anchors and time
 * codes. These go through currentlyDefaultSpokenLine, and a new duration then spreads to the
 * spoken lines with the duration anchor. Typed time codes are read, checked against the scene or
 * the minimum length, applied, and followed by a refresh on the next turn. Both cached spoken
 * lines are raw pointers, so code that deletes spoken lines must clear them. Loading repairs
 * duplicates before it refreshes counts and time codes.
 */
#include "Models/ZNFilmedLine.h"

#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLinePrivate.h"
#include "Models/ZNLineSupport.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QVarLengthArray>

#include <algorithm>

namespace zn {

using namespace filmedline;

namespace {

// The least a filmed line lasts, whatever its texts.
constexpr double kFilmedLineMinimumDuration = 0.03;

// The spoken lines with the duration anchor take the main line's duration. Timing passes set
// lines by the thousand: the few spoken lines are listed on the stack.
void followDurationOf(const ZNFilmedLine& filmed, const ZNSpokenLine& main)
{
    QVarLengthArray<ZNSpokenLine*, 4> lines;
    for (ManagedObject* o : filmed.members(ZNFilmedLine::Child))
        if (ZNSpokenLine* line = asEntity<ZNSpokenLine>(o); line && line != &main)
            lines.push_back(line);
    // An absent duration is passed on like a number. With 2.5 s on the main line, an anchored line
    // at 2.0 becomes 2.5, an anchored one at 2.5 is not written again, and an unanchored one at
    // 3.0 stays.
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
    // Inserting needs the scene's context, so callers have to expect null; duplicatedFilmedLines
    // stops at the first one.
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
    // The two hooks come last so that they work on a line that already has its scene, project,
    // start and character.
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

// The copies share this line's scene, character, start and name, and get their own duplicates of
// the spoken lines. A count of 0 or a line outside a scene gives an empty list; a failed insertion
// returns the copies made so far.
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
    // The cached pointer has to pass the same test as a fresh candidate: not deleted, still a
    // child of this line and still the default. A switch of the default or a move to another
    // parent is thus noticed on the next call.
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
    // With no default among the lines, the first by language code stands in, for example de before
    // fr. It fails the test above as long as it is not the default, so the next call searches
    // again and a real default takes over.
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

// Languages are compared by identity, not by code, and the first match in member order wins. Null
// gives null, so lines without a language are not found here.
ZNSpokenLine* ZNFilmedLine::spokenLineInLanguage(const ZNLanguage* language) const
{
    if (!language)
        return nullptr;
    for (ZNSpokenLine* line : spokenLines())
        if (line->language() == language)
            return line;
    return nullptr;
}

// Equal language codes keep their member order because the sort is stable. The list is built from
// spokenLines alone, which is what makes the static_cast to ZNSpokenLine in the callers valid.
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
    // Measured once, before lines are added, so that a new line does not change the length given
    // to the next language. Without spoken lines the -1 fails the 0.1 test below, and the new
    // lines get the default length.
    const bool hasLines = !spokenLines().empty();
    const double duration = hasLines ? std::max(durationTime(), minimumDuration()) : -1.0;
    // The preference is in milliseconds, with one second as the floor: 2500 gives 2.5 s, while 400
    // gives 0.4 and so 1.0 s.
    const double defaultDuration =
        std::max(double(UserDefaults::standard().integerForKey(kZNDefaultNewLineDurationKey)) * 0.001, 1.0);
    for (ZNLanguage* language : languages) {
        ZNSpokenLine* line = spokenLineInLanguage(language);
        if (!line) {
            const QString languageName = language ? language->name().value_or(QString()) : QString();
            // An existing length of 0.1 s or less is not handed on either: beside a line of 0.05 s
            // a new language starts with the default length.
            if (duration > 0.1) {
                qCInfo(lcModels, "1 New Line in %s! (%f)", qPrintable(languageName), duration);
                line = ZNSpokenLine::spokenLine(kZNEmptyLinePlaceholder, this, duration, language, false);
            } else {
                qCInfo(lcModels, "2 New Line in %s! (%f) %f", qPrintable(languageName), duration, defaultDuration);
                line = ZNSpokenLine::spokenLine(kZNEmptyLinePlaceholder, this, defaultDuration, language, true);
            }
        }
        // The filmed line mirrors the text in the default language; comparing first spares a write
        // when both agree.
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
        // Take three lines in one language: a placeholder, a text of 2 words and a text of 5
        // words. The first is kept until the second replaces it, then the third replaces the
        // second, and the two losers end up in extra.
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
        // The line has to be in a context by now. A failed deletion is logged and the remaining
        // duplicates are still tried.
        ZNError error;
        if (!context()->deleteObject(line, &error))
            qCWarning(lcModels, "Could not delete a spoken line: %s", qPrintable(error.message));
    }
    if (!extra.empty()) {
        // Either cache may point at a line that was just deleted.
        m_cachedCurrentSpokenLine = nullptr;
        m_cachedSecondarySpokenLine = nullptr;
    }
}

void ZNFilmedLine::setLineNumber(qint64 number)
{
    // An unchanged number returns before the notifications, so renumbering disturbs observers only
    // where a number differs. The willChange and didChange calls have to enclose the assignment.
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

// Absent both without a spoken line and when the default one has no duration; durationTime turns
// either case into 0.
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

// For a caller that already holds the default line. A different one would be changed instead and
// its length spread to the anchored lines; the assertion catches that only in builds with
// assertions on.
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

// The line has to be long enough for its most demanding language: minimums of 0.5 and 0.8 give
// 0.8, and no spoken lines give 0.03.
double ZNFilmedLine::minimumDuration() const
{
    double minimum = kFilmedLineMinimumDuration;
    // Read in the timing passes for every line: no list of the lines made for it.
    for (ManagedObject* o : members(Child))
        if (const ZNSpokenLine* line = asEntity<ZNSpokenLine>(o))
            minimum = std::max(minimum, line->minimumDuration());
    return minimum;
}

// The default line's recommendation is raised to the minimum over the languages: 1.4 against a
// minimum of 1.6 gives 1.6.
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

// Repeats the spreading step of setDuration with the default line's present duration, which itself
// stays as it is.
void ZNFilmedLine::adjustDuration()
{
    if (const ZNSpokenLine* main = currentlyDefaultSpokenLine())
        followDurationOf(*this, *main);
}

// The anchors are flags of the default spoken line. Without such a line the getters answer absent
// and the setters do nothing.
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
    // The text tells what the next click would bring, so a checked anchor shows the text for
    // unchecking; an absent flag counts as unchecked. Context name and literals are the
    // translation keys, so editing them here loses the translation until the catalogues follow.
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

// A changed start concerns the scene when this is its first line, a changed duration or end when
// it is its last. Then the scene's refresh is queued in place of the line's own.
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
        // With the preference on, the length stays and the end moves along. With it off, the
        // length changes, and this must happen before the new start is stored, since the end is
        // worked out from the old one. A default line from 10 to 13 s given the start 11 lasts 2
        // s; given 12.99 and a minimum of 0.03, it lasts 0.03 and ends at 13.02.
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
    // Queued after refused input as well, so the time codes are refreshed from the stored values.
    deferTimeCodeRefresh(true);
}

void ZNFilmedLine::setDurationTimeCode(const QString& text)
{
    const bool read = znEnterTimeCode(
        project(), text,
        [this](double t) {
            // A length equal to the minimum gets the message here, while a new start may shorten
            // the line to exactly that.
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
            // With a start of 10 s and a minimum of 0.5, an end of 10.5 gets the message and an
            // end of 12 sets 2 s.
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
    // Scales the start alone and leaves durations to others: 12 s with a ratio of 1.5 becomes 18
    // s.
    setStart(startTime() * ratio);
    startTimeDidChange();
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
    // Kept from before the repair, because a different count afterwards is the sign that
    // duplicates were deleted.
    const std::size_t lines = members(Child).size();
    repairDuplicatedSpokenLines();
    bool repaired = members(Child).size() != lines;
    // A done flag on the filmed line moves down to its spoken lines and is then cleared; once that
    // is stored, later loads no longer override the flags of the spoken lines.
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
    // The look-ups dereference a cached line before they search, so no pointer may remain here
    // once the object is a fault.
    m_cachedCurrentSpokenLine = nullptr;
    m_cachedSecondarySpokenLine = nullptr;
    m_bold = false;
    m_lineNumber = 0;
}

} // namespace zn
