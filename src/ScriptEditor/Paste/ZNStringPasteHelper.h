#pragma once

#include "Platform/ZNError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zn {

class ZNNoteExtracting;

// Pasted rows: [dialogue] or [character, dialogue]; the lenient reading may give longer rows.
using ZNPasteRows = QList<QStringList>;

// Turns plain text pasted from word processors, spreadsheets and editors into script rows: a
// row per non-blank line, a TAB between the character and the dialogue. Sentence splitting and
// note extraction are options of one paste: set them just before and reset them just after, so
// a later plain paste runs without them. Main thread only.
class ZNStringPasteHelper {
public:
    static constexpr int kTooManyComponentsErrorCode = 80000;

    ZNStringPasteHelper();
    ~ZNStringPasteHelper();

    void prepareWithSentenceSplit(bool split, std::shared_ptr<const ZNNoteExtracting> noteExtractor);
    void reset();

    bool shouldSplitSentences() const { return m_shouldSplitSentences; }
    void setShouldSplitSentences(bool split) { m_shouldSplitSentences = split; }
    const std::shared_ptr<const ZNNoteExtracting>& noteExtractor() const { return m_noteExtractor; }
    void setNoteExtractor(std::shared_ptr<const ZNNoteExtracting> extractor);

    // The lenient reading of the clipboard's plain text, for previews: every non-blank line a row,
    // however many components, no sentence split.
    ZNPasteRows pastingLineDataFromPasteboard() const;
    static ZNPasteRows pastingLineDataFromString(const QString& text);

    // The strict reading: fails at the first row of three or more components. The rows are split
    // into sentences when the current paste asks for it.
    [[nodiscard]] bool canPasteString(const QString& text, ZNPasteRows* rows, ZNError* error) const;

    // The non-blank lines, untrimmed, cut at every newline character (CR LF leaves a blank
    // piece between, which goes like any blank line).
    static QStringList nonEmptyLines(const QString& text);
    static QStringList trimmedComponentsWithLine(QStringView line);

    ZNPasteRows splitSentencesIfRequiredFrom(const ZNPasteRows& rows) const;

    struct DialogueWithNote {
        QString dialogue;
        std::optional<QString> note;
    };
    // The script's mark for a line without text.
    static QString emptyDialogueMark() { return QStringLiteral("*"); }
    // The dialogue without its enclosed notes ("*" when nothing is left) and the notes.
    DialogueWithNote dialogueFrom(const QString& dialogue) const;

private:
    bool m_shouldSplitSentences = false;
    std::shared_ptr<const ZNNoteExtracting> m_noteExtractor;
};

} // namespace zn
