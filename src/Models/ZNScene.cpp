/*
 * Works out what a scene shows and exports from its filmed lines and character entries: line
 * order, end time, line numbers, done state, time codes and dictionaries. The sorted line list is
 * built anew at each request and feeds display, numbering and export, while sums and extremes walk
 * the children unsorted. Sorted character entries are cached instead, and stay as they are until
 * reloadCharacters or willTurnIntoFault drops them. Line numbers live in memory and are handed out
 * by the rearrange methods, starting at the base number. A typed start time goes through parsing,
 * a check against the project offset and a question to the user before it is stored.
 */
#include "Models/ZNScene.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ColorText.h"
#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ObjectModel.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// A free function has no class of its own to take the translation context from, so the context
// "ZNScene" is given here for the alert texts below.
QString tr(const char* text)
{
    return QCoreApplication::translate("ZNScene", text);
}

// Lines in stored order, for callers to whom order doesn't matter, such as sums, minima and
// searches; it spares them reading and sorting the starts. The result is a separate list, so a
// caller may delete lines while walking it.
std::vector<ZNFilmedLine*> filmedLinesOf(const ZNScene& scene)
{
    std::vector<ZNFilmedLine*> lines;
    for (ZNScriptNode* node : scene.child())
        if (auto* line = asEntity<ZNFilmedLine>(node))
            lines.push_back(line);
    return lines;
}

} // namespace

std::vector<ZNSceneCharacterOption*> ZNScene::characterOption() const
{
    return get(CharacterOption);
}

void ZNScene::addCharacterOption(ZNSceneCharacterOption* option)
{
    add(CharacterOption, option);
}

void ZNScene::removeCharacterOption(ZNSceneCharacterOption* option)
{
    remove(CharacterOption, option);
}

// --------------------------------------------------------------- lookups and factories

ZNScene* ZNScene::sceneWithUUID(const QString& uuid, ObjectContext* context)
{
    return znScriptNodeWithUUID<ZNScene>(uuid, context);
}

// Titles "Scene 0007" and "scene 12" give "Scene 0013"; with no numbered title, or a null context,
// the answer is "Scene 0001". Gaps are not filled, since only the highest number counts.
QString ZNScene::recommendedNameOfNewSceneInContext(ObjectContext* context)
{
    quint64 n = 1;
    if (context) {
        static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
        for (const ZNScene* scene : context->fetch<ZNScene>()) {
            const QString title = scene->scriptText().trimmed();
            if (title.isEmpty())
                continue;
            // Only the first and the last piece matter: "Scene 5 night 8" counts as 8, while
            // "Scene 5b" and "Scene 5 night" end in no number and are passed over.
            const QStringList pieces = title.split(whiteSpace);
            if (pieces.size() > 1 && pieces.front().toLower() == QStringLiteral("scene")) {
                bool ok = false;
                const qlonglong v = pieces.back().toLongLong(&ok);
                // Comparing with n, the next free number, rather than with the highest one seen
                // means an equal number also moves it on: with n at 1, "Scene 1" makes it 2.
                if (ok && v >= 0 && quint64(v) >= n)
                    n = quint64(v) + 1;
            }
        }
    }
    // Four digits are a minimum width, not a limit: 13 becomes "0013" and 12345 stays whole.
    return QStringLiteral("Scene %1").arg(n, 4, 10, QLatin1Char('0'));
}

// --------------------------------------------------------------- lines

std::vector<ZNScriptNode*> ZNScene::sortedChildList() const
{
    const auto lines = sortedFilmedLine();
    return {lines.begin(), lines.end()};
}

// The line order that numbering, display and export rely on. Children that are not filmed lines
// are left out. The list is a snapshot, so changing starts while walking it doesn't disturb the
// walk, but doesn't re-sort it either.
std::vector<ZNFilmedLine*> ZNScene::sortedFilmedLine() const
{
    // Each line's start read once, not at every comparison (exports and the outline sort every
    // scene); creation dates only where starts tie, which they seldom do.
    struct Keyed {
        std::optional<double> start;
        ZNFilmedLine* line;
    };
    std::vector<Keyed> keyed;
    const auto& members = this->members(Child);
    keyed.reserve(members.size());
    for (ManagedObject* member : members)
        if (auto* line = asEntity<ZNFilmedLine>(member))
            keyed.push_back({line->currentSpokenLineStart(), line});
    // Two lines tie when both lack a start or both have the same one. Otherwise the starts alone
    // decide, so no dates are passed. Lines equal in start and date keep their stored order
    // because the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const bool tie = a.start.has_value() == b.start.has_value() && (!a.start || *a.start == *b.start);
        if (!tie)
            return znStartThenCreationBefore(a.start, std::nullopt, b.start, std::nullopt);
        return znStartThenCreationBefore(a.start, a.line->createdAt(), b.start, b.line->createdAt());
    });
    std::vector<ZNFilmedLine*> lines;
    lines.reserve(keyed.size());
    for (const Keyed& k : keyed)
        lines.push_back(k.line);
    return lines;
}

std::vector<ZNScriptNode*> ZNScene::displayChild() const
{
    const auto lines = characterFilterEnabledSortedFilmedLines();
    return {lines.begin(), lines.end()};
}

std::vector<ZNFilmedLine*> ZNScene::characterFilterEnabledSortedFilmedLines() const
{
    const bool hideDone = UserDefaults::standard().boolForKey(kZNHideDoneLinesKey);
    std::vector<ZNFilmedLine*> out;
    for (ZNFilmedLine* line : sortedFilmedLine()) {
        if (!line->passesCharacterFilter())
            continue;
        // The stored flag is a legacy one that loading hands to the spoken lines and clears,
        // so the done state to hide is the line's own answer.
        if (hideDone && line->isDone())
            continue;
        out.push_back(line);
    }
    return out;
}

// Lines with no spoken line in this language are left out, so the result can be shorter than the
// line list. A missing order counts as 0.0, and equal orders keep the order of the filmed lines.
std::vector<ZNSpokenLine*> ZNScene::sortedSpokenLinesInLanguage(ZNLanguage* language) const
{
    std::vector<ZNSpokenLine*> out;
    for (ZNFilmedLine* line : sortedFilmedLine())
        if (ZNSpokenLine* spoken = line->spokenLineInLanguage(language))
            out.push_back(spoken);
    std::stable_sort(out.begin(), out.end(), [](const ZNSpokenLine* a, const ZNSpokenLine* b) {
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    return out;
}

// A null line is never the first one, and neither is any line of a scene without lines. Each call
// sorts the lines again, so a loop over many lines does better to sort once and compare itself.
bool ZNScene::isFirstLine(const ZNFilmedLine* line) const
{
    const auto lines = sortedFilmedLine();
    return line && !lines.empty() && lines.front() == line;
}

bool ZNScene::isLastLine(const ZNFilmedLine* line) const
{
    const auto lines = sortedFilmedLine();
    return line && !lines.empty() && lines.back() == line;
}

void ZNScene::updateLanguagesWithLanguageList(const std::vector<ZNLanguage*>& languages)
{
    for (ZNFilmedLine* line : sortedFilmedLine())
        line->updateSpokenLinesWithLanguageList(languages);
}

// --------------------------------------------------------------- times

double ZNScene::end() const
{
    const auto lines = filmedLinesOf(*this);
    if (lines.empty())
        return startTime();
    // Starting from minus infinity lets the first line's end win whatever its sign; starting from
    // 0 would hide ends that are all negative.
    double latest = -std::numeric_limits<double>::infinity();
    for (const ZNFilmedLine* line : lines)
        latest = std::max(latest, line->end());
    return latest;
}

// Lines without a start are skipped, and no value comes back when none has one. That lets
// awakeFromFetch tell "no start known" from a start at 0, which minLineStartTime can't.
std::optional<double> ZNScene::minLineStart() const
{
    std::optional<double> smallest;
    for (const ZNFilmedLine* line : filmedLinesOf(*this))
        if (const auto s = line->minStart())
            smallest = smallest ? std::min(*smallest, *s) : *s;
    return smallest;
}

// The project owns the time code format, so a scene outside a project has no way to write its
// start and gives an empty string. The end and duration below follow the same rule.
QString ZNScene::startTimeCode() const
{
    ZNProject* p = project();
    return p ? p->timeCodeOption()->timeCodeStringFromTimeInterval(startTime()) : QString();
}

QString ZNScene::endTimeCode() const
{
    ZNProject* p = project();
    return p ? p->timeCodeOption()->timeCodeStringFromTimeInterval(end()) : QString();
}

QString ZNScene::durationTimeCode() const
{
    ZNProject* p = project();
    return p ? p->timeCodeOption()->timeCodeStringFromTimeInterval(duration()) : QString();
}

// The start is not yet changed when this returns: the answer handlers below store it, and a
// refused or cancelled entry leaves it alone. Seconds are compared throughout; the text serves
// only for parsing and messages.
void ZNScene::setStartTimeCode(const QString& text)
{
    // Leaving the field without an edit hands back the same text, which must not bring up the
    // question about shifting lines.
    if (text == startTimeCode())
        return;
    ZNProject* p = project();
    if (!p)
        return;
    const auto parsed = p->timeCodeOption()->timeCodeStringToTimeInterval(text);
    if (!parsed) {
        qCWarning(lcModels) << "Scene start" << text << parsed.error().message;
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification), p,
                                                 {{QStringLiteral("message"), parsed.error().message}});
        // The rejected text may still stand in the field, so the time code is refreshed from the
        // stored start, on the next turn rather than inside this call.
        znPerformOnNextTurn(this, [this] { forceUpdateTimeCode(); });
        return;
    }
    const double newStart = *parsed;
    QWidget* window = p->znDocument() ? p->znDocument()->windowForSheet() : nullptr;
    const double offset = p->masterStartOffsetTime();
    // With a project offset of 3600 s, an entry meaning 3500 s is refused with a single Close
    // button, while exactly 3600 s is accepted.
    if (offset > newStart) {
        AlertRequest request;
        request.title = tr("Start time is out of project start offset");
        request.message = tr("Scene start time %1 (%2s) is out of the project start offset time %3 (%4s).")
                              .arg(text, QString::asprintf("%f", newStart), p->masterStartOffsetTimecode(),
                                   QString::asprintf("%f", offset));
        request.buttons = {tr("Close")};
        // The answer can come after the document has closed. The context's lifetime handle is
        // tested first, because isDeleted may only be asked of this scene while the context that
        // holds it still exists.
        AlertService::instance().ask(request, window, [this, handle = context()->lifetime()](AlertResponse) {
            if (!handle.expired() && !isDeleted())
                znPerformOnNextTurn(this, [this] { forceUpdateTimeCode(); });
        });
        return;
    }
    const auto lines = sortedFilmedLine();
    // Moving the scene alone must not leave it starting after its first line. With the first line
    // at 12.0, a new start of 10.0 offers the choice, but 15.0 leaves only shifting the lines or
    // cancelling.
    const bool offerSceneOnly = lines.empty() || newStart <= lines.front()->startTime();
    AlertRequest request;
    request.title = tr("Scene start time change");
    request.message = tr("Do you want to shift the time of all lines as well?");
    request.buttons = {tr("Shift lines")};
    if (offerSceneOnly)
        request.buttons << tr("Scene start only");
    request.buttons << tr("Cancel");
    // Cancel is last but its index varies: 2 when "Scene start only" is offered, otherwise 1. The
    // handler compares with this index, as a fixed 1 would be read as Cancel in one case and as
    // the scene-only choice in the other.
    const int cancelButton = int(request.buttons.size()) - 1;
    // Read before asking, so the shift is measured from the start the user saw: from 10.0 to 12.5
    // moves each line by 2.5.
    const double oldStart = startTime();
    AlertService::instance().ask(request, window, [=, this, handle = context()->lifetime()](AlertResponse answer) {
        if (handle.expired() || isDeleted())
            return;
        const QString order = QStringLiteral("order");
        if (answer.button == 0) {
            // The difference is taken from the captured values, and the scene's own start is set
            // separately, since shiftLinesByTime moves only the lines. That call also posts the
            // interface refresh, which the scene-only branch has to post itself.
            shiftLinesByTime(newStart - oldStart);
            // order() returns the start, so observers of "order" must be told around the change or
            // the scene would keep its old place in lists sorted by it.
            willChangeValue(order);
            setStart(newStart);
            didChangeValue(order);
        } else if (answer.button != cancelButton) {
            willChangeValue(order);
            setStart(newStart);
            didChangeValue(order);
            znPerformOnNextTurn(this, [this] { forceUpdateTimeCode(); });
            ZNProject* owner = project();
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                                     owner ? owner->documentObject() : nullptr);
        } else {
            znPerformOnNextTurn(this, [this] { forceUpdateTimeCode(); });
        }
    });
}

// Both ends are widened by 0.002 s to absorb rounding between time codes and seconds: for a scene
// starting at 10.0, 9.999 is inside and 9.99 is not.
bool ZNScene::containsTime(double time) const
{
    return startTime() <= time + 0.002 && end() >= time - 0.002;
}

std::vector<ZNFilmedLine*> ZNScene::checkContainsTime(double time) const
{
    std::vector<ZNFilmedLine*> out;
    for (ZNFilmedLine* line : filmedLinesOf(*this))
        if (line->checkContainsTime(time))
            out.push_back(line);
    return out;
}

// A line must pass its own test and also lie within a window of 0.1 s around its start and
// duration, borders excluded. A line at 5.0 lasting 2.0 can be returned for times between 4.9 and
// 7.1.
std::vector<ZNFilmedLine*> ZNScene::checkContainsTimeForPlayback(double time) const
{
    std::vector<ZNFilmedLine*> out;
    for (ZNFilmedLine* line : sortedFilmedLine()) {
        const double windowStart = line->startTime() - 0.1;
        const double windowEnd = line->startTime() + line->durationTime() + 0.1;
        const bool contains = line->checkContainsTime(time);
        if (contains && windowStart < time && time < windowEnd)
            out.push_back(line);
        // Lines come in start order, so once a window opens after the time, the later ones are not
        // looked at. Without sorted input this break would lose matches.
        if (windowStart > time)
            break;
    }
    return out;
}

// Moves the lines but not the scene's start. An offset of zero returns early, with no
// notification; any other posts one refresh after all lines have moved, not one per line.
void ZNScene::shiftLinesByTime(double offset)
{
    if (offset == 0.0)
        return;
    for (ZNFilmedLine* line : sortedFilmedLine())
        line->setStart(line->startTime() + offset);
    ZNProject* p = project();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                             p ? p->documentObject() : nullptr,
                                             {{QStringLiteral("reason"), QStringLiteral("tcinput")}});
}

void ZNScene::updateOwnTimeCode()
{
    ZNScriptNode::updateOwnTimeCode();
    checkEndTimeChange();
}

// Posts only when the end differs from the one last seen. That value begins as NaN, which equals
// nothing, so the first check of a newly inserted scene posts, whereas awakeFromFetch records the
// end beforehand to keep loading silent.
void ZNScene::checkEndTimeChange()
{
    const double now = end();
    // Observers live on the main thread; a background task's copy of the scene is not theirs.
    const bool observable = context() && !context()->isChild();
    if (observable && (now != m_lastSeenEnd || std::isnan(now) || std::isnan(m_lastSeenEnd)))
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSceneEndTimeDidChangeNotification), this);
    // Recorded even when nobody was told, so the next check compares with the latest end.
    m_lastSeenEnd = now;
}

// --------------------------------------------------------------- numbering

void ZNScene::setBaseLineNumber(qint64 number)
{
    // An unchanged base leaves the flag alone, sparing a renumbering. A new base only marks the
    // scene; the lines keep their old numbers until a rearrange method runs.
    if (number == m_baseLineNumber)
        return;
    m_baseLineNumber = number;
    m_needsToRearrangeLines = true;
}

// Returns whether a number really changed. With base 10 and lines at 1, 2, 3 and 4 s, a call from
// 2 to 2 leaves the first line alone, gives 11 and 12 to the next two and stops before the fourth.
bool ZNScene::rearrangeLinesFrom(double from, double to, bool notifyChildChange)
{
    if (m_baseLineNumber <= 0)
        m_baseLineNumber = 1;
    bool changed = false;
    qint64 position = 0;
    for (ZNFilmedLine* line : sortedFilmedLine()) {
        if (line->startTime() >= from) {
            const qint64 number = m_baseLineNumber + position;
            if (number != line->lineNumber()) {
                line->setLineNumber(number);
                changed = true;
            }
        }
        // Lines before the range are counted too, so those inside it get the same numbers as in a
        // full pass.
        ++position;
        // Tested after numbering, so the first line beyond the range still gets its number before
        // the loop ends.
        if (line->startTime() > to)
            break;
    }
    if (notifyChildChange)
        announce(QStringLiteral("displayChild"));
    m_needsToRearrangeLines = false;
    return changed;
}

bool ZNScene::rearrangeLinesWithStopItemTimeCode(double to, bool notifyChildChange)
{
    // lowest() is the most negative double; min() would be the smallest positive one and would
    // skip lines starting at 0 or earlier.
    return rearrangeLinesFrom(std::numeric_limits<double>::lowest(), to, notifyChildChange);
}

bool ZNScene::rearrangeLines()
{
    return rearrangeLinesWithStopItemTimeCode(std::numeric_limits<double>::max(), true);
}

bool ZNScene::rearrangeLinesWithoutNotify()
{
    return rearrangeLinesWithStopItemTimeCode(std::numeric_limits<double>::max(), false);
}

void ZNScene::rearrangeChildOrderValues()
{
    ZNScriptNode::rearrangeChildOrderValues();
    rearrangeLinesWithoutNotify();
}

// A linear search through the project's sorted scenes at each call. Callers must test for
// kNotFound before doing arithmetic, as it is the largest qint64 and adding 1 would overflow.
qint64 ZNScene::sceneNumber() const
{
    ZNProject* p = project();
    if (!p)
        return kNotFound;
    const auto scenes = p->allSortedScenes();
    const auto it = std::find(scenes.begin(), scenes.end(), this);
    return it == scenes.end() ? kNotFound : qint64(it - scenes.begin()) + 1;
}

// --------------------------------------------------------------- texts, done, counts

void ZNScene::reloadScriptTexts()
{
    // The stored text is dropped before anything is announced, so an observer that reads at once
    // gets fresh text.
    invalidateVisibleText();
    // Announcements in any order: sorting would read every line's start once more.
    for (ZNFilmedLine* line : filmedLinesOf(*this)) {
        line->announce(QStringLiteral("scriptText"));
        line->announce(QStringLiteral("secondaryScriptText"));
        line->refreshNumberOfWordsLetters();
        // Made once: a full refresh announces these for every line of the project.
        static const QString visibleText = QStringLiteral("visibleText");
        static const QString keys[] = {QStringLiteral("hasComments"), QStringLiteral("commentsLengthWithinLimit"),
                                       QStringLiteral("hasOnScreenComments"), QStringLiteral("onScreenNoteColor"),
                                       visibleText};
        for (const QString& key : keys)
            line->announce(key);
        // Spoken lines are the children of a filmed line and have observers of their own, which
        // the line's announcements don't reach.
        for (ManagedObject* spoken : line->members(Child))
            spoken->announce(visibleText);
        line->announce(QStringLiteral("secondaryVisibleText"));
    }
    announce(QStringLiteral("scriptText"));
    announce(QStringLiteral("visibleText"));
}

bool ZNScene::isDone() const
{
    const auto lines = characterFilterEnabledSortedFilmedLines();
    // std::all_of is true for an empty range, so without this test a scene with no shown lines
    // would count as done.
    if (lines.empty())
        return false;
    return std::all_of(lines.begin(), lines.end(), [](const ZNFilmedLine* l) { return l->isDone(); });
}

quint64 ZNScene::numberOfLetters() const
{
    quint64 sum = 0;
    for (const ZNFilmedLine* line : filmedLinesOf(*this))
        sum += line->numberOfLetters();
    return sum;
}

std::optional<QColor> ZNScene::colourTag() const
{
    const auto hex = colourTagHex();
    if (!hex)
        return std::nullopt;
    return colorFromHexadecimalValue(*hex);
}

void ZNScene::setColourTag(const std::optional<QColor>& colour)
{
    // An invalid QColor is treated like no colour, so the tag is removed instead of a meaningless
    // hex value being stored.
    if (!colour || !colour->isValid()) {
        setColourTagHex(std::nullopt);
        return;
    }
    setColourTagHex(hexadecimalValueOfAnNSColor(*colour));
}

// --------------------------------------------------------------- character entries

const std::vector<ZNSceneCharacterOption*>& ZNScene::sortedSceneCharacterOptions()
{
    if (!m_sortedOptions) {
        std::vector<SortDescriptor> sorts{SortDescriptor::by(ZNSceneCharacterOption::Order)};
        // The project's sort descriptors replace the default sort by order entirely; they are not
        // added to it.
        if (ZNProject* p = project(); p && !p->sceneCharacterSortDescriptors().empty())
            sorts = p->sceneCharacterSortDescriptors();
        m_sortedOptions = context() ? context()->fetch<ZNSceneCharacterOption>(
                                          [this](const ZNSceneCharacterOption& o) { return o.scene() == this; }, sorts)
                                    : std::vector<ZNSceneCharacterOption*>();
    }
    return *m_sortedOptions;
}

// Entry i belongs to option i of sortedSceneCharacterOptions. An option without a character
// therefore leaves a null here, which callers must expect; sortedSceneCharacterNames turns it into
// an empty name to keep the positions.
const std::vector<ZNCharacter*>& ZNScene::sortedSceneCharacters()
{
    if (!m_sortedCharacters) {
        std::vector<ZNCharacter*> characters;
        for (ZNSceneCharacterOption* option : sortedSceneCharacterOptions())
            characters.push_back(option->character());
        m_sortedCharacters = std::move(characters);
    }
    return *m_sortedCharacters;
}

QStringList ZNScene::sortedSceneCharacterNames()
{
    QStringList names;
    for (const ZNCharacter* c : sortedSceneCharacters())
        names << (c ? c->name().value_or(QString()) : QString());
    return names;
}

void ZNScene::reloadCharacters()
{
    // Both caches go before the announcements, since the characters are derived from the options
    // and an observer reading at once would otherwise get the old lists.
    m_sortedOptions.reset();
    m_sortedCharacters.reset();
    announce(QStringLiteral("sortedSceneCharacters"));
    announce(QStringLiteral("sortedSceneCharacterOptions"));
    for (ZNFilmedLine* line : filmedLinesOf(*this))
        line->reloadCharacterList();
}

bool ZNScene::containsCharacterOptionForCharacter(const ZNCharacter* character) const
{
    if (!character)
        return false;
    const auto options = characterOption();
    return std::any_of(options.begin(), options.end(),
                       [character](const ZNSceneCharacterOption* o) { return o->character() == character; });
}

// True means an option was created here. False covers a null character, one already listed and a
// scene without a context, so calling it twice for the same character adds a single option.
bool ZNScene::addSceneCharacterOptionForCharacterIfRequired(ZNCharacter* character)
{
    if (!character) {
        qCWarning(lcModels, "No Chanracter, couldn't add scene character option.");
        return false;
    }
    if (containsCharacterOptionForCharacter(character) || !context())
        return false;
    auto* option = context()->insert<ZNSceneCharacterOption>();
    option->setCharacter(character);
    option->setScene(this);
    return true;
}

bool ZNScene::containsLinesOfCharacter(const ZNCharacter* character) const
{
    if (!character)
        return false;
    const auto lines = filmedLinesOf(*this);
    return std::any_of(lines.begin(), lines.end(),
                       [character](const ZNFilmedLine* l) { return l->character() == character; });
}

void ZNScene::removeLinesOfCharacter(ZNCharacter* character)
{
    // Without the null test, every line that has no character would match and be deleted.
    if (!character || !context())
        return;
    for (ZNFilmedLine* line : filmedLinesOf(*this))
        if (line->character() == character) {
            ZNError error;
            // A failed deletion is logged and the loop goes on, so some of the character's lines
            // can remain afterwards.
            if (!context()->deleteObject(line, &error))
                qCWarning(lcModels) << "Could not delete a line:" << error.message;
        }
}

void ZNScene::updateSceneCharacterOptions()
{
    for (ZNSceneCharacterOption* option : characterOption())
        option->lineUpdated();
}

// If several characters are pinned, the first in stored order wins, not the first in the sorted
// entries. Options without a character are passed over.
ZNSceneCharacterOption* ZNScene::pinnedSceneCharacter() const
{
    for (ZNSceneCharacterOption* option : characterOption())
        if (option->character() && option->character()->isPinned())
            return option;
    return nullptr;
}

// --------------------------------------------------------------- indicator view

void ZNScene::removeIndicatorObservations()
{
    if (context())
        for (quint64 token : m_indicatorObservations)
            context()->removeObserver(token);
    m_indicatorObservations.clear();
}

void ZNScene::setSceneTimeRangeIndicatorView(QObject* view)
{
    removeIndicatorObservations();
    m_indicatorView = view;
}

// --------------------------------------------------------------- dictionaries

QVariantMap ZNScene::intermediateDataInDictionary() const
{
    QVariantMap out = ZNScriptNode::intermediateDataInDictionary();
    out.insert(QStringLiteral("type"), QStringLiteral("scene"));
    out.insert(QStringLiteral("start"), startTime());
    out.insert(QStringLiteral("startTimecode"), startTimeCode());
    if (const auto hex = colourTagHex())
        out.insert(QStringLiteral("colourTagHex"), *hex);
    // The exported order is the rank in the sorted entries, not the stored order value.
    const auto options = const_cast<ZNScene*>(this)->sortedSceneCharacterOptions();
    if (!options.empty()) {
        QVariantList characters;
        qint64 rank = 0;
        for (const ZNSceneCharacterOption* option : options) {
            QVariantMap entry = option->intermediateDataInDictionary();
            // Replaces whatever order the option wrote: stored values 3, 7 and 9 are exported as
            // 0, 1 and 2.
            entry.insert(QStringLiteral("order"), rank++);
            characters.append(entry);
        }
        out.insert(QStringLiteral("characters"), characters);
    }
    return out;
}

// Adds the lines, in line order, to the scene's own dictionary and limits its note to 250. The
// line list is present even when empty, unlike the characters, which are left out when there are
// none.
QVariantMap
ZNScene::cloudCompatibleDictionaryRepresentation(const std::function<void(const QVariantMap& line)>& eachLine) const
{
    QVariantMap out = intermediateDataInDictionary();
    QVariantList children;
    const auto lines = sortedFilmedLine();
    children.reserve(qsizetype(lines.size()));
    for (const ZNFilmedLine* line : lines) {
        children.append(line->cloudCompatibleDictionaryRepresentation());
        if (eachLine)
            eachLine(children.constLast().toMap());
    }
    out.insert(QStringLiteral("children"), children);
    const QString note = out.value(QStringLiteral("note")).toString();
    // QString::size counts UTF-16 units, where an emoji takes two; cutting at a code point avoids
    // leaving half of such a pair at the end. Only the exported copy is shortened, not the scene's
    // note.
    if (note.size() > 250) {
        const QString cut = znTruncatedAtCodePoint(note, 250);
        qCInfo(lcModels) << "Too comments. Truncated to" << cut;
        out.insert(QStringLiteral("note"), cut);
    }
    return out;
}

// --------------------------------------------------------------- lifecycle

void ZNScene::awakeFromInsert()
{
    ZNScriptNode::awakeFromInsert();
    // A missing number and one below 1 are treated alike, so a new scene starts with either a
    // usable number or none.
    if (reelNumber().value_or(0) < 1)
        setPrimitive(ReelNumber, std::optional<qint64>());
    if (loopStartNumber().value_or(0) < 1)
        setPrimitive(LoopStartNumber, std::optional<qint64>());
    m_baseLineNumber = 0;
}

void ZNScene::awakeFromFetch()
{
    // Loading is no change of the end: nobody is told of it.
    m_lastSeenEnd = end();
    // The end was recorded just before, so an end check made while the base class wakes up finds
    // nothing new. It is recorded again further down, after the base class and the start
    // correction have run.
    ZNScriptNode::awakeFromFetch();
    // A scene never starts after its earliest line; a scene without lines keeps its start.
    if (const auto minStart = minLineStart(); minStart && (!start() || *start() > *minStart))
        setPrimitive(Start, minStart);
    m_lastSeenEnd = end();
    if (reelNumber() && *reelNumber() < 1)
        setPrimitive(ReelNumber, std::optional<qint64>());
    if (loopStartNumber() && *loopStartNumber() < 1)
        setPrimitive(LoopStartNumber, std::optional<qint64>());
    m_needsToRearrangeLines = true;
    // The characters with an option are listed once, not scanned for every line.
    std::vector<const ZNCharacter*> seen;
    for (const ZNSceneCharacterOption* option : characterOption())
        seen.push_back(option->character());
    // Sorted by address, only so that the binary search below works; the order has no other
    // meaning.
    std::sort(seen.begin(), seen.end());
    for (ZNFilmedLine* line : filmedLinesOf(*this)) {
        ZNCharacter* character = line->character();
        const auto at = std::lower_bound(seen.begin(), seen.end(), character);
        if (!character || (at != seen.end() && *at == character))
            continue;
        // Inserting at the position just found keeps the list sorted, and lets a second line of
        // the same character find it instead of asking for another option.
        seen.insert(at, character);
        addSceneCharacterOptionForCharacterIfRequired(character);
    }
}

// The cached lists hold plain pointers to other objects, which must not be used once this one is
// emptied. Observations and the view link go as well, and the flag asks for a new numbering.
void ZNScene::willTurnIntoFault()
{
    ZNScriptNode::willTurnIntoFault();
    m_sortedOptions.reset();
    m_sortedCharacters.reset();
    removeIndicatorObservations();
    m_indicatorView.clear();
    m_needsToRearrangeLines = true;
}

} // namespace zn
