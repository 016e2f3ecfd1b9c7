#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "GenericImport/Detector/ZNNoteStringDetector.h"
#include "GenericImport/IntermediateData/ZNImportDataSentenceSplitter.h"
#include "GenericImport/IntermediateData/ZNImportTimeReading.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;

// What the end of a script import tells the user it added.
QString znImportAddedMessage(qsizetype scenes, qsizetype lines);
// The rows a message names, by the numbers the sheet shows them under, the first few and how many
// more: "row 4", "rows 2 and 5", "rows 2, 5, 7, 9, 11 and 3 more".
QString znRowsNamed(QList<quint64> rows);

class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNTimeCodeOption;

// Builds scenes, characters, filmed lines, spoken lines per language, notes and words from the
// typed rows of a script table, in the task's own copy of the project; the document gets them
// when the run succeeds. Rows naming a scene or a line by identifier update it (a merge).
class ZNGenericImportTask : public ZNBaseTask, public ZNImportColumnQueries {
public:
    explicit ZNGenericImportTask(ZNTaskDocument* document);

    ZNScriptImportDataRows dataRows;
    // Script columns without a language belong to it; it ends as the project's default.
    QString defaultLanguageCode;
    // The table's rate; it stays on the project only when the import succeeds.
    ZNFramesPerSecondOption fpsOption;
    bool asFeetAndFrames = false;
    std::optional<ZNNoteStringDetectorGroup> onScreenNoteDetector;
    bool shouldSplitSentences = false;
    ZNSentenceSplitFunction sentenceSplitter; // the default one when not set
    bool avoidOverlap = false;
    double avoidOverlapMargin = 0;
    bool shouldAdjustEndTimeToNextStart = false;
    bool shouldAdjustEndTimeToNextStartPerCharacter = false;
    bool shouldAddMergingScenes = false;
    bool shouldDeleteMergingScenes = false;
    bool shouldAddMergingLines = false;
    bool shouldDeleteMergingLines = false;
    QStringList deletingSceneUUIDs;
    QStringList deletingLineUUIDs;

    bool taskMain() override;

    // The codes of the import: the default first, then the others in ascending order.
    const QStringList& importingLanguageCodes() const { return m_importingLanguageCodes; }
    // The rows the run imported (the split copies when sentences were split).
    const ZNScriptImportDataRows& importedRows() const { return m_rows; }
    // What the last run added; the scenes and lines the table named by identifier are not counted.
    qsizetype addedScenes() const { return m_addedScenes; }
    qsizetype addedLines() const { return m_addedLines; }
    // Sentences for the user about times of the last run: rows whose time cells could not be
    // read or name a frame beyond the rate's last, lines that start before the project does or a
    // day after. Empty when all is well.
    QStringList timingWarnings() const;

    std::optional<QString> sceneUUIDInRow(const ZNScriptImportDataRow& row) const;
    std::optional<QString> lineUUIDInRow(const ZNScriptImportDataRow& row) const;
    static bool stringIsTrue(const QString& text);
    // The line text kept as a filmed line's name: long texts are cut at a character boundary.
    static QString filmedLineName(const QString& text);
    // How long a line of that text lasts when the table does not say.
    static double estimatedDuration(const QString& script);
    // The gap between a line and the next when the table gives the next no start.
    static constexpr double kAfterLineRow = 0.75;
    static constexpr double kShortestDuration = 0.001;

protected:
    QString undoName() const override { return QObject::tr("Import Script Table"); }

private:
    void setupImportEnvironments();
    void fillTimeConverters();
    void fillCachedEntities();
    struct ImportedLine {
        ZNFilmedLine* line = nullptr;
        bool found = false; // a line the table named by identifier
    };
    ImportedLine importRow(const ZNScriptImportDataRowPtr& row);
    void anchor(const ZNScriptImportDataRowPtr& row);
    void importSpokenLine(ZNScriptImportDataRow& row, ZNFilmedLine* line, const QString& code,
                          const QString& commonNote, double start, double end, bool foundLine, double& latestEnd);
    ZNCharacter* characterFromRow(const ZNScriptImportDataRow& row) const;
    ZNLanguage* languageWithCode(QString code);
    QString sceneNameFromRow(const ZNScriptImportDataRow& row);
    ZNScene* sceneFromRow(const ZNScriptImportDataRow& row);
    ZNImportTime convertTimeFromString(const QString& text,
                                       const std::optional<ZNTimeStringConverter>& converter) const;
    // A time of day of the table (a start or an end) on the day of the project's reel.
    ZNImportTime timeOfDayFromString(const QString& text, const std::optional<ZNTimeStringConverter>& converter) const;
    bool lineIsDone(const ZNScriptImportDataRow& row, const std::optional<QString>& code) const;
    bool doneColumnExistsInLanguageCode(const std::optional<QString>& code) const;
    bool onlyFilmedLineDoneExists() const;

    // The timing passes.
    void prepareLinesBeforeImport();
    // Places the lines of rows without a start of their own between the lines around them.
    void rearrangeLinesAfterImport();
    void placeRowsBetween(const ZNScriptImportDataRow* before, const std::vector<ZNScriptImportDataRow*>& rows,
                          const ZNScriptImportDataRow* after, bool spread);
    void placeRowsBefore(const std::vector<ZNScriptImportDataRow*>& rows, const ZNScriptImportDataRow& after);
    void moveLineOfRow(ZNScriptImportDataRow& row, double start);
    void countLinesOutsideTheProject();
    void clearTemporaryDataOfLinesAfterImport();
    void readjustSceneStartTimesIfRequired();
    // Moves the scenes this import made, and gave no start of their own, to their first line.
    void startMadeScenesAtTheirLines();
    void deleteLinesAfterMerge();
    void deleteScenesAfterMerge();

    ZNProject* m_project = nullptr;
    std::shared_ptr<const ZNTimeCodeOption> m_timecodeOption;
    std::optional<ZNTimeStringConverter> m_inConverter, m_outConverter, m_durationConverter;
    QStringList m_importingLanguageCodes;
    QHash<QString, ZNLanguage*> m_cachedLanguages;
    QHash<QString, ZNCharacter*> m_cachedCharacters;
    QHash<QString, ZNScene*> m_cachedScenes;
    // Lines by lower-case identifier, filled once when the table has a Line ID column.
    QHash<QString, ZNFilmedLine*> m_linesByUUID;
    ZNScriptImportDataRows m_rows;
    ZNScriptImportDataRows m_anchoredLines;
    QString m_lastUsedSceneName;
    double m_nextStartTime = 0;
    bool m_shouldCheckLineIsDone = false;
    // Identifiers (lower case) of the scenes and lines rows reached: a merge never deletes them.
    QSet<QString> m_reachedSceneUUIDs, m_reachedLineUUIDs;
    // Scenes made for rows of lines, at a provisional start; a scene row's own start takes one
    // out.
    QSet<ZNScene*> m_scenesWithoutStart;
    qsizetype m_addedScenes = 0;
    qsizetype m_addedLines = 0;
    QSet<const ZNScriptImportDataRow*> m_unreadableTimeRows;
    // Rows before every readable start whose own could not be read: told apart, as they do not
    // follow the line before them.
    QSet<const ZNScriptImportDataRow*> m_unreadableLeadingRows;
    QSet<const ZNScriptImportDataRow*> m_unreadableStartRows;
    // The ends read from rows whose start could not be read: a row keeps its end where it moves.
    QHash<const ZNScriptImportDataRow*, double> m_readableEnds;
    // Rows with a time whose frames field the rate has no label for.
    QSet<const ZNScriptImportDataRow*> m_frameBeyondRateRows;
    // The rows of lines that start outside the day from the project's start.
    QSet<const ZNScriptImportDataRow*> m_linesBeforeStart;
    QSet<const ZNScriptImportDataRow*> m_linesADayAfterStart;
    QString m_projectStartText;
};

} // namespace zn
