/*
 * Turns the rows marked for import into nodes that hold a row's texts by language along with its
 * cue number, character and on-screen notes. A run first clears the nodes of the run before and
 * reads the project's timecode option, then splits the rows into sentences if asked, and goes
 * through them in order. A cancelled run returns false, and the nodes made up to then stay in the
 * list.
 */
#include "GenericImport/ZNAutoDetectionGenericImportTask.h"

#include "Models/ZNProject.h"

#include <QCoreApplication>

namespace zn {

namespace {
using K = ZNImportColumnType;
}

ZNAutoDetectionGenericImportTask::ZNAutoDetectionGenericImportTask(ZNTaskDocument* document) : ZNBaseTask(document)
{
}

void ZNAutoDetectionGenericImportTask::start()
{
    ZNTaskDocument* document = znDocument();
    if (document && shouldShowProgress())
        document->showProgressSheetForWindow(
            sheetWindow(), QCoreApplication::translate("ZNAutoDetectionGenericImportTask", "Importing..."));
    setSuccess(runTaskMain());
    finish();
}

void ZNAutoDetectionGenericImportTask::setupImportEnvironments()
{
    m_scriptNodes.clear();
    m_timecodeOption.reset();
    if (ZNTaskDocument* document = znDocument()) {
        // Without a project the option stays empty, and the sentence splitter is given it that
        // way.
        if (ZNProject* project = ZNProject::projectInManagedObjectContext(document->managedObjectContext()))
            m_timecodeOption = project->timeCodeOption();
    }
    m_importingLanguageCodes = giveScriptColumnsLanguage(defaultLanguageCode);
}

QStringList ZNAutoDetectionGenericImportTask::containingLanguageCodes() const
{
    QStringList codes;
    if (m_importingLanguageCodes.contains(defaultLanguageCode))
        codes << defaultLanguageCode;
    for (const auto& code : m_importingLanguageCodes) {
        // The default code may already stand at the front, so it is not added a second time.
        if (!codes.contains(code))
            codes << code;
    }
    return codes;
}

void ZNAutoDetectionGenericImportTask::importRow(const ZNScriptImportDataRow& row)
{
    const QString rowNote = combinedRowValues(row, K::OnScreenNote);
    const QString cue = combinedRowValues(row, K::CueNumber);
    const QString character = combinedRowValues(row, K::Character);
    std::vector<std::pair<QString, QString>> texts;
    for (const auto& code : m_importingLanguageCodes) {
        const QString text = combinedRowValues(row, K::Script, code);
        if (!text.isEmpty())
            texts.emplace_back(code, text);
    }
    // A row without text in any language makes no node, even when it has a cue number, a character
    // or a note.
    if (texts.empty())
        return;
    ZNAutoDetectionImportScriptNode node;
    if (!cue.isEmpty())
        node.cueNumber = cue;
    for (const auto& [code, text] : texts) {
        if (onScreenNoteDetector && onScreenNoteDetector->matchesExistInString(text)) {
            // A new dictionary for each language keeps the notes found in one text out of the
            // others. The row's own note comes first, then those found: "A" in the cell and "B" in
            // the text give "A B".
            ZNNotesDict notes;
            node.addScript(onScreenNoteDetector->processedStringFrom(text, &notes), code);
            QStringList parts;
            if (!rowNote.isEmpty())
                parts << rowNote;
            for (const auto& [key, note] : notes)
                parts << note;
            node.addOnScreenNote(parts.join(u' '), code);
        } else {
            node.addScript(text, code);
            if (!rowNote.isEmpty())
                node.addOnScreenNote(rowNote, code);
        }
    }
    if (!character.isEmpty())
        node.characterName = character;
    m_scriptNodes.push_back(std::move(node));
}

bool ZNAutoDetectionGenericImportTask::taskMain()
{
    setupImportEnvironments();
    updateMessage(QCoreApplication::translate("ZNAutoDetectionGenericImportTask", "Importing Text File..."));
    updateProgress(0);
    // The splitter's result replaces this local list only, so dataRows keeps the rows as they were
    // handed in.
    ZNScriptImportDataRows rows = dataRows;
    if (shouldSplitSentences) {
        ZNImportDataSentenceSplitter splitter;
        splitter.columns = columns;
        splitter.timecodeOption = m_timecodeOption;
        splitter.splitter = sentenceSplitter;
        rows = splitter.sentenceSplittedImportDataRowsFrom(dataRows);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (cancelled())
            return false;
        if (rows[i]->shouldImport)
            importRow(*rows[i]);
        // Reports at rows 0, 25, 50 and so on; with 100 rows the second report says 0.26.
        if (i % 25 == 0)
            updateProgress(double(i + 1) / double(rows.size()));
    }
    updateProgress(1.0);
    return !cancelled();
}

} // namespace zn
