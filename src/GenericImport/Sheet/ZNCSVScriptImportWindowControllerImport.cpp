/*
 * Takes the sheet from validated rows to a finished import. Validation leaves the frames in the
 * rows, framerateVerdict turns the highest into a pass or a refusal, and confirmImport acts on
 * that. With a scene or line ID column it goes through importWithMerge, which compares the IDs
 * with the project's and may ask what to add or delete. The routes that go ahead end in
 * doStartImport, which hands a task the rows, columns and options. Undo registration is off from
 * there until the completion block, which refreshes the project, closes the sheet and reports the
 * result.
 */
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"

#include "Common/Timecode/ZNExactFrameRate.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "GenericImport/Merge/ZNMergeProjectEvaluator.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowControllerPrivate.h"
#include "GenericImport/UI/ZNMergeImportOptionWindowController.h"
#include "GenericImport/ZNGenericImportTask.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectFrameRateChange.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"

#include <QPushButton>

namespace zn {

namespace {

// The name of the project's default language, without making one when there is none; none for
// a project without lines, whose languages the import makes anew.
QString defaultLanguageName(ObjectContext* context)
{
    if (context->count<ZNFilmedLine>() == 0)
        return {};
    // A language without a name is known by its code. An empty result means no default was found,
    // and doStartImport then reports no change of language.
    for (ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(context))
        if (language->isDefault().value_or(false))
            return language->name().value_or(language->code().value_or(QString()));
    return {};
}

} // namespace

using namespace csvimportsheet;

// --- validation and start

ZNCSVScriptImportWindowController::MasterTiming
ZNCSVScriptImportWindowController::MasterTiming::of(const ZNProject* project)
{
    if (!project)
        return {};
    return {project->masterFrameRate(), project->masterDropFrames(), project->masterAsFeetAndFrames()};
}

// The import itself is no step to undo; the rate it gave the project is: undone, the project
// counts as before and everything keeps its place on the picture, as after any change of rate.
bool ZNCSVScriptImportWindowController::MasterTiming::recordAsUndoStep(ZNProject* project, UndoManager& undo) const
{
    // Written as !(rate > 0) so that a NaN is turned down too, which rate <= 0 would let through.
    if (!project || !(rate > 0.0f) || !undo.isUndoRegistrationEnabled())
        return false;
    ObjectContext* context = project->context();
    const ZNUndoStep step(context, ZNProjectFrameRateChange::undoActionName());
    // Copied, because the undo action can run long after this object is gone.
    const MasterTiming before = *this;
    undo.registerUndo(
        [project, before] {
            // What it sets registers its own way back: Edit ▸ Redo.
            project->setTimeCodeOptionWithFramerate(before.rate, before.dropFrames, before.asFeetAndFrames);
        },
        context);
    return true;
}

// The highest frame alone decides, since a rate that holds it holds the lower ones too.
ZNCSVScriptImportWindowController::FramerateVerdict
ZNCSVScriptImportWindowController::framerateVerdict(const ZNScriptImportDataRows& includedRows, float rate)
{
    // Feet+frames rows count 24 frames a foot whatever the rate: they take no part.
    const ZNScriptImportDataRow* highest = nullptr;
    // Only a greater frame replaces the one found, so among equals the earliest row is the one the
    // message names.
    for (const ZNScriptImportDataRowPtr& row : includedRows)
        if (!row->asFeetFrames && (!highest || row->maxFrame > highest->maxFrame))
            highest = row.get();
    // With no rows, or feet and frames rows only, this is 0, which passes at any rate above 0.
    const std::uint64_t maxFrame = highest ? highest->maxFrame : 0;
    // Two digits hold the frames of every rate: a longer field is no timecode that any rate, or
    // forcing the import, could read.
    if (maxFrame >= kFramesNoRateCounts)
        return {false,
                tr("Row %1 has a frames field of more than two digits, which no frame rate counts to: "
                   "correct the cell or untick the row.")
                    .arg(highest->rowIndex),
                false};
    // Frames count from 0, so 25 fps holds 0 to 24: frame 24 passes, while 25 is refused with 26
    // named as the least rate. At 23.976 fps, 23 still passes and 24 does not.
    if (float(maxFrame) >= rate)
        return {false, tr("Framerate may be too small. It should be equal or bigger than %1").arg(maxFrame + 1)};
    return {};
}

void ZNCSVScriptImportWindowController::checkFramerateValidity()
{
    checkFramerateValidity(false);
}

void ZNCSVScriptImportWindowController::checkFramerateValidity(bool rowsValidated)
{
    // Off the main thread the check is posted and the caller goes on without a verdict. The posted
    // call doesn't carry rowsValidated over, so it validates the rows itself.
    if (!MainQueue::isMainThread()) {
        QPointer<ZNCSVScriptImportWindowController> guard(this);
        mainQueue().post([guard] {
            if (guard)
                guard->checkFramerateValidity();
        });
        return;
    }
    // Without a valid rate there is nothing to check against, and the last verdict stays in force.
    if (m_selectedFpsIndex < 0 || m_selectedFpsIndex >= m_allFps.size())
        return;
    const float rate = m_allFps[m_selectedFpsIndex].frameRate();
    // Validation finds the frames the verdict weighs: those of the cells it marks.
    if (!rowsValidated)
        for (const ZNScriptImportDataRowPtr& row : filteredRowData())
            row->validateRowDataAndStoreValuesWithColumnTypes(m_detectedColumns, double(rate),
                                                              m_allFps[m_selectedFpsIndex].dropFrames());
    m_model->reload();
    weighFramerate();
}

// Works from what the last validation left in the rows and validates nothing itself, which is
// enough for rowDataDidEndEdit after it has checked its one row. checkFramerateValidity comes here
// once all filtered rows are validated.
void ZNCSVScriptImportWindowController::weighFramerate()
{
    if (m_selectedFpsIndex < 0 || m_selectedFpsIndex >= m_allFps.size())
        return;
    const FramerateVerdict verdict = framerateVerdict(filteredRowData(), m_allFps[m_selectedFpsIndex].frameRate());
    // confirmImport goes by these values: ok starts the import, forceable allows a question, and
    // otherwise the tool tip becomes the text of the refusal.
    m_canStartImport = verdict.ok;
    m_canForceImport = verdict.forceable;
    m_fpsToolTip = verdict.toolTip;
    updateOptionControls();
}

bool ZNCSVScriptImportWindowController::hasTimecodeOutColumnType() const
{
    return !columnIndexesOfType(K::TimecodeOut).empty();
}

ZNScriptImportDataRows ZNCSVScriptImportWindowController::processedRowData() const
{
    const ZNScriptImportDataRows rows = filteredRowData();
    if (!shouldAppendLinesIfNoOtherColumnTypeProvided)
        return rows;
    // Joining needs a column of some other type to tell rows apart. With script alone, every row
    // would count as a continuation and the whole table would run into its first row.
    const bool otherType = std::any_of(m_detectedColumns.begin(), m_detectedColumns.end(), [](const auto& column) {
        return column.kind() != K::Script && column.kind() != K::Include;
    });
    if (!otherType) {
        qCInfo(lcGenericImport) << "Only script column exist. Don't combine.";
        return rows;
    }
    return combineScriptOnlyLines(rows, true, false);
}

// A row with nothing but script text is joined to the row before it (append), kept as its own row
// (toComment without append), or dropped with a log entry (neither). With rows A, b, c, D, where b
// and c hold script only, append gives A+b+c and D, toComment alone gives all four, and neither
// gives A and D. The first row is kept whatever it holds, as nothing stands before it.
ZNScriptImportDataRows ZNCSVScriptImportWindowController::combineScriptOnlyLines(const ZNScriptImportDataRows& rows,
                                                                                 bool append, bool toComment) const
{
    ZNScriptImportDataRows kept;
    ZNScriptImportDataRowPtr last;
    for (const ZNScriptImportDataRowPtr& row : rows) {
        if (last && row->emptyExceptScriptColumns(m_detectedColumns)) {
            if (append) {
                last->appendScriptColumns(m_detectedColumns, row.get());
                continue;
            }
            if (!toComment) {
                qCInfo(lcGenericImport) << "Row" << row->rowIndex << "ignored";
                continue;
            }
        }
        kept.push_back(row);
        // Joined and dropped rows never get here, so a run of script-only rows is measured against
        // the same kept row.
        last = row;
    }
    return kept;
}

QStringList ZNCSVScriptImportWindowController::columnValuesOfType(ZNImportColumnType type,
                                                                  const ZNScriptImportDataRows& rows) const
{
    const std::vector<qsizetype> indexes = columnIndexesOfType(type);
    QStringList values;
    // Each row adds exactly one entry, even when it has no value, so the scene and line ID lists
    // built from the same rows match index by index.
    for (const ZNScriptImportDataRowPtr& row : rows)
        values.append(row->combinedRowDataValuesAtColumnIndex(indexes, QString()));
    return values;
}

bool ZNCSVScriptImportWindowController::isMergeEvaluationRequired() const
{
    // The column types decide, not the cells: an ID column full of blanks still leads to
    // importWithMerge, which finds out whether anything differs.
    return !columnIndexesOfType(K::SceneID).empty() || !columnIndexesOfType(K::LineID).empty();
}

void ZNCSVScriptImportWindowController::confirmImport()
{
    const bool mergeRequired = isMergeEvaluationRequired();
    // Cleared at each attempt, because an earlier one may have set it and then been cancelled at
    // the merge options; doStartImport would still apply those options.
    m_mergeImport = false;
    if (m_canStartImport) {
        mergeRequired ? importWithMerge() : doStartImport();
        return;
    }
    if (!m_canForceImport) {
        AlertService::instance().ask({tr("Cannot Import"), m_fpsToolTip, {}, AlertRequest::Style::Warning}, this,
                                     [](AlertResponse) {});
        return;
    }
    // The rows the question is about: those whose frames the chosen rate has no label for.
    QString message = tr("The input script has some invalid data. Do you really want to import it? The result may "
                         "not be identical to the input script.");
    if (m_selectedFpsIndex >= 0 && m_selectedFpsIndex < m_allFps.size()) {
        const ZNFramesPerSecondOption& rate = m_allFps[m_selectedFpsIndex];
        QList<quint64> beyond;
        // The same test as in framerateVerdict, but it gathers every row that fails instead of the
        // highest alone: at 25 fps, each one with a frame of 25 or more.
        for (const ZNScriptImportDataRowPtr& row : filteredRowData())
            if (!row->asFeetFrames && float(row->maxFrame) >= rate.frameRate())
                beyond << row->rowIndex;
        if (!beyond.isEmpty()) {
            QString rows = znRowsNamed(beyond);
            rows[0] = rows[0].toUpper();
            message += u' ' + (beyond.size() == 1 ? tr("%1 names a frame beyond %2, the last of a second at %3.")
                                                  : tr("%1 name a frame beyond %2, the last of a second at %3."))
                                  .arg(rows)
                                  .arg(znLabelsPerSecond(double(rate.frameRate())) - 1)
                                  .arg(rate.name());
        }
    }
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    AlertService::instance().ask(
        {tr("Validation failed"), message, {tr("Force import"), tr("Cancel")}, AlertRequest::Style::Warning}, this,
        [guard, mergeRequired](AlertResponse response) {
            // Button 0 is "Force import", the first of the two labels.
            if (!guard || response.button != 0)
                return;
            // The guard is tested again inside, as the sheet may go away during the delay.
            mainQueue().after(0.3, [guard, mergeRequired] {
                if (guard)
                    mergeRequired ? guard->importWithMerge() : guard->doStartImport();
            });
        });
}

void ZNCSVScriptImportWindowController::importWithMerge()
{
    if (!znDocument || !znDocument->project())
        return;
    if (!m_evaluator)
        m_evaluator = std::make_unique<ZNMergeProjectEvaluator>();
    ZNProject* project = znDocument->project();
    // The evaluator is kept between attempts, so the two lists filled by appending must be emptied
    // first; the merging lists are replaced whole.
    m_evaluator->existingSceneUUIDs.clear();
    for (ZNScene* scene : project->allSortedScenes())
        m_evaluator->existingSceneUUIDs.append(scene->uuid().value_or(QString()));
    m_evaluator->existingFilmedLineUUIDs.clear();
    for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
        m_evaluator->existingFilmedLineUUIDs.append(line->uuid().value_or(QString()));
    const ZNScriptImportDataRows rows = processedRowData();
    m_evaluator->mergingSceneUUIDs = columnValuesOfType(K::SceneID, rows);
    m_evaluator->mergingFilmedLineUUIDs = columnValuesOfType(K::LineID, rows);
    m_evaluator->evaluate();
    // With nothing to add or remove there is no question to ask. m_mergeImport is still false
    // here, so doStartImport sets none of the merge fields.
    if (!m_evaluator->numberOfScenesChanged() && !m_evaluator->numberOfLinesChanged()) {
        doStartImport();
        return;
    }
    m_mergeImport = true;
    if (!m_mergeOptions)
        m_mergeOptions = new ZNMergeImportOptionWindowController(this);
    // Four flags of the same type, which the compiler can't tell apart if swapped: new lines, new
    // scenes, missing lines, missing scenes.
    m_mergeOptions->setOffers(
        m_evaluator->numberOfAddingFilmedLineUUIDs() != 0, m_evaluator->numberOfAddingSceneUUIDs() != 0,
        m_evaluator->numberOfMissingFilmedLineUUIDs() != 0, m_evaluator->numberOfMissingSceneUUIDs() != 0);
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    // The dialog is reused. Without this, each opening would add one more connection and a single
    // confirmation would start several imports. It cuts every connection to this signal, not just
    // the one made below.
    QObject::disconnect(m_mergeOptions, &QDialog::finished, nullptr, nullptr);
    connect(m_mergeOptions, &QDialog::finished, this, [guard](int code) {
        // Only code 1, an accepted dialog, goes on, and the import waits for a later turn of the
        // main queue so that this handler can return first.
        if (code == 1)
            mainQueue().nextTurn([guard] {
                if (guard)
                    guard->doStartImport();
            });
    });
    m_mergeOptions->open();
}

void ZNCSVScriptImportWindowController::doStartImport()
{
    if (!znDocument)
        return;
    Document* document = znDocument;
    // The manager may be null, so each use is tested. This disable is matched by one enable in the
    // completion block, on success and on failure alike, provided the document still exists.
    UndoManager* undo = document->managedObjectContext()->undoManager();
    if (undo)
        undo->disableUndoRegistration();
    auto task = std::make_shared<ZNGenericImportTask>(document);
    task->asFeetAndFrames = m_asFeetAndFrames;
    task->dataRows = processedRowData();
    task->columns = m_detectedColumns;
    task->setWindowForSheet(this);
    task->shouldSplitSentences = shouldSplitSentences;
    task->avoidOverlap = canConfigureAvoidOverlap() && m_defaults.boolForKey(kAvoidOverlapKey);
    // The setting is a whole number of thousandths: 250 becomes 0.25.
    task->avoidOverlapMargin = double(m_defaults.integerForKey(kAvoidOverlapMarginKey)) * 0.001;
    task->shouldAdjustEndTimeToNextStart = canConfigureEndTimeAdjustment() && m_defaults.boolForKey(kEndTimeKey);
    task->shouldAdjustEndTimeToNextStartPerCharacter = m_defaults.boolForKey(kEndTimePerCharacterKey);
    if (m_mergeImport && m_evaluator && m_mergeOptions) {
        // When merging, scenes are added without a choice, while added lines and both kinds of
        // deletion follow the dialog. The lists of missing IDs are handed over whether or not
        // deletion was chosen.
        task->shouldAddMergingScenes = true;
        task->shouldDeleteMergingScenes = m_mergeOptions->shouldDeleteScenes();
        task->shouldAddMergingLines = m_mergeOptions->shouldAddLines();
        task->shouldDeleteMergingLines = m_mergeOptions->shouldDeleteLines();
        task->deletingSceneUUIDs =
            QStringList(m_evaluator->missingSceneUUIDs().begin(), m_evaluator->missingSceneUUIDs().end());
        task->deletingLineUUIDs =
            QStringList(m_evaluator->missingFilmedLineUUIDs().begin(), m_evaluator->missingFilmedLineUUIDs().end());
    }
    task->defaultLanguageCode = selectedLanguageCode().value_or(QString());
    if (m_selectedFpsIndex >= 0 && m_selectedFpsIndex < m_allFps.size())
        task->fpsOption = m_allFps[m_selectedFpsIndex];
    if (extractOnScreenNotes)
        task->onScreenNoteDetector = noteExtractorGroup;
    QPointer<ZNCSVScriptImportWindowController> guard(this);
    QPointer<Document> documentGuard(document);
    // Prevents a second start while this one runs. Only a failure enables the button again, as
    // success closes the sheet.
    m_importButton->setEnabled(false);
    // The rate, timing and language are read before the task starts, because the completion block
    // compares them with what the import leaves behind.
    const QString rateBefore = document->project() ? document->project()->framerateOption().name() : QString();
    const MasterTiming timingBefore = MasterTiming::of(document->project());
    const QString languageBefore = defaultLanguageName(document->managedObjectContext());
    // The block holds the task, which keeps it alive after this function returns and lets the
    // block read its counts and warnings.
    task->setCompletionBlock([guard, documentGuard, undo, task, rateBefore, timingBefore,
                              languageBefore](bool ok, const ZNError& error) {
        if (!documentGuard) {
            return;
        }
        Document* target = documentGuard;
        if (!ok) {
            // Needed on failure too, or later edits to the document would leave nothing to undo.
            if (undo)
                undo->enableUndoRegistration();
            if (guard)
                guard->m_importButton->setEnabled(true);
            target->sheets().showAlertMessageInformativeMessage(tr("Import Error"), error.message);
            return;
        }
        ObjectContext* context = target->managedObjectContext();
        ZNCharacter::reloadCharacterColorsInContext(context);
        if (ZNProject* project = target->project()) {
            project->updateLanguagesWithlanguageList(ZNLanguage::allProjectLanguagesInContext(context));
            project->updateLineNumbers();
        }
        if (target->hooks().requestLineNumbering)
            target->hooks().requestLineNumbering();
        // The sheet may be gone while its document lives on; the remaining steps don't need it.
        // The options are stored only on this successful path, so a failed import leaves the
        // remembered ones alone.
        if (guard) {
            guard->done(1);
            guard->writeOptionDefaults();
        }
        if (undo) {
            // Unrecorded, the import would leave undo and redo steps that no longer fit the
            // project; the snapshot taken before it is the way back.
            undo->endHistory(tr("Import Script Table"));
            // Comes after the history is ended and before recordAsUndoStep, which registers
            // nothing while registration is off.
            undo->enableUndoRegistration();
        }
        NotificationCenter& center = NotificationCenter::defaultCenter();
        for (const char* name :
             {kZNDefaultLanguageDidChangeNotification, kZNIndexOfDefaultLanguageMayChangeNotification,
              kZNCharacterOrderChnageNotification, kZNRefreshUserInterfaceNotification})
            center.post(QString::fromLatin1(name), target->notificationObject());
        // The import adds without asking: it says what it added.
        QString message = znImportAddedMessage(task->addedScenes(), task->addedLines());
        // Every line keeps its time; its timecode now counts at the table's rate.
        const QString rateAfter = target->project() ? target->project()->framerateOption().name() : QString();
        if (rateAfter != rateBefore) {
            message += u' ' + tr("The project's frame rate changed from %1 to %2.").arg(rateBefore, rateAfter);
            // The hint about undoing is added only if a step was really recorded; otherwise the
            // message just tells of the new rate.
            if (undo && timingBefore.recordAsUndoStep(target->project(), *undo))
                message +=
                    u' ' +
                    tr("Edit ▸ Undo %1 gives it %2 again.").arg(ZNProjectFrameRateChange::undoActionName(), rateBefore);
        }
        // The sheet's language becomes the project's default, which is said when it changes.
        if (const QString languageAfter = defaultLanguageName(context);
            !languageBefore.isEmpty() && languageAfter != languageBefore)
            message +=
                u' ' + tr("The project's default language changed from %1 to %2.").arg(languageBefore, languageAfter);
        for (const QString& warning : task->timingWarnings())
            message += u' ' + warning;
        target->sheets().showMessageInformativeMessage(tr("Import Finished"), message);
    });
    // Started last, since a task that finished at once would otherwise find no completion block.
    task->start();
}

// The overlap and end time settings are not written here: doStartImport reads them straight from
// m_defaults.
void ZNCSVScriptImportWindowController::writeOptionDefaults()
{
    m_defaults.setBool(kSplitSentencesKey, shouldSplitSentences);
    m_defaults.setBool(kExtractNotesKey, extractOnScreenNotes);
    m_defaults.setBool(kAppendLinesKey, shouldAppendLinesIfNoOtherColumnTypeProvided);
    m_defaults.setInteger(kEnclosureIndexKey, selectedOnScreenNoteEnclosureIndex);
}

void ZNCSVScriptImportWindowController::cancelImport()
{
    // The result 0 sets a cancelled sheet apart from the 1 given after a successful import.
    done(0);
}

} // namespace zn
