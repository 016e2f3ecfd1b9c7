/*
 * Flattens a spoken line and the objects it refers to into plain values. Missing relations and
 * unset names or codes become empty strings instead of errors, so code that uses the copy has to
 * deal with those.
 */
#include "LanguageServices/TextToSpeech/ZNTTSLine.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"

namespace zn {

ZNTTSLine ZNTTSLine::of(ZNSpokenLine& line)
{
    // Has to come before the visible texts are read below.
    line.invalidateVisibleText();
    ZNTTSLine copy;
    copy.spokenLine = line.objectId();
    copy.uuid = line.uuid().value_or(QString());
    if (ZNFilmedLine* filmed = line.filmedLine()) {
        copy.filmedLineUUID = filmed->uuid().value_or(QString());
        if (ZNCharacter* character = filmed->character())
            copy.characterName = character->name().value_or(QString());
    }
    if (ZNLanguage* language = line.language()) {
        copy.languageCode = language->code().value_or(QString());
        // Only an unset delimiter falls back to a blank; one stored as empty is kept and joins
        // words directly.
        copy.delimiter = language->delimiter().value_or(QStringLiteral(" "));
    }
    copy.scriptText = line.scriptText();
    copy.visibleText = line.nonMarkdownVisibleText();
    copy.start = line.startTime();
    copy.duration = line.durationTime();
    for (ZNWord* word : line.sortedWordList())
        // A styled word's visible text carries the blank after it; the delimiter stands there.
        copy.words.push_back({word->nonMarkdownVisibleText().trimmed(), word->startTime(), word->end()});
    return copy;
}

std::vector<ZNTTSLine> ZNTTSLine::of(const std::vector<ZNSpokenLine*>& lines)
{
    std::vector<ZNTTSLine> copies;
    copies.reserve(lines.size());
    // Null entries are skipped, so the result can be shorter than the input; match copies by id,
    // not by index.
    for (ZNSpokenLine* line : lines)
        if (line)
            copies.push_back(of(*line));
    return copies;
}

} // namespace zn
