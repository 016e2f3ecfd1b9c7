// Pasting plain-text rows as new lines, or over the lines of a scene.

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

namespace zn {

using namespace scriptedit;

namespace {

// Turns pasted text into rows, and the rows into filmed lines with dialogue, note, character and
// duration. pasteFromString makes new lines in the current scene, while replaceFromString writes
// over the shown lines of a given scene and makes new ones once those run out. Both carry a
// RowPaste from row to row, with the time for the next line, the characters met so far and the
// open undo group. Both must end in finishRowPaste, which adds the characters to the cast and
// closes that group.
constexpr double kGapBetweenPastedLines = 0.75;

} // namespace

// What one paste of rows carries from row to row.
struct ZNScriptEditController::RowPaste {
    RowPaste(ObjectContext* context, ZNLanguage* target, double head);
    ZNLanguage* language = nullptr;
    std::vector<ZNLanguage*> languages;
    // Where the next new line is placed, in seconds. It moves on after each line made or
    // overwritten.
    double cursor = 0.0;
    std::vector<ZNCharacter*> characters; // to add to the current scene's cast
    // Held by pointer so that finishRowPaste can close the group before it posts its notification,
    // while the paste object still exists.
    std::unique_ptr<UndoGroup> group;
};

std::optional<QList<QStringList>> ZNScriptEditController::parsedRows(const QString& text)
{
    ZNPasteRows rows;
    ZNError error;
    // The user is told of the failure here, so callers just return an empty list on nullopt.
    if (!m_stringPasteHelper->canPasteString(text, &rows, &error)) {
        m_document.sheets().showAlertMessageInformativeMessage(tr("Cannot paste lines"), error.message);
        return std::nullopt;
    }
    return rows;
}

// A row of one column is text alone. With two or more, the first is the character's name, the
// second the text, and the rest are ignored. Returns null if the row gives no line.
ZNFilmedLine* ZNScriptEditController::lineFromRow(const QStringList& row, ZNScene* scene, RowPaste& paste)
{
    ObjectContext* c = context();
    QString text = row.value(0);
    ZNCharacter* character = nullptr;
    if (row.size() >= 2) {
        const QString name = row.at(0).trimmed();
        text = row.at(1);
        if (!name.isEmpty()) {
            character = ZNCharacter::findOrCreateCharacterWithName(name, c);
            appendDistinct(paste.characters, character);
            // A row with a name but no text still makes a line, since the placeholder keeps the
            // dialogue from being empty.
            if (text.isEmpty())
                text = QStringLiteral("*");
        }
    }
    if (!character) {
        ZNProject* p = project();
        // A row without a name takes the filtered character if there is exactly one. With none or
        // several the choice would be unclear, and the line gets no character.
        if (p && p->filteredCharacters() && p->filteredCharacters()->size() == 1) {
            character = p->filteredCharacters()->front();
            appendDistinct(paste.characters, character);
        }
    }
    const ZNStringPasteHelper::DialogueWithNote parts = m_stringPasteHelper->dialogueFrom(text);
    const QString note = parts.note.value_or(QString()).trimmed();
    // No line is made without dialogue, but a character found or created above has already been
    // noted for the cast.
    if (parts.dialogue.isEmpty())
        return nullptr;
    double start = paste.cursor;
    double blockDuration = 0.0;
    const bool aligned = shouldAutomaticAlignNewLineWithAudioBlock() &&
                         timeline().nextAudioBlockAfter(paste.cursor, &start, &blockDuration);
    ZNFilmedLine* line =
        ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, parts.dialogue);
    if (!line)
        return nullptr;
    // Comes before the lookup below, which needs the spoken lines of the paste's languages to be
    // in place.
    line->updateSpokenLinesWithLanguageList(paste.languages);
    if (ZNSpokenLine* spoken = line->spokenLineInLanguage(paste.language)) {
        spoken->setScriptText(parts.dialogue);
        if (!note.isEmpty())
            spoken->setOnScreenNote(note);
        spoken->updateWordListEndTimeChangeAllowed(false);
    }
    // A line aligned with an audio block takes the block's length, and the search for the next
    // block starts right at its end. Otherwise a gap is left: a line ending at 12.0 puts the next
    // one at 12.75.
    if (aligned) {
        line->setDurationTime(blockDuration);
        paste.cursor = line->end();
    } else {
        line->setDurationTime(line->recommendedDuration());
        paste.cursor = line->end() + kGapBetweenPastedLines;
    }
    return line;
}

void ZNScriptEditController::finishRowPaste(RowPaste& paste)
{
    if (!paste.characters.empty()) {
        if (ZNScene* scene = currentScene()) {
            // The cast list must show this scene first, because its row count is used below as the
            // position at which the new characters are added.
            if (m_castScene != scene)
                showCast(scene);
            addCharactersToScene(paste.characters, scene, m_sceneCharacters.rowCount());
        }
    }
    context()->processPendingChanges();
    // Closes the undo group. The cast changes and pending changes come before it so that they
    // belong to the same undo step as the lines.
    paste.group.reset();
    post(kZNCharacterOrderChnageNotification);
    if (ZNProject* p = project())
        p->reloadFilmedLines();
}

namespace {

std::vector<ZNLanguage*> projectLanguages(ObjectContext* context)
{
    std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(context);
    // The default language stands in when the project has none. If that is missing too, the list
    // stays empty.
    if (languages.empty())
        if (ZNLanguage* fallback = ZNLanguage::currentDefaultLanguageInContext(context))
            languages.push_back(fallback);
    return languages;
}

} // namespace

// Into the given language, or the default one; the lines get every project language.
ZNScriptEditController::RowPaste::RowPaste(ObjectContext* context, ZNLanguage* target, double head)
    : language(target ? target : ZNLanguage::currentDefaultLanguageInContext(context)),
      languages(projectLanguages(context)), cursor(head)
{
}

std::vector<ZNFilmedLine*> ZNScriptEditController::pasteFromString(const QString& text, ZNLanguage* language)
{
    const std::optional<ZNPasteRows> rows = parsedRows(text);
    ZNScene* scene = currentScene();
    if (!rows || !scene)
        return {};
    RowPaste paste(context(), language, timeline().currentTime());
    // Opened only after the text and the scene have been checked, so a refused paste leaves no
    // undo step.
    paste.group = std::make_unique<UndoGroup>(context());
    std::vector<ZNFilmedLine*> lines;
    for (const QStringList& row : *rows)
        if (ZNFilmedLine* line = lineFromRow(row, scene, paste))
            lines.push_back(line);
    finishRowPaste(paste);
    return lines;
}

std::vector<ZNFilmedLine*> ZNScriptEditController::replaceFromString(const QString& text, ZNLanguage* language,
                                                                     ZNScene* scene, int startRow)
{
    const std::optional<ZNPasteRows> rows = parsedRows(text);
    if (!rows || !scene)
        return {};
    RowPaste paste(context(), language, timeline().currentTime());
    std::vector<ZNFilmedLine*> shown;
    // Rows are matched to the lines that pass the character filter, so hidden lines are not
    // overwritten.
    for (ZNFilmedLine* line : scene->sortedFilmedLine())
        if (line->passesCharacterFilter())
            shown.push_back(line);
    paste.group = std::make_unique<UndoGroup>(context());
    std::vector<ZNFilmedLine*> lines;
    for (qsizetype i = 0; i < rows->size(); ++i) {
        const QStringList& row = rows->at(i);
        const qsizetype k = startRow + i;
        if (k >= qsizetype(shown.size())) {
            if (ZNFilmedLine* line = lineFromRow(row, scene, paste))
                lines.push_back(line);
            continue;
        }
        // The row's character column is not used for an existing line.
        ZNFilmedLine* line = shown[std::size_t(k)];
        const ZNStringPasteHelper::DialogueWithNote parts = m_stringPasteHelper->dialogueFrom(row.last().trimmed());
        const QString note = parts.note.value_or(QString()).trimmed();
        if (ZNSpokenLine* spoken = line->spokenLineInLanguage(paste.language)) {
            spoken->setScriptText(parts.dialogue);
            if (!note.isEmpty())
                spoken->setOnScreenNote(note);
            spoken->updateWordListEndTimeChangeAllowed(false);
        }
        // The duration is only ever raised: 1.2 s with a minimum of 1.5 becomes 1.5, while 3.0
        // stays 3.0.
        line->setDurationTime(std::max(line->durationTime(), line->minimumDuration()));
        // Rows left over after the last shown line are placed after the line overwritten last, not
        // at the timeline's current time.
        paste.cursor = line->end() + kGapBetweenPastedLines;
        lines.push_back(line);
    }
    finishRowPaste(paste);
    return lines;
}

} // namespace zn
