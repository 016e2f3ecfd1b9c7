/*
 * Cuts pasted text into lines and each line into trimmed cells at its TABs, then optionally splits
 * dialogue into sentences and takes notes out of it. The lenient and the strict reading share
 * forEachNonEmptyLine and trimmedComponentsWithLine; they differ in that canPasteString stops at a
 * line of three or more cells and applies the sentence split. Note extraction belongs to neither
 * reading: it happens when a dialogue is passed to dialogueFrom. Both options are read from the
 * members at the time of the call, so they must be set before it.
 */
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"

#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"
#include "ScriptEditor/Paste/PasteLog.h"
#include "ScriptEditor/Paste/ZNNoteExtracting.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zn {

namespace {

constexpr bool isNewline(char16_t c)
{
    // The range 0x000A to 0x000D covers LF, VT, FF and CR; the others are NEL and the Unicode line
    // and paragraph separators.
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Calls visit with every non-blank line of the text, untrimmed, in order.
template <class Visit> void forEachNonEmptyLine(QStringView text, Visit&& visit)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Runs one step past the last character so that a final line without a newline is visited too;
    // the i < size test keeps that step from reading beyond the text. "A\nB" is cut at i = 1 and i
    // = 3.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !isNewline(text[i].unicode()))
            continue;
        const QStringView line = text.sliced(start, i - start);
        if (!line.trimmed().isEmpty() && !visit(line))
            return;
        start = i + 1;
    }
}

} // namespace

ZNStringPasteHelper::ZNStringPasteHelper() = default;
ZNStringPasteHelper::~ZNStringPasteHelper() = default;

void ZNStringPasteHelper::prepareWithSentenceSplit(bool split, std::shared_ptr<const ZNNoteExtracting> noteExtractor)
{
    m_shouldSplitSentences = split;
    m_noteExtractor = std::move(noteExtractor);
}

void ZNStringPasteHelper::reset()
{
    m_shouldSplitSentences = false;
    m_noteExtractor.reset();
}

void ZNStringPasteHelper::setNoteExtractor(std::shared_ptr<const ZNNoteExtracting> extractor)
{
    m_noteExtractor = std::move(extractor);
}

ZNPasteRows ZNStringPasteHelper::pastingLineDataFromPasteboard() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? pastingLineDataFromString(clipboard->text()) : ZNPasteRows();
}

ZNPasteRows ZNStringPasteHelper::pastingLineDataFromString(const QString& text)
{
    ZNPasteRows rows;
    forEachNonEmptyLine(text, [&rows](QStringView line) {
        rows << trimmedComponentsWithLine(line);
        return true;
    });
    return rows;
}

bool ZNStringPasteHelper::canPasteString(const QString& text, ZNPasteRows* rows, ZNError* error) const
{
    ZNPasteRows accepted;
    std::optional<ZNError> refusal;
    qsizetype lineNumber = 0;
    forEachNonEmptyLine(text, [&](QStringView line) {
        ++lineNumber;
        QStringList components = trimmedComponentsWithLine(line);
        if (components.size() < 3) {
            accepted << std::move(components);
            return true;
        }
        qCWarning(lcScriptEditorPaste, "Too many components (%lld) in line %lld", qlonglong(components.size()),
                  qlonglong(lineNumber));
        // The pasted text is filled in last, so a "%1" inside it is not taken for a placeholder by
        // a later arg.
        refusal = ZNError(QString::fromLatin1(kZNErrorDomain2), kTooManyComponentsErrorCode,
                          QStringLiteral("Too many components (%1) in line %2. It should be up to 2 components "
                                         "(character and dialogue). The components are [ %3 ].")
                              .arg(components.size())
                              .arg(lineNumber)
                              .arg(components.join(QStringLiteral(", "))));
        return false;
    });
    if (refusal) {
        // Rows accepted before the refused line are not handed out either.
        if (rows)
            rows->clear();
        return fail(error, *refusal);
    }
    // Both outputs may be null; without rows the call only checks the text and the sentence split
    // does not run.
    if (rows)
        *rows = splitSentencesIfRequiredFrom(accepted);
    if (error)
        *error = ZNError();
    return true;
}

QStringList ZNStringPasteHelper::nonEmptyLines(const QString& text)
{
    QStringList lines;
    forEachNonEmptyLine(text, [&lines](QStringView line) {
        lines << line.toString();
        return true;
    });
    return lines;
}

QStringList ZNStringPasteHelper::trimmedComponentsWithLine(QStringView line)
{
    QStringList components;
    qsizetype start = 0;
    // A line with n TABs gives n + 1 cells, empty ones included: "\tHi" gives an empty character
    // and "Hi", and "Hi\t" gives "Hi" and an empty dialogue.
    for (qsizetype tab = line.indexOf(u'\t'); tab >= 0; tab = line.indexOf(u'\t', start)) {
        components << line.sliced(start, tab - start).trimmed().toString();
        start = tab + 1;
    }
    components << line.sliced(start).trimmed().toString();
    return components;
}

ZNPasteRows ZNStringPasteHelper::splitSentencesIfRequiredFrom(const ZNPasteRows& rows) const
{
    if (!m_shouldSplitSentences)
        return rows;
    ZNPasteRows split;
    for (const QStringList& row : rows) {
        if (row.isEmpty())
            continue;
        const bool hasCharacter = row.size() >= 2;
        const QString& dialogue = hasCharacter ? row[1] : row[0];
        const std::optional<QStringList> sentences = ZNSentenceSplitter::sentencesFrom(dialogue);
        // A row for which the splitter returns no value is left out of the result.
        if (!sentences)
            continue;
        // Each sentence becomes its own row and repeats the character; cells after the second are
        // not carried over.
        for (const QString& sentence : *sentences)
            split << (hasCharacter ? QStringList{row[0], sentence} : QStringList{sentence});
    }
    return split;
}

ZNStringPasteHelper::DialogueWithNote ZNStringPasteHelper::dialogueFrom(const QString& dialogue) const
{
    // Without an extractor the dialogue comes back as it is, untrimmed and possibly empty; the
    // mark replaces an empty text only after an extraction.
    if (!m_noteExtractor)
        return {dialogue, std::nullopt};
    ZNNoteExtracting::Result extracted = m_noteExtractor->extractNotes(dialogue);
    QString remaining = extracted.text.trimmed();
    if (remaining.isEmpty())
        remaining = emptyDialogueMark();
    return {std::move(remaining), std::move(extracted.note)};
}

} // namespace zn
