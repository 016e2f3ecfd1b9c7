#pragma once

#include "ScriptEditor/Paste/ZNStringPasteHelper.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zn {

class ZNFilmedLine;
class ZNLanguage;
class ZNNoteExtracting;
class ZNProject;
class ZNScene;

// One cell of the paste preview: what the paste writes is marked as pasting.
struct ZNAdvancedPastePreviewItem {
    QString string;
    bool pastingItem = false;
};

// One preview row: the character, a cell per project language, the note.
struct ZNAdvancedPastePreviewRow {
    std::vector<ZNAdvancedPastePreviewItem> items;
    double lineStartTime = 0;
    double minimumDuration = 0;
};

// How the pasted text would land in a scene, computed without touching the project.
struct ZNAdvancedPastePreview {
    std::vector<ZNFilmedLine*> visibleLines; // the scene's lines the character filter lets through, in order
    std::vector<ZNLanguage*> languages;
    int selectedLanguageIndex = 0;
    double pastingTime = 0;
    QString defaultCharacterName;
    ZNPasteRows data; // already split into sentences when asked for
    bool replacingMode = false;
    const ZNNoteExtracting* notes = nullptr; // none: notes stay in the dialogue
    // Start and duration of a new line near a time, when new lines align with audio blocks.
    std::function<std::optional<std::pair<double, double>>(double)> suggestedStartTimeAndDuration;

    std::vector<ZNAdvancedPastePreviewRow> buildTableData() const;

    static std::vector<ZNFilmedLine*> visibleLinesOf(const ZNScene* scene);
    // How many visible lines end before the time: the first line replace mode replaces.
    static quint64 pastingRowFor(const std::vector<ZNFilmedLine*>& lines, double pastingTime);
    // "No Name", or the one character the character filter shows.
    static QString defaultCharacterNameFor(const ZNProject* project);
    // Every sentence of the dialogue its own row; a row without a sentence gives none.
    static ZNPasteRows sentenceSplittedLineData(const ZNPasteRows& rows);

private:
    ZNAdvancedPastePreviewRow rowWithLineData(const QStringList& row) const;
    void replaceRow(ZNAdvancedPastePreviewRow& existing, const QStringList& row) const;
    void setDialogue(ZNAdvancedPastePreviewRow& target, const QString& dialogue) const;
    double recommendedDuration(const ZNAdvancedPastePreviewRow& row) const;
};

} // namespace zn
