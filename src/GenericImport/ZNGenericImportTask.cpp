/*
 * Writes the rows of a table into a project as scenes, filmed lines and spoken lines, working in
 * the task's child object context. A run resets its state, picks the time converters, fills the
 * caches of characters, lines and scenes, and then imports row by row, carrying the place for a
 * row without a start from one row to the next. Passes over the whole import follow: end times,
 * merge deletions, the default language, scene starts and line numbers. They rely on the ids and
 * lines that the row loop recorded, so they cannot run before it. Rows whose times gave trouble
 * are gathered for the warnings shown afterwards.
 */
#include "GenericImport/ZNGenericImportTask.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNExactFrameRate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/IntermediateData/ZNImportTimeReading.h"
#include "GenericImport/ZNImportTimingPasses.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

using K = ZNImportColumnType;

// Both lengths count UTF-16 units. A text of up to 512 is kept whole; a longer one is cut to 500
// and gets four more for the ending, 504 in all, so a cut name also keeps within the limit.
constexpr qsizetype kLongestName = 512;
constexpr qsizetype kNameCut = 500;
// Seconds from a scene row to a following row that gives no start: a scene at 10.0 puts that row
// at 11.0.
constexpr double kAfterSceneRow = 1.0;
constexpr double kSecondsPerCharacter = 0.07;
constexpr double kLeastEstimate = 0.1;
constexpr qint64 kProgressInterval = 25;

QString taskText(const char* text)
{
    return QCoreApplication::translate("ZNGenericImportTask", text);
}

QString automaticSceneName()
{
    return taskText("Automatically Generated Scene");
}

// Keeps the first of equal values and the order of the list. A bare set would lose that order, and
// the characters would no longer be made in the order of the table.
QStringList nonDuplicateArray(const QStringList& values)
{
    QStringList unique;
    QSet<QString> seen;
    for (const auto& v : values) {
        if (!seen.contains(v)) {
            seen.insert(v);
            unique << v;
        }
    }
    return unique;
}

} // namespace

QString znImportAddedMessage(qsizetype scenes, qsizetype lines)
{
    // The singular is a text of its own; zero takes the plural, as in "0 scenes".
    const QString sceneText = scenes == 1 ? taskText("1 scene") : taskText("%1 scenes").arg(scenes);
    const QString lineText = lines == 1 ? taskText("1 line") : taskText("%1 lines").arg(lines);
    return taskText("The import added %1 and %2.").arg(sceneText, lineText);
}

ZNGenericImportTask::ZNGenericImportTask(ZNTaskDocument* document) : ZNBaseTask(document)
{
}

// Sorts its own copy, so the caller's list keeps its order. The list must hold at least one row,
// because the last branch takes a name out of it. Rows 7 and 3 give "rows 3 and 7"; eight rows
// give the first five and "3 more".
QString znRowsNamed(QList<quint64> rows)
{
    std::sort(rows.begin(), rows.end());
    if (rows.size() == 1)
        return taskText("row %1").arg(rows.front());
    // A table of unreadable times must not give a message taller than the screen.
    constexpr qsizetype kNamed = 5;
    QStringList named;
    for (qsizetype i = 0; i < std::min(rows.size(), kNamed); ++i)
        named << QString::number(rows[i]);
    if (rows.size() > kNamed)
        return taskText("rows %1 and %2 more").arg(named.join(QStringLiteral(", "))).arg(rows.size() - kNamed);
    // Two to five names are left here. The last is taken out to stand after the "and": 2, 4 and 9
    // become "rows 2, 4 and 9".
    const QString last = named.takeLast();
    return taskText("rows %1 and %2").arg(named.join(QStringLiteral(", ")), last);
}

namespace {

// A set has no fixed order. The numbers are sorted in znRowsNamed, so the same rows always give
// the same wording.
QString rowsNamed(const QSet<const ZNScriptImportDataRow*>& rows)
{
    QList<quint64> numbers;
    for (const ZNScriptImportDataRow* row : rows)
        numbers << row->rowIndex;
    return znRowsNamed(numbers);
}

} // namespace

// Gives one sentence for each kind of trouble that has rows, and an empty list when none has. The
// sets hold plain pointers to rows; m_rows still owns those rows after the run, so this can be
// called once the task is done.
QStringList ZNGenericImportTask::timingWarnings() const
{
    QStringList sentences;
    if (m_unreadableTimeRows.size() == 1)
        sentences << taskText("The times of 1 row could not be read (%1): its line follows the line before it.")
                         .arg(rowsNamed(m_unreadableTimeRows));
    else if (m_unreadableTimeRows.size() > 1)
        sentences << taskText("The times of %1 rows could not be read (%2): their lines follow the lines before "
                              "them.")
                         .arg(m_unreadableTimeRows.size())
                         .arg(rowsNamed(m_unreadableTimeRows));
    if (m_unreadableLeadingRows.size() == 1)
        sentences << taskText("The start of 1 row could not be read before any other (%1): its line comes before the "
                              "first line whose start could be read.")
                         .arg(rowsNamed(m_unreadableLeadingRows));
    else if (m_unreadableLeadingRows.size() > 1)
        sentences << taskText("The starts of %1 rows could not be read before any other (%2): their lines come "
                              "before the first line whose start could be read.")
                         .arg(m_unreadableLeadingRows.size())
                         .arg(rowsNamed(m_unreadableLeadingRows));
    if (!m_frameBeyondRateRows.isEmpty()) {
        const QString rate = fpsOption.name();
        // Frame labels count from 0, so with 25 labels a second the last frame is 24.
        const qint64 lastFrame = znLabelsPerSecond(double(fpsOption.frameRate())) - 1;
        if (m_frameBeyondRateRows.size() == 1)
            sentences << taskText("1 row names a frame beyond %1, the last of a second at %2 (%3): that time counts "
                                  "as not given.")
                             .arg(lastFrame)
                             .arg(rate, rowsNamed(m_frameBeyondRateRows));
        else
            sentences << taskText("%1 rows name a frame beyond %2, the last of a second at %3 (%4): those times "
                                  "count as not given.")
                             .arg(m_frameBeyondRateRows.size())
                             .arg(lastFrame)
                             .arg(rate, rowsNamed(m_frameBeyondRateRows));
    }
    if (m_linesBeforeStart.size() == 1)
        sentences << taskText("1 line starts before the project's start, %1 (%2).")
                         .arg(m_projectStartText, rowsNamed(m_linesBeforeStart));
    else if (m_linesBeforeStart.size() > 1)
        sentences << taskText("%1 lines start before the project's start, %2 (%3).")
                         .arg(m_linesBeforeStart.size())
                         .arg(m_projectStartText, rowsNamed(m_linesBeforeStart));
    if (m_linesADayAfterStart.size() == 1)
        sentences << taskText("1 line starts a day or more after the project's start, %1 (%2).")
                         .arg(m_projectStartText, rowsNamed(m_linesADayAfterStart));
    else if (m_linesADayAfterStart.size() > 1)
        sentences << taskText("%1 lines start a day or more after the project's start, %2 (%3).")
                         .arg(m_linesADayAfterStart.size())
                         .arg(m_projectStartText, rowsNamed(m_linesADayAfterStart));
    return sentences;
}

// Skips leading spaces, then one sign, then zeros, and lets the next character decide: Y, T or a
// digit from 1 to 9 means true. So " +01" and "yes" are true, while "0", "no", "0.5" and an empty
// cell are false.
bool ZNGenericImportTask::stringIsTrue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// Seconds to speak a text, by its length: 20 characters give 1.4. A single character would give
// 0.07 and is raised to 0.1, so the estimate is never zero, even for an empty text.
double ZNGenericImportTask::estimatedDuration(const QString& script)
{
    return std::max(kLeastEstimate, kSecondsPerCharacter * double(script.size()));
}

QString ZNGenericImportTask::filmedLineName(const QString& text)
{
    if (text.size() <= kLongestName)
        return text;
    qsizetype cut = kNameCut;
    // Never end inside a surrogate pair.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" ...");
}

// Gives nothing both when the table has no such column and when the cell is blank, so callers need
// one test only. The id keeps its letter case; code that compares ids without regard to case
// lowers them itself.
std::optional<QString> ZNGenericImportTask::sceneUUIDInRow(const ZNScriptImportDataRow& row) const
{
    const auto indexes = columnIndexesOfType(K::SceneID);
    if (indexes.empty())
        return std::nullopt;
    const QString id = row.combinedRowDataValuesAtColumnIndex(indexes, QString()).trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::optional<QString> ZNGenericImportTask::lineUUIDInRow(const ZNScriptImportDataRow& row) const
{
    const auto indexes = columnIndexesOfType(K::LineID);
    if (indexes.empty())
        return std::nullopt;
    const QString id = row.combinedRowDataValuesAtColumnIndex(indexes, QString()).trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

bool ZNGenericImportTask::lineIsDone(const ZNScriptImportDataRow& row, const std::optional<QString>& code) const
{
    return stringIsTrue(combinedRowValues(row, K::Done, code));
}

bool ZNGenericImportTask::doneColumnExistsInLanguageCode(const std::optional<QString>& code) const
{
    return !columnIndexesOfType(K::Done, code).empty();
}

// True when there is a Done column and none of them belongs to a language: the count of all then
// equals the count of those without a code. One mark in that case speaks for the whole filmed
// line.
bool ZNGenericImportTask::onlyFilmedLineDoneExists() const
{
    const auto all = columnIndexesOfType(K::Done);
    return doneColumnExistsInLanguageCode(std::nullopt) &&
           all.size() == columnIndexesOfType(K::Done, std::nullopt).size();
}

// Without a timecode option there is nothing to read labels against, and a default time comes
// back. A column without a converter hands null to the reader.
ZNImportTime ZNGenericImportTask::convertTimeFromString(const QString& text,
                                                        const std::optional<ZNTimeStringConverter>& converter) const
{
    if (!m_timecodeOption)
        return {};
    return znReadImportTime(text, converter ? &*converter : nullptr, *m_timecodeOption);
}

// For cells that name a moment, such as starts and ends. Durations go through
// convertTimeFromString instead, because a length must not be moved onto the day of the project's
// start.
ZNImportTime ZNGenericImportTask::timeOfDayFromString(const QString& text,
                                                      const std::optional<ZNTimeStringConverter>& converter) const
{
    ZNImportTime time = convertTimeFromString(text, converter);
    if (time.readable() && m_project)
        time.seconds = znTimeOnReelDay(*m_timecodeOption, time.seconds, m_project->masterStartOffsetTime());
    return time;
}

// Empties everything a run gathers, so that a second run on the same task counts from zero and
// does not use pointers cached by the first. Finding no project leaves m_project null, which
// taskMain checks before it goes on.
void ZNGenericImportTask::setupImportEnvironments()
{
    m_cachedLanguages.clear();
    m_cachedCharacters.clear();
    m_cachedScenes.clear();
    m_anchoredLines.clear();
    m_reachedSceneUUIDs.clear();
    m_reachedLineUUIDs.clear();
    m_scenesWithoutStart.clear();
    m_addedScenes = 0;
    m_addedLines = 0;
    m_unreadableTimeRows.clear();
    m_unreadableLeadingRows.clear();
    m_unreadableStartRows.clear();
    m_readableEnds.clear();
    m_frameBeyondRateRows.clear();
    m_linesBeforeStart.clear();
    m_linesADayAfterStart.clear();
    m_lastUsedSceneName.clear();
    m_nextStartTime = 0;

    // The table's rate goes on the task's own project: the base hands it to the document only
    // when the run succeeds, so a failed or cancelled import leaves the project's rate alone.
    m_project = ZNProject::projectInManagedObjectContext(childManagedObjectContext());
    if (m_project) {
        m_project->setTimeCodeOptionWithFramerate(fpsOption.frameRate(), fpsOption.dropFrames(), asFeetAndFrames);
        m_timecodeOption = m_project->timeCodeOption();
    }
    m_inConverter.reset();
    m_outConverter.reset();

    QStringList others = giveScriptColumnsLanguage(defaultLanguageCode);
    // Without a dialogue column the sheet's language names no text of the table: the lines take
    // the project's default language, which stays the default.
    if (others.isEmpty() && ZNLanguage::countLanguagesInContext(childManagedObjectContext()) > 0)
        if (ZNLanguage* current = ZNLanguage::currentDefaultLanguageInContext(childManagedObjectContext()))
            defaultLanguageCode = current->code().value_or(defaultLanguageCode);
    // The default may be among the table's languages too. It is taken out here and put in front
    // below, so each row writes it first and only once.
    others.removeAll(defaultLanguageCode);
    m_importingLanguageCodes.clear();
    if (!defaultLanguageCode.isEmpty())
        m_importingLanguageCodes << defaultLanguageCode;
    m_importingLanguageCodes << others;

    // A table with an end column says itself where its lines end, so they are not trimmed against
    // each other. This switches the task's own option off, and taskMain reads it afterwards.
    if (containsColumnType(K::TimecodeOut))
        avoidOverlap = false;
    m_shouldCheckLineIsDone = onlyFilmedLineDoneExists();
}

// For each kind of time the first column that has a converter wins, and later ones of that kind
// are passed over. The start and end converters must have been emptied by setupImportEnvironments,
// or those of an earlier run would stay.
void ZNGenericImportTask::fillTimeConverters()
{
    m_durationConverter.reset();
    for (const auto& column : columns) {
        if (!column.timeConverter)
            continue;
        if (column.kind() == K::TimecodeIn && !m_inConverter)
            m_inConverter = column.timeConverter;
        else if (column.kind() == K::TimecodeOut && !m_outConverter)
            m_outConverter = column.timeConverter;
        else if (column.kind() == K::Duration && !m_durationConverter)
            m_durationConverter = column.timeConverter;
    }
}

// Prepares what the rows refer to, so that importing a row is mostly a lookup. Characters are
// found or made here. Lines and scenes are only found; the missing ones are made while their rows
// are imported.
void ZNGenericImportTask::fillCachedEntities()
{
    ObjectContext* context = childManagedObjectContext();
    // A project without any filmed line loses its languages, so that the first language of the
    // table meets a count of 0 in languageWithCode and becomes the default. The limit of 1
    // suffices, as one line already answers the question.
    if (context->fetch<ZNFilmedLine>({}, {}, 1).empty()) {
        for (ZNLanguage* language : context->fetch<ZNLanguage>()) {
            ZNError error;
            if (!context->deleteObject(language, &error))
                qCWarning(lcGenericImport) << "A language could not be removed:" << error.message;
        }
        context->processPendingChanges();
    }

    const auto characterColumns = columnIndexesOfType(K::Character);
    // Actor and talent of a character: those of the last row that names it and gives them.
    QHash<QString, QString> actors, talents;
    const auto actorColumns = columnIndexesOfType(K::Actor);
    const auto talentColumns = columnIndexesOfType(K::Talent);
    // Walks from the last row back and keeps the first value it meets. If rows 2 and 9 both give
    // an actor for one name, row 9 is met first and row 2 no longer counts; a blank cell never
    // does.
    for (auto it = dataRows.rbegin(); it != dataRows.rend(); ++it) {
        const auto& row = **it;
        const QString name = row.combinedRowDataValuesAtColumnIndex(characterColumns).trimmed();
        const QString actor = row.combinedRowDataValuesAtColumnIndex(actorColumns);
        const QString talent = row.combinedRowDataValuesAtColumnIndex(talentColumns);
        if (!actor.trimmed().isEmpty() && !actors.contains(name))
            actors.insert(name, actor.trimmed());
        if (!talent.trimmed().isEmpty() && !talents.contains(name))
            talents.insert(name, talent.trimmed());
    }
    const auto names = ZNScriptImportDataRow::combinedRowDataValues(dataRows, characterColumns);
    for (const QString& combined : nonDuplicateArray(names.value_or(QStringList()))) {
        // Names that differ only in outer spaces are still two values in the list, so the trimmed
        // name is checked against the cache once more.
        const QString name = combined.trimmed();
        if (name.isEmpty() || m_cachedCharacters.contains(name))
            continue;
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(name, context);
        if (!character)
            continue;
        m_cachedCharacters.insert(name, character);
        // Only a value the table gives is written. A character that was already in the project
        // keeps its actor and its talent when the cells are blank.
        if (const QString actor = actors.value(name); !actor.isEmpty())
            character->setActorName(actor);
        if (const QString talent = talents.value(name); !talent.isEmpty())
            character->setTalent(talent);
    }

    m_linesByUUID.clear();
    // The project's lines are fetched only when the table has a column to look them up by. The
    // keys are in lower case, so an id matches whatever the case of its letters.
    if (containsColumnType(K::LineID)) {
        for (ZNFilmedLine* line : context->fetch<ZNFilmedLine>()) {
            if (const auto uuid = line->uuid())
                m_linesByUUID.insert(uuid->toLower(), line);
        }
    }

    const auto ids = ZNScriptImportDataRow::combinedRowDataValues(dataRows, columnIndexesOfType(K::SceneID));
    for (const QString& id : nonDuplicateArray(ids.value_or(QStringList()))) {
        if (id.isEmpty())
            continue;
        // The key is the id exactly as the table writes it. The same map later takes scenes by
        // name as well, so one scene can stand in it under several keys.
        if (ZNScene* scene = ZNScene::sceneWithUUID(id, context))
            m_cachedScenes.insert(id, scene);
    }
}

// Nothing is made here: a name that is not in the cache gives null, just as an empty one does.
ZNCharacter* ZNGenericImportTask::characterFromRow(const ZNScriptImportDataRow& row) const
{
    const QString name = combinedRowValues(row, K::Character);
    return name.isEmpty() ? nullptr : m_cachedCharacters.value(name);
}

// An empty code stands for the task's default language and, if that is empty too, for the
// project's default. The result is cached under the code finally used, so the roles below are
// settled once for each language in a run.
ZNLanguage* ZNGenericImportTask::languageWithCode(QString code)
{
    ObjectContext* context = childManagedObjectContext();
    if (code.isEmpty())
        code = defaultLanguageCode;
    if (code.isEmpty()) {
        if (ZNLanguage* current = ZNLanguage::currentDefaultLanguageInContext(context))
            code = current->code().value_or(QString());
    }
    if (ZNLanguage* cached = m_cachedLanguages.value(code))
        return cached;
    const qint64 count = ZNLanguage::countLanguagesInContext(context);
    // Both the count and this answer must be taken before the next call, which can make the
    // language. Asked later, a new language would look like an old one and get no role.
    const bool existed = ZNLanguage::exitingLanguageWithCode(code, context) != nullptr;
    ZNLanguage* language = ZNLanguage::languageWithCode(code, context);
    if (!language)
        return nullptr;
    // A language the project already had keeps its role; the default is settled at the end.
    if (!existed) {
        // In an empty project the first language meets a count of 0 and becomes the default, the
        // second meets 1 and becomes the secondary one, and a third gets neither role.
        language->setIsDefault(count == 0);
        if (count == 1 && !language->isSecondary().value_or(false))
            language->setIsSecondary(true);
    }
    m_cachedLanguages.insert(code, language);
    return language;
}

// A row without a scene name goes on in the scene used last. When there is none yet, the automatic
// name is stored as the last used one, so the following unnamed rows share that scene.
QString ZNGenericImportTask::sceneNameFromRow(const ZNScriptImportDataRow& row)
{
    QString name = combinedRowValues(row, K::Scene);
    if (name.isEmpty()) {
        if (m_lastUsedSceneName.isEmpty())
            m_lastUsedSceneName = automaticSceneName();
        name = m_lastUsedSceneName;
    }
    return name;
}

// Looks for the scene by id, then by name, and makes one only when both fail. Either way the scene
// becomes the last used one, and its id is recorded as reached, which keeps it from being deleted
// after a merge. m_nextStartTime must still hold the value for this row, because a new scene
// starts there.
ZNScene* ZNGenericImportTask::sceneFromRow(const ZNScriptImportDataRow& row)
{
    ObjectContext* context = childManagedObjectContext();
    const QString name = sceneNameFromRow(row);
    const bool rowNamesScene = !combinedRowValues(row, K::Scene).isEmpty();
    const auto id = sceneUUIDInRow(row);
    if (id) {
        ZNScene* scene = m_cachedScenes.value(*id);
        if (!scene)
            scene = ZNScene::sceneWithUUID(*id, context);
        if (scene) {
            // Only a row that names the scene renames it.
            if (rowNamesScene && scene->scriptText() != name) {
                scene->setName(name);
                scene->setScriptText(name);
            }
            if (!m_cachedScenes.contains(*id))
                m_cachedScenes.insert(*id, scene);
            // Stored under its name too, so that a later row that gives only the name, or no scene
            // at all, lands in the same scene.
            m_cachedScenes.insert(scene->scriptText(), scene);
            m_lastUsedSceneName = scene->scriptText();
            m_reachedSceneUUIDs.insert(id->toLower());
            return scene;
        }
    }
    ZNScene* scene = m_cachedScenes.value(name);
    if (!scene) {
        scene = context->insert<ZNScene>();
        scene->setName(name);
        scene->setScriptText(name);
        scene->setProject(m_project);
        // This start is provisional. The set below remembers it as such until a scene row gives a
        // real one; otherwise startMadeScenesAtTheirLines replaces it at the end.
        scene->setStart(m_nextStartTime);
        m_scenesWithoutStart.insert(scene);
        ++m_addedScenes;
        m_cachedScenes.insert(name, scene);
    }
    if (id) {
        if (scene->uuid() != *id)
            scene->setUuid(*id);
        m_cachedScenes.insert(*id, scene);
        m_reachedSceneUUIDs.insert(id->toLower());
    }
    // The scene's own uuid counts as reached as well. A row that finds its scene by name may carry
    // no id, and without this entry the merge could delete the scene just used.
    if (const auto uuid = scene->uuid())
        m_reachedSceneUUIDs.insert(uuid->toLower());
    m_lastUsedSceneName = scene->scriptText();
    return scene;
}

void ZNGenericImportTask::anchor(const ZNScriptImportDataRowPtr& row)
{
    // The flag is this run's (reset before it): a row is listed once.
    if (row->anchoredStartTime)
        return;
    row->anchoredStartTime = true;
    m_anchoredLines.push_back(row);
}

// Settles the row's start and end first, then its scene and character, then the filmed line, and
// last a spoken line for each language. The result is empty for a row not to be imported, for a
// scene row and when no line could be made. Otherwise it also tells whether the line was in the
// project before, which decides if the end-time passes may touch it.
ZNGenericImportTask::ImportedLine ZNGenericImportTask::importRow(const ZNScriptImportDataRowPtr& rowPtr)
{
    ZNScriptImportDataRow& row = *rowPtr;
    if (!row.shouldImport)
        return {};
    ObjectContext* context = childManagedObjectContext();
    // A row the table gives no start follows the line before it, on a frame as every label is.
    double start = m_timecodeOption ? znTimeOnFrame(*m_timecodeOption, m_nextStartTime) : m_nextStartTime;

    // A row without script still makes a line; the asterisk stands in as its name.
    QString text = combinedRowValues(row, K::Script);
    if (text.isEmpty())
        text = QStringLiteral("*");
    const QString lineText = filmedLineName(text);

    const QString inText = combinedRowValues(row, K::TimecodeIn);
    bool readableStart = false;
    bool unreadable = false;
    bool frameBeyondRate = false;
    // The flags only go from false to true, so a start that failed is still remembered after an
    // end that reads well.
    const auto notRead = [&](const ZNImportTime& time) {
        frameBeyondRate = frameBeyondRate || time.kind == ZNImportTime::Kind::FrameBeyondRate;
        unreadable = unreadable || time.kind == ZNImportTime::Kind::Unreadable;
    };
    if (!inText.isEmpty()) {
        const ZNImportTime t = timeOfDayFromString(inText, m_inConverter);
        if (t.readable()) {
            start = t.seconds;
            readableStart = true;
            anchor(rowPtr);
        } else {
            notRead(t);
        }
    }
    row.importedStartTime = start;

    // An end of 0 means that none is known, and the length is then estimated from the script. The
    // duration cell is read only when the end cell is empty: a start of 10 with a duration of 2.5
    // gives an end of 12.5.
    double end = 0;
    const QString outText = combinedRowValues(row, K::TimecodeOut);
    if (!outText.isEmpty()) {
        const ZNImportTime t = timeOfDayFromString(outText, m_outConverter);
        end = t.readable() ? t.seconds : 0;
        notRead(t);
    } else {
        const QString durationText = combinedRowValues(row, K::Duration);
        if (!durationText.isEmpty()) {
            const ZNImportTime d = convertTimeFromString(durationText, m_durationConverter);
            end = d.readable() ? start + d.seconds : 0;
        }
    }

    // A frame beyond the rate is told apart: the user chose to import it as it is.
    if (frameBeyondRate)
        m_frameBeyondRateRows.insert(&row);
    else if (unreadable)
        m_unreadableTimeRows.insert(&row);
    // An empty start cell is no failure. Only a cell with text that could not be read puts the row
    // on this list.
    if (!readableStart && !inText.isEmpty())
        m_unreadableStartRows.insert(&row);
    // Only an end from the end column is kept here. One worked out from a duration rests on the
    // assumed start and says nothing about where the line really lies.
    if (!readableStart && !outText.isEmpty() && end > 0)
        m_readableEnds.insert(&row, end);

    // A scene row makes no line. Its scene leaves the set of those without a start, or the pass at
    // the end would overwrite this start with that of the first line.
    if (row.isSceneRow()) {
        ZNScene* scene = sceneFromRow(row);
        scene->setStart(start);
        m_scenesWithoutStart.remove(scene);
        m_nextStartTime = start + kAfterSceneRow;
        return {};
    }

    const auto lineID = lineUUIDInRow(row);
    ZNFilmedLine* line = lineID ? m_linesByUUID.value(lineID->toLower()) : nullptr;
    const bool found = line != nullptr;
    const bool tableNamesScenes = containsColumnType(K::Scene) || containsColumnType(K::SceneID);
    ZNCharacter* character = characterFromRow(row);
    // A line the table names keeps what the table has no column for: its character, its scene.
    ZNScene* scene = (!found || tableNamesScenes) ? sceneFromRow(row) : nullptr;
    if (character && scene) {
        // A character is listed once for a scene. The names are compared, so a second line of the
        // same character in that scene adds no new option.
        const auto options = scene->characterOption();
        const bool listed = std::any_of(options.begin(), options.end(), [&](ZNSceneCharacterOption* o) {
            return o->character() && o->character()->name() == character->name();
        });
        if (!listed) {
            auto* option = context->insert<ZNSceneCharacterOption>();
            option->setCharacter(character);
            option->setScene(scene);
        }
    }

    if (found) {
        // With a character column the row decides, even when that yields no character. Without the
        // column the line keeps the one it has.
        if (containsColumnType(K::Character))
            line->setCharacter(character);
        if (scene)
            line->setParent(scene);
        // An unreadable time leaves the line where it is.
        if (readableStart)
            line->setStartTime(start);
        if (!readableStart) {
            // Its place is its own: the passes that re-space new lines leave it where it is.
            start = line->startTime();
            row.importedStartTime = start;
            anchor(rowPtr);
        }
        line->setName(lineText);
    } else {
        line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, lineText);
        if (!line)
            return {};
        if (lineID)
            line->setUuid(*lineID);
    }
    // A line just made is recorded as reached too, so the merge deletion spares it. When the row
    // has an id, the line also goes into the map, and a later row with that id updates it instead
    // of making a second one.
    if (const auto uuid = line->uuid()) {
        m_reachedLineUUIDs.insert(uuid->toLower());
        if (lineID)
            m_linesByUUID.insert(uuid->toLower(), line);
    }

    const QString comments = row.combinedRowDataValuesAtColumnIndex(columnIndexesOfType(K::Comments));
    // A blank cell writes nothing, so a line found in the project keeps its note. The cue number
    // below follows the same rule.
    if (!comments.trimmed().isEmpty())
        line->setNote(ZNNoteArchive::archive(ZNStyledText(comments)));
    const QString commonNote = combinedRowValues(row, K::OnScreenNote, std::nullopt);
    const QString cue = combinedRowValues(row, K::CueNumber);
    if (!cue.isEmpty())
        line->setCueNumber(cue);

    // Each language can raise this value, so the next row without a start follows the longest of
    // the spoken lines and not simply the last one.
    double latestEnd = 0;
    for (const QString& code : m_importingLanguageCodes)
        importSpokenLine(row, line, code, commonNote, start, end, found, latestEnd);
    m_nextStartTime = latestEnd + kAfterLineRow;

    // The mark goes on every spoken line of the filmed line, also in languages the table has no
    // column for. It has to come after the loop above, which makes the missing ones.
    if (m_shouldCheckLineIsDone) {
        const bool done = lineIsDone(row, std::nullopt);
        for (ZNSpokenLine* spoken : line->spokenLines())
            spoken->setDone(done);
    }
    context->processPendingChanges();
    // The link serves countLinesOutsideTheProject after the row loop and is dropped again before
    // the run ends.
    row.filmedLine = line;
    return {line, found};
}

// Finds or makes the line's text in one language and writes its note, script and length. An end of
// 0 means that the row gives none. latestEnd is only ever raised, and it stays as it is when the
// language cannot be had.
void ZNGenericImportTask::importSpokenLine(ZNScriptImportDataRow& row, ZNFilmedLine* line, const QString& code,
                                           const QString& commonNote, double start, double end, bool foundLine,
                                           double& latestEnd)
{
    QString note = combinedRowValues(row, K::OnScreenNote, code);
    // A note column of this language wins; the common note only fills in for an empty cell.
    if (note.isEmpty() && !commonNote.isEmpty())
        note = commonNote;
    ZNLanguage* language = languageWithCode(code);
    if (!language)
        return;
    ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
    const bool made = spoken == nullptr;
    if (made) {
        spoken = childManagedObjectContext()->insert<ZNSpokenLine>();
        spoken->setLanguage(language);
        spoken->setProject(m_project);
        spoken->setParent(line);
        spoken->setAnchorStartTime(true);
        // A mark from the language's own column is set only on a spoken line made here. One that
        // was there before keeps its state.
        if (doneColumnExistsInLanguageCode(code))
            spoken->setDone(lineIsDone(row, code));
    }
    QString script = combinedRowValues(row, K::Script, code);
    // Each line break becomes one space, so the replacement does not change the length that the
    // estimate counts.
    script.replace(u'\n', u' ');
    if (onScreenNoteDetector && onScreenNoteDetector->matchesExistInString(script)) {
        // The enclosed notes leave the script and follow the note from the cell: a cell with "A"
        // and a found "B" give "A B". The estimate below therefore counts only the text that is
        // left.
        ZNNotesDict notes;
        script = onScreenNoteDetector->processedStringFrom(script, &notes).trimmed();
        QStringList parts;
        if (!note.isEmpty())
            parts << note;
        for (const auto& [key, text] : notes)
            parts << text;
        spoken->setOnScreenNote(parts.join(u' '));
    } else {
        spoken->setOnScreenNote(note);
    }
    // Tested after the notes are taken out, because a cell that held nothing but a note is empty
    // only now.
    if (script.trimmed().isEmpty())
        script = QStringLiteral("*");

    // A line the table names keeps its timing unless the row gives an end.
    if (made || !foundLine || end > 0) {
        // Without an end this is negative: a start of 10 gives -10, and the estimate takes over.
        // With 20 characters that is 1.4 seconds, so the end of 11.4 is moved onto a frame and the
        // start is subtracted again. Writing the test below as a negation also catches a result
        // that is not a number.
        double duration = end - start;
        // An estimate ends on a frame, as the ends the table gives do.
        if (!(duration > kShortestDuration))
            duration = m_timecodeOption ? znTimeOnFrame(*m_timecodeOption, start + estimatedDuration(script)) - start
                                        : estimatedDuration(script);
        spoken->setDuration(duration);
    }
    // The word list is updated only when the text has changed, so importing the same script again
    // leaves it alone.
    if (script != spoken->scriptText()) {
        spoken->setName(script);
        spoken->updateWordListEndTimeChangeAllowed(false);
    }
    latestEnd = std::max(latestEnd, spoken->end().value_or(0.0));
}

// Numbers the rows to be imported from 1; skipped rows take no number. Rows 1, 2 and 3 with the
// second left out get 1, none and 2. The flag is cleared on skipped rows as well, since the row
// objects can come from an earlier run.
void ZNGenericImportTask::prepareLinesBeforeImport()
{
    std::uint64_t number = 0;
    for (const auto& row : m_rows) {
        row->anchoredStartTime = false;
        if (row->shouldImport)
            row->expectedLineNumber = ++number;
    }
}

// Sorts out lines that lie outside the project's day. With a project start of 3600 seconds, a line
// before 3599.992 counts as too early, and one from 89999.992 on as a day late. A line can fall
// into one of the two sets only.
void ZNGenericImportTask::countLinesOutsideTheProject()
{
    const double projectStart = m_project->masterStartOffsetTime();
    m_projectStartText = m_timecodeOption ? m_timecodeOption->timeCodeStringFromTimeInterval(projectStart) : QString();
    // A timecode counts one day: a start a day after the project's names no frame of its picture.
    constexpr double kDay = 24.0 * 3600.0;
    // Several rows can lead to the same filmed line, for example by repeating its id. It is
    // counted once, under the first of them.
    QSet<const ZNFilmedLine*> counted;
    for (const auto& row : m_rows) {
        const ZNFilmedLine* line = row->filmedLine;
        if (!line || line->isDeleted() || counted.contains(line))
            continue;
        // Half a frame of slack at the fastest rate: a line on the start's own frame is not before it.
        if (line->startTime() < projectStart - 0.008) {
            counted.insert(line);
            m_linesBeforeStart.insert(row.get());
        } else if (line->startTime() >= projectStart + kDay - 0.008) {
            counted.insert(line);
            m_linesADayAfterStart.insert(row.get());
        }
    }
}

// Both lists are walked because after a sentence split m_rows can hold rows that are not in
// dataRows. The rows outlive the run, so they must not keep pointers to objects of its context.
void ZNGenericImportTask::clearTemporaryDataOfLinesAfterImport()
{
    for (const auto& row : dataRows)
        row->filmedLine = nullptr;
    for (const auto& row : m_rows)
        row->filmedLine = nullptr;
}

// Handles the scenes made in this run that no scene row gave a start. A scene without lines has no
// first start and keeps the provisional one. The test for deleted scenes is needed because the
// merge deletions come earlier.
void ZNGenericImportTask::startMadeScenesAtTheirLines()
{
    // At the provisional start (0 for the first rows) such a scene would sort before the
    // project's other scenes and, reaching to its last line, cover them on the timeline.
    for (ZNScene* scene : std::as_const(m_scenesWithoutStart))
        if (!scene->isDeleted())
            if (const auto first = scene->minLineStart())
                scene->setStart(*first);
}

// Works in two steps: the first imported scene is put into the hour of its first line, and then
// the scenes are chained one after the other. If that first scene has no lines there is no time to
// go by, and nothing is changed.
void ZNGenericImportTask::readjustSceneStartTimesIfRequired()
{
    if (!m_project || !m_timecodeOption)
        return;
    // Only the scenes the table made or named: the project's others keep their starts, which a
    // second import of the same table used to move to their first lines.
    const QSet<ZNScene*> imported(m_cachedScenes.cbegin(), m_cachedScenes.cend());
    // Starting from the project's own list gives the scenes in their order, which the chaining
    // below depends on. The set above also merges a scene that the cache holds under both its id
    // and its name.
    std::vector<ZNScene*> scenes = m_project->allSortedScenes();
    std::erase_if(scenes, [&imported](ZNScene* scene) { return !imported.contains(scene) || scene->isDeleted(); });
    if (scenes.empty())
        return;
    ZNScene* first = scenes.front();
    const auto firstLines = first->sortedFilmedLine();
    if (firstLines.empty())
        return;
    const auto lineTime = m_timecodeOption->convertTimeToGetTimecode(firstLines.front()->startTime());
    const auto sceneTime = m_timecodeOption->convertTimeToGetTimecode(first->startTime());
    // Only the hour is replaced. A scene at 00:10:00:00 whose first line starts at 01:10:05:00
    // moves to 01:10:00:00.
    if (lineTime.hours != sceneTime.hours) {
        first->setStart(m_timecodeOption->timeWithHours(lineTime.hours, sceneTime.minutes, sceneTime.seconds,
                                                        sceneTime.frames, sceneTime.negative));
    }
    if (scenes.size() < 2)
        return;
    double runningEnd = first->end();
    // A scene starts at its first line or at the end of the lines before it, whichever is earlier,
    // so no gap is left between scenes. If the last scene's lines end at 50, a first line at 60
    // gives a start of 50, and one at 45 gives 45. A scene without lines is placed at the running
    // end and passes on its own end.
    for (ZNScene* scene : scenes) {
        const auto lines = scene->sortedFilmedLine();
        if (!lines.empty()) {
            scene->setStart(std::min(lines.front()->startTime(), runningEnd));
            runningEnd = lines.back()->end();
        } else {
            scene->setStart(runningEnd);
            runningEnd = scene->end();
        }
    }
}

namespace {

// Deletes the objects named (ignoring case) except those the import reached or that spare keeps.
template <typename T>
void deleteObjectsNamed(ObjectContext* context, const QStringList& ids, const QSet<QString>& reached,
                        const std::function<bool(T*)>& spare = {})
{
    // The reached ids are stored in lower case. The listed ones must be lowered before the
    // subtraction, or an object the import reached could stay in the set and be deleted.
    QSet<QString> deleting;
    for (const auto& id : ids)
        deleting.insert(id.toLower());
    deleting -= reached;
    const auto objects =
        context->fetch<T>([&](const T& o) { return deleting.contains(o.uuid().value_or(QString()).toLower()); });
    for (T* object : objects) {
        if (spare && spare(object))
            continue;
        ZNError error;
        // One failed deletion is logged and does not stop the others or the import.
        if (!context->deleteObject(object, &error))
            qCWarning(lcGenericImport) << "A merge deletion failed:" << error.message;
    }
    context->processPendingChanges();
}

} // namespace

// Removes the listed lines that no row led to. The set of reached ids is complete only after the
// row loop; run earlier, this would delete lines that a later row updates.
void ZNGenericImportTask::deleteLinesAfterMerge()
{
    deleteObjectsNamed<ZNFilmedLine>(childManagedObjectContext(), deletingLineUUIDs, m_reachedLineUUIDs);
}

void ZNGenericImportTask::deleteScenesAfterMerge()
{
    // A scene still holding a line a row reached keeps it: deleting it would take the line along.
    deleteObjectsNamed<ZNScene>(childManagedObjectContext(), deletingSceneUUIDs, m_reachedSceneUUIDs,
                                [this](ZNScene* scene) {
                                    const auto lines = scene->sortedFilmedLine();
                                    return std::any_of(lines.begin(), lines.end(), [&](ZNFilmedLine* l) {
                                        return m_reachedLineUUIDs.contains(l->uuid().value_or(QString()).toLower());
                                    });
                                });
}

// Runs the whole import and returns false when there is no project or the user cancels. The setup
// has to come first: the converters and the caches build on the state it empties and on the
// project it finds.
bool ZNGenericImportTask::taskMain()
{
    setupImportEnvironments();
    updateMessage(taskText("Importing Text File..."));
    updateProgress(0);
    if (!m_project) {
        qCWarning(lcGenericImport, "No Project found!");
        return false;
    }
    fillTimeConverters();
    fillCachedEntities();

    if (shouldSplitSentences) {
        ZNImportDataSentenceSplitter splitter;
        splitter.columns = columns;
        splitter.timecodeOption = m_timecodeOption;
        splitter.splitter = sentenceSplitter;
        m_rows = splitter.sentenceSplittedImportDataRowsFrom(dataRows);
    } else {
        // The row objects are shared with dataRows, so numbers, flags and starts written from here
        // on show there too.
        m_rows = dataRows;
    }
    // The passes walk the rows imported, so that split copies take part in them.
    prepareLinesBeforeImport();

    // New lines are gathered only when an end-time pass is wanted; otherwise the list stays empty
    // and the step below is skipped. This reads avoidOverlap after the setup, which may have
    // turned it off.
    const bool keepLines = avoidOverlap || shouldAdjustEndTimeToNextStart;
    std::vector<ZNFilmedLine*> newLines;
    ZNScriptImportDataRowPtr firstLine;
    const qint64 count = qint64(m_rows.size());
    for (qint64 i = 0; i < count; ++i) {
        if (cancelled())
            return false;
        const auto& row = m_rows[size_t(i)];
        if (row->shouldImport) {
            const auto imported = importRow(row);
            // Kept for the fallback after the loop, where the first row that gave a line serves as
            // the one fixed point if no row was anchored.
            if (imported.line && !firstLine)
                firstLine = row;
            if (imported.line && !imported.found)
                ++m_addedLines;
            // The end-time passes change only the lines this import made.
            if (imported.line && keepLines && !imported.found)
                newLines.push_back(imported.line);
        }
        // The rows fill the progress from 0 to 0.7, and the passes after them share the rest.
        updateProgressWithItemIndexReportInterval(i, count, 0.7, 0, kProgressInterval);
    }
    // A table without a start to read has its first line for a start.
    if (m_anchoredLines.empty() && firstLine)
        anchor(firstLine);

    updateMessage(taskText("Adjusting Timecodes..."));
    updateProgress(0.7);
    if (!newLines.empty()) {
        ZNImportTimingPasses(*childManagedObjectContext())
            .adjustEndTimes(newLines, {.toNextStart = shouldAdjustEndTimeToNextStart,
                                       .perCharacter = shouldAdjustEndTimeToNextStartPerCharacter,
                                       .avoidOverlap = avoidOverlap,
                                       .margin = avoidOverlapMargin});
    }

    updateMessage(taskText("Validating..."));
    updateProgress(0.9);
    // A deletion needs both the option and a list of ids. With either one missing, the lines the
    // table does not name stay in the project.
    if (shouldDeleteMergingLines && !deletingLineUUIDs.isEmpty())
        deleteLinesAfterMerge();
    if (shouldDeleteMergingScenes && !deletingSceneUUIDs.isEmpty())
        deleteScenesAfterMerge();

    if (!defaultLanguageCode.isEmpty()) {
        // The cache holds this language only if a spoken line was written in it, so a table of
        // scene rows alone leaves the project's default as it was. The new default also gives up
        // the secondary role.
        if (ZNLanguage* language = m_cachedLanguages.value(defaultLanguageCode)) {
            ZNLanguage::makeDefault(language);
            if (language->isSecondary().value_or(false))
                language->setIsSecondary(false);
        }
    }

    rearrangeLinesAfterImport();
    // Has to stay before the next call, which drops the links from rows to lines that the count
    // reads.
    countLinesOutsideTheProject();
    clearTemporaryDataOfLinesAfterImport();
    // The scenes made here need their real starts before the next step, which goes by the order
    // and the starts of the scenes. With the two swapped it would work from provisional values.
    startMadeScenesAtTheirLines();
    readjustSceneStartTimesIfRequired();
    // Comes after the last step here that moves or deletes anything, so the numbers fit the final
    // state.
    m_project->updateLineNumbers();
    updateProgress(1.0);
    // A cancel during the passes still counts: the result is false even though the work has been
    // done.
    return !cancelled();
}

} // namespace zn
