/*
 * Supplies a filmed line's texts, filter state and display values, mostly by forwarding to its
 * parent scene, its character or one of its spoken lines; when that object is absent, getters give
 * an empty or neutral value and setters do nothing. A new script text is normalised, stored in the
 * spoken line, used to adjust the duration and word list, and then announced to scene, character
 * and document. The character filter is answered from a stored property or a cached answer, kept
 * apart by round numbers shared with the project. Highlighting hangs on one flag that
 * checkContainsTime switches as playback time moves.
 */
#include "Models/ZNFilmedLine.h"

#include "Common/Utilities/ColorText.h"
#include "Common/WordSeparator/ZNWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLinePrivate.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

using namespace filmedline;

namespace {

// containsTime allows this much either side of the line.
constexpr double kContainsTimeTolerance = 0.005;

} // namespace

// --------------------------------------------------------------- derived values

std::optional<qint64> ZNFilmedLine::reelNumber() const
{
    // A parent that is not a ZNScene fails the cast in sceneOf, so such a line has no reel number,
    // just like a line without a parent.
    const ZNScene* scene = sceneOf(*this);
    return scene ? scene->reelNumber() : std::nullopt;
}

// The number is kept by the scene, so setting it through one line changes what each line of that
// scene reports.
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

// Makes the scene's options match the given list. Options are compared by pointer, so an equal but
// separate object counts as a different option.
void ZNFilmedLine::setCharacterOption(const std::vector<ZNSceneCharacterOption*>& options)
{
    ZNScene* scene = sceneOf(*this);
    if (!scene)
        return;
    // Removal goes first and spares the options that stay. Those are then passed to
    // addCharacterOption once more, together with the new ones.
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

// Done is a property of the default spoken line; a filmed line without one counts as not done.
bool ZNFilmedLine::isDone() const
{
    const ZNSpokenLine* line = currentlyDefaultSpokenLine();
    return line && line->isDone();
}

// The scene's isSceneDone is derived from its lines and has no setter call here, so the change is
// announced around the write by hand. The will and did calls must stay paired and enclose the
// write, or observers of the scene keep the old value.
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

// Everything is shown when there is no project or its character filter is off. A null character is
// passed on to the project, which decides about lines without one.
bool filterShows(const ZNProject* p, const ZNCharacter* character)
{
    return !p || !p->isCharacterFilteringActive() || p->isFilteringByCharacter(character);
}

} // namespace

// Works out the filter answer now and stores it in the filteredIn property, in contrast to
// passesCharacterFilter, which only caches it.
void ZNFilmedLine::updateFilteredIn()
{
    ZNProject* p = project();
    {
        // Filtering is view state, so the write is kept out of the undo stack. The inner block
        // ends the pause before the rest runs.
        ZNUndoRegistrationPause pause(context());
        setFilteredIn(filterShows(p, character()));
    }
    // Recording the round marks the stored property as current, and dropping the cached answer
    // lets passesCharacterFilter fall back to that property. Without the reset an older cached
    // answer would hide the value just stored.
    m_filterRound = p ? p->characterFilterRound() : latestFilterRound();
    m_filterAnswer.reset();
    if (p)
        p->setNeedsToReloadFilmedLines(true);
}

// Answers without writing the property, so asking about a line changes nothing that is saved. If
// the line last answered in round 3 and the project is in round 5, the answer is worked out and
// cached with round 5; further calls reuse it until the round rises again. With neither a cached
// answer nor a stored value the line is shown.
bool ZNFilmedLine::passesCharacterFilter() const
{
    if (const ZNProject* p = project(); p && m_filterRound < p->characterFilterRound()) {
        m_filterAnswer = filterShows(p, character());
        m_filterRound = p->characterFilterRound();
    }
    return m_filterAnswer ? *m_filterAnswer : filteredIn().value_or(true);
}

// Moves a cached answer into the property. The first call brings the cache up to date, and the
// comparison avoids a change when the property already holds that answer.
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
    // A line without a context, or one in a child context, posts nothing even on the main thread.
    return context() && !context()->isChild() && MainQueue::isMainThread();
}

void ZNFilmedLine::startTimeDidChange()
{
    if (!postsInterfaceNotifications())
        return;
    // Passes the line along, so that the receiver can tell which one moved; the forced reload in
    // notifyOverlayUpdate names no line.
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
    // notifyOverlayUpdate makes the same check itself; this one keeps the two announcements below
    // from running for background lines.
    if (!postsInterfaceNotifications())
        return;
    notifyOverlayUpdate();
    announce(QStringLiteral("colorCircle"));
    // Whether the spoken line appears in the overlay can depend on the character, so its observers
    // are told as well.
    if (ZNSpokenLine* line = currentlyDefaultSpokenLine())
        line->announce(QStringLiteral("shouldShowInOverlay"));
}

// --------------------------------------------------------------- texts

namespace {

// The separator's minimum time of a text (0.0016 s a word, at least 0.03 s), worked out only
// when the duration might be below it: a text has no more words than characters.
bool isBelowMinimumTime(double duration, const QString& text, const ZNLanguage* language, double* minimumTime)
{
    // A text of 100 characters needs at most 0.16 s, so a duration of 0.2 s returns here without
    // the words being counted. At 0.1 s the separator is asked; 20 words would need 0.032 s, so
    // 0.1 s is still long enough. minimumTime is written only past this test, so callers may use
    // it only after a true result.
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

// Turns a text of several lines into one by trimming each piece, dropping empty ones and joining
// the rest. "ab \n\n cd" becomes "ab cd" without a language, and "abcd" for a language that uses
// no delimiter. Blanks inside a piece stay as they are.
QString ZNFilmedLine::singleLineStringFrom(const QString& text, const ZNLanguage* language)
{
    // A line without a language keeps its words apart with a blank.
    QString joint = QStringLiteral(" ");
    if (language) {
        // A language that wants a delimiter but has none stored gets a blank; an absent flag
        // counts as no delimiter.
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

// Stores the text in the default spoken line, lengthens the line if the words no longer fit, and
// then tells whoever shows counts or the text. The order matters: old values are read first, the
// edits run inside one undo group, and notifications follow once text, duration and counts agree.
void ZNFilmedLine::setScriptText(const QString& text)
{
    ZNSpokenLine* line = currentlyDefaultSpokenLine();
    if (!line)
        return;
    // A blank text is replaced by the placeholder, so the default line's text is not left empty by
    // this setter.
    const QString entered = text.trimmed().isEmpty() ? kZNEmptyLinePlaceholder : text;
    // The comparison is made on the trimmed NFC form, so text that differs only in outer blanks or
    // in how accents are composed counts as unchanged. It then creates no undo step and posts
    // nothing.
    if (nfc(entered.trimmed()) == line->scriptText()) {
        line->refreshNumberOfWordsLetters();
        return;
    }
    // These have to be read before the text is replaced: they decide below whether the word list
    // may change its end time and which notifications are due.
    const bool wasPlaceholder = line->scriptText() == kZNEmptyLinePlaceholder;
    const quint64 oldWords = line->numberOfWords();
    const quint64 oldLetters = line->numberOfLetters();
    const double oldDuration = line->durationTime();

    UndoManager* undo = context() ? context()->undoManager() : nullptr;
    // Groups text, duration and word list so that one undo takes back all three. No path between
    // begin and end may return early, or the group would stay open.
    if (undo)
        undo->beginUndoGrouping();
    const ZNLanguage* language = line->language();
    const QString single = nfc(singleLineStringFrom(entered, language));
    double minimumTime = 0.0;
    line->setScriptText(single);
    // With a single spoken line the word list is rebuilt first, since that may already change the
    // duration, and the minimum is checked on the result. With several, the filmed line's duration
    // is checked first and the word list is updated after it. Swapping the steps would measure a
    // duration that is about to change.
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

    // The scene's time code is refreshed only when its last line changed length, and on the next
    // turn rather than in the middle of this edit. The line's own time code is refreshed at once.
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
    // Counts are compared with those taken before the edit, so replacing a word by another of
    // equal length posts neither count notification. The scene refreshes its totals before the
    // character notification goes out.
    if (line->numberOfWords() != oldWords) {
        if (ZNScene* scene = sceneOf(*this))
            scene->refreshNumberOfWordsLetters();
        if (c)
            post(kZNNumberOfWordsChangedForCharacterNotification, document, characterInfo);
        post(kZNTextFragmentDidChange, this);
    }
    if (line->numberOfLetters() != oldLetters && c)
        post(kZNNumberOfLettersChangedForCharacterNotification, document, characterInfo);
    // Posted whenever the text was replaced, even if the counts stayed equal, but only while the
    // project has an open document.
    if (project() && project()->znDocument())
        post(kZNReloadItemNotification, document,
             {{QStringLiteral("item"), QVariant::fromValue<ManagedObject*>(this)}});
}

QString ZNFilmedLine::secondaryScriptText() const
{
    const ZNSpokenLine* line = secondarySpokenLine();
    return line ? line->scriptText() : QString();
}

// Follows setScriptText for the secondary spoken line, with fewer announcements. A blank text is
// stored as blank instead of the placeholder, and no counts or time codes are refreshed from here.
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
    // The limit is checked against the filmed line's duration, while the new duration is set
    // through the secondary spoken line.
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

// Only the plain characters are taken over; the styling of the given text is not stored. The
// visible text is rebuilt on the next turn, after the caller has finished its edit.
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

// Goes through setScriptText, so the placeholder, minimum duration and notification rules hold for
// replacements too. Without a match the text is unchanged and only the counts are refreshed.
void ZNFilmedLine::replaceOccurrencesOfString(const QString& search, const QString& replacement, bool caseSensitive)
{
    QString text = scriptText();
    text.replace(search, replacement, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    setScriptText(text);
}

// A trial run: the replaced text is split by the separator of the line's language and counted, but
// nothing is stored. Matching is case-sensitive.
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

// A language without a spoken line is logged and skipped, so the remaining languages are still
// reloaded.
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

// Both spoken lines must exist before anything is copied; otherwise the target keeps its words.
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
    // A line from 10.0 to 12.0 contains 9.996 and 12.004 but not 12.006. Two lines that meet at
    // 12.0 both contain that time.
    return startTime() <= time + kContainsTimeTolerance && end() >= time - kContainsTimeTolerance;
}

// Answers like containsTime and also moves the highlight. Observers are told only when the flag
// flips, so calling this for each playback tick does not redraw unchanged lines.
bool ZNFilmedLine::checkContainsTime(double time)
{
    const bool contains = containsTime(time);
    if (contains != m_bold) {
        // Font and colour are both derived from m_bold, so both keys are opened before the flag
        // changes and closed after it.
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
    // An unset colour preference gives the built-in green. The preference is read on each call, so
    // a new colour shows at the next redraw.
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

// Writes the option to every spoken line, while the getter reads only the default one. The value
// thus survives a change of the default language.
void ZNFilmedLine::setOnScreenOption(const std::optional<QString>& option)
{
    for (ZNSpokenLine* line : spokenLines())
        line->setOnScreenOption(option);
}

// Absent is valid. The comparison is exact, so "on" or "ON " is rejected here although
// indexOfCharacterOnScreenOption would accept both.
bool ZNFilmedLine::validOnScreenOption(const std::optional<QString>& option)
{
    if (!option)
        return true;
    static const QStringList valid{QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("OFF_ON"),
                                   QStringLiteral("ON_OFF")};
    return valid.contains(*option);
}

// The position in this list is the index used by the two index methods below, so the order must
// stay in step with them. The names are translated once, at the first call.
const QStringList& ZNFilmedLine::characterOnScreenItemNames()
{
    static const QStringList names{
        QCoreApplication::translate("ZNFilmedLine", "-"), QCoreApplication::translate("ZNFilmedLine", "On"),
        QCoreApplication::translate("ZNFilmedLine", "Off"), QCoreApplication::translate("ZNFilmedLine", "On -> Off"),
        QCoreApplication::translate("ZNFilmedLine", "Off -> On")};
    return names;
}

// Ignores case and outer blanks: " on_off " gives 3. An absent or unknown option gives 0, the "-"
// entry.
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
    // The table has no entry for index 0, hence the shift by one: 3 picks values[2], "ON_OFF".
    // Index 0 and anything out of range clear the option.
    if (index >= 1 && index <= 4)
        setOnScreenOption(QString::fromLatin1(values[index - 1]));
    else
        setOnScreenOption(std::nullopt);
}

// Fills an empty option of the default spoken line from the other spoken lines. If several hold a
// valid value, the last one wins, and it is then written to all of them.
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

// Both derived keys are announced even without a spoken line to write to; the pairs must enclose
// the write.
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
    // A note made up of blanks alone does not count as a comment.
    return !onScreenNote().value_or(QString()).trimmed().isEmpty();
}

QColor ZNFilmedLine::onScreenNoteColor() const
{
    // 250 units are still shown in the normal colour, 251 in red. The size counts UTF-16 units, so
    // a character outside the basic plane counts as two.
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
    // The base class stores the note and knows nothing of this derived key, so the change is
    // announced around its call.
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

} // namespace zn
