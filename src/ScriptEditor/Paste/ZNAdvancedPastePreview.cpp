/*
 * Works out the rows that show how pasted text would land among a scene's visible lines. The
 * caller fills in the fields, partly with the static helpers, and then calls buildTableData. That
 * turns the visible lines into rows, adds pasted rows or overwrites dialogue depending on the
 * mode, and sorts the result by start time. The cells of a row are the character, one per
 * language, then the note, so a language's cell is its index plus one.
 */
#include "ScriptEditor/Paste/ZNAdvancedPastePreview.h"

#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"
#include "ScriptEditor/Paste/ZNNoteExtracting.h"

#include <algorithm>

namespace zn {

namespace {

constexpr double kGapAfterPastedLine = 0.75;
constexpr double kEmptyLineDuration = 0.1;

} // namespace

std::vector<ZNFilmedLine*> ZNAdvancedPastePreview::visibleLinesOf(const ZNScene* scene)
{
    std::vector<ZNFilmedLine*> lines;
    if (!scene)
        return lines;
    for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
        if (line->passesCharacterFilter())
            lines.push_back(line);
    }
    return lines;
}

quint64 ZNAdvancedPastePreview::pastingRowFor(const std::vector<ZNFilmedLine*>& lines, double pastingTime)
{
    quint64 row = 0;
    for (const ZNFilmedLine* line : lines) {
        // The count stops at the first line that does not end earlier, so the lines must come in
        // time order. With ends at 2, 5 and 9, a time of 5 gives 1: the line ending exactly then
        // is not passed.
        if (!(pastingTime > line->end()))
            break;
        ++row;
    }
    return row;
}

QString ZNAdvancedPastePreview::defaultCharacterNameFor(const ZNProject* project)
{
    if (project && project->isCharacterFilteringActive() && project->filteredCharacters() &&
        project->filteredCharacters()->size() == 1 && project->filteredCharacters()->front())
        return project->filteredCharacters()->front()->name().value_or(QString());
    return QStringLiteral("No Name");
}

ZNPasteRows ZNAdvancedPastePreview::sentenceSplittedLineData(const ZNPasteRows& rows)
{
    ZNPasteRows split;
    for (const QStringList& row : rows) {
        if (row.isEmpty())
            continue;
        // Two fields are a character and a dialogue; otherwise the first field is the dialogue.
        // The character is repeated on each sentence, so a row that splits in two gives two rows
        // with the same name.
        const bool hasCharacter = row.size() == 2;
        const std::optional<QStringList> sentences = ZNSentenceSplitter::sentencesFrom(hasCharacter ? row[1] : row[0]);
        if (!sentences)
            continue;
        for (const QString& sentence : *sentences)
            split << (hasCharacter ? QStringList{row[0], sentence} : QStringList{sentence});
    }
    return split;
}

std::vector<ZNAdvancedPastePreviewRow> ZNAdvancedPastePreview::buildTableData() const
{
    std::vector<ZNAdvancedPastePreviewRow> rows;
    for (const ZNFilmedLine* line : visibleLines) {
        ZNAdvancedPastePreviewRow row;
        row.lineStartTime = line->currentSpokenLineStart().value_or(line->start().value_or(0.0));
        row.minimumDuration = line->minimumDuration();
        const ZNCharacter* character = line->character();
        row.items.push_back({character ? character->name().value_or(QString()) : QString(), false});
        for (const ZNLanguage* language : languages) {
            const ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
            row.items.push_back({spoken ? spoken->scriptText() : QString(), false});
        }
        // The note cell closes the row even though it starts empty: setDialogue writes the
        // extracted note to the last cell.
        row.items.push_back({QString(), false});
        rows.push_back(std::move(row));
    }

    if (!replacingMode) {
        double t = pastingTime;
        for (const QStringList& fields : this->data) {
            ZNAdvancedPastePreviewRow row = rowWithLineData(fields);
            if (suggestedStartTimeAndDuration) {
                // Without a suggestion the row starts at t. The next row is asked for at the end
                // of this one, with no extra gap.
                const auto suggested =
                    suggestedStartTimeAndDuration(t).value_or(std::pair{t, recommendedDuration(row)});
                row.lineStartTime = suggested.first;
                t = suggested.first + suggested.second;
            } else {
                // Pasting at 10 with a first recommended duration of 2 puts the second row at 10 +
                // 2 + 0.75 = 12.75.
                row.lineStartTime = t;
                t += recommendedDuration(row) + kGapAfterPastedLine;
            }
            rows.push_back(std::move(row));
        }
    } else {
        const std::size_t existing = rows.size();
        double t = rows.empty() ? 0.0 : rows.front().lineStartTime;
        // The index fits rows as well, since these were made one for each visible line in the same
        // order and are not sorted yet.
        std::size_t target = pastingRowFor(visibleLines, pastingTime);
        for (const QStringList& fields : this->data) {
            if (target < existing) {
                ZNAdvancedPastePreviewRow& row = rows[target++];
                replaceRow(row, fields);
                // Keeps t behind the line just replaced, for pasted rows left over when the lines
                // run out. A last line at 8 with a minimum duration of 1.5 puts the first of them
                // at 10.25.
                t = row.lineStartTime + row.minimumDuration + kGapAfterPastedLine;
                continue;
            }
            ZNAdvancedPastePreviewRow row = rowWithLineData(fields);
            row.lineStartTime = t;
            t += recommendedDuration(row) + kGapAfterPastedLine;
            rows.push_back(std::move(row));
        }
    }
    // Pasted rows were appended at the end and have to move to their place in time. The stable
    // sort keeps existing lines ahead of new ones with the same start, and pasted rows in pasted
    // order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ZNAdvancedPastePreviewRow& a, const ZNAdvancedPastePreviewRow& b) {
                         return a.lineStartTime < b.lineStartTime;
                     });
    return rows;
}

ZNAdvancedPastePreviewRow ZNAdvancedPastePreview::rowWithLineData(const QStringList& fields) const
{
    ZNAdvancedPastePreviewRow row;
    row.items.push_back({defaultCharacterName.trimmed(), true});
    // Languages that the paste does not fill show a dash; setDialogue then overwrites the selected
    // one.
    for (std::size_t i = 0; i < languages.size(); ++i)
        row.items.push_back({QStringLiteral("-"), true});
    row.items.push_back({QString(), true});
    if (fields.isEmpty())
        return row;
    if (fields.size() == 2)
        row.items[0].string = fields[0].trimmed();
    setDialogue(row, fields.size() == 2 ? fields[1] : fields[0]);
    return row;
}

void ZNAdvancedPastePreview::replaceRow(ZNAdvancedPastePreviewRow& existing, const QStringList& fields) const
{
    if (fields.isEmpty())
        return;
    // Of a character and dialogue pair only the dialogue is taken, so the line keeps its
    // character.
    setDialogue(existing, fields.last());
}

void ZNAdvancedPastePreview::setDialogue(ZNAdvancedPastePreviewRow& row, const QString& dialogue) const
{
    const std::size_t cell = std::size_t(selectedLanguageIndex) + 1;
    // The last cell belongs to the note and must not take dialogue. With two languages a row has
    // four cells: index 1 gives cell 2, while index 2 would give cell 3 and is refused.
    if (cell + 1 >= row.items.size())
        return;
    row.items[cell].pastingItem = true;
    if (!notes) {
        row.items[cell].string = dialogue;
        return;
    }
    const ZNNoteExtracting::Result extracted = notes->extractNotes(dialogue);
    const QString text = extracted.text.trimmed();
    // A dialogue that held nothing but notes becomes the empty mark, which recommendedDuration
    // recognises and gives the short fixed duration.
    row.items[cell].string = text.isEmpty() ? ZNStringPasteHelper::emptyDialogueMark() : extracted.text;
    ZNAdvancedPastePreviewItem& note = row.items.back();
    // Replaces whatever the cell held, so a dialogue without a note leaves it empty.
    note.string = extracted.note.value_or(QString());
    note.pastingItem = true;
}

double ZNAdvancedPastePreview::recommendedDuration(const ZNAdvancedPastePreviewRow& row) const
{
    const std::size_t cell = std::size_t(selectedLanguageIndex) + 1;
    const QString dialogue = cell < row.items.size() ? row.items[cell].string : QString();
    if (dialogue == ZNStringPasteHelper::emptyDialogueMark())
        return kEmptyLineDuration;
    const ZNLanguage* language = selectedLanguageIndex >= 0 && std::size_t(selectedLanguageIndex) < languages.size()
                                     ? languages[std::size_t(selectedLanguageIndex)]
                                     : nullptr;
    return ZNWordSeparatorFactory::recommendedTimeOfString(dialogue,
                                                           language ? language->code().value_or(QString()) : QString());
}

} // namespace zn
