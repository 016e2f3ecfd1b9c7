/*
 * Fills the worker's live line record from a filmed line's plain record: the fields are copied and
 * each word gets its styled text, with the delimiter joined on. The answer of configWithFilmedLine
 * tells the caller whether word items may need another look-up; unchanged words keep theirs. Both
 * ways of remaking the words drop the cached line snapshot and flag the items for checking.
 */
#include "VideoWindow/OpenGL/ZNOverlayTextLine.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"

#include <QStringList>

namespace zn {

QString ZNOverlayWord::description() const
{
    return QStringLiteral("%1 (%2s ~ %3s)")
        .arg(attributedString.string())
        .arg(startTime, 0, 'f', 3)
        .arg(endTime, 0, 'f', 3);
}

bool ZNOverlayTextLine::configWithFilmedLine(const ZNFilmedLineRecord& line, const ZNBandTextAttributes& attributes)
{
    objectID = line.objectID;
    scriptText = line.scriptText;
    startTime = line.startTime;
    onScreenNote = line.onScreenNote;
    endTime = line.endTime;
    uuid = line.uuid;
    sceneUUID = line.sceneUUID;
    done = line.done;

    // Without a font the size falls back to 32 and the family to an empty name. Bold is taken up
    // only with an empty family, so a named font is not made bold here.
    const double size = attributes.font ? attributes.font->pointSize : 32.0;
    const QString family = attributes.font ? attributes.font->family : QString();
    const bool bold = attributes.font && attributes.font->bold && family.isEmpty();
    const QColor colour = attributes.foregroundColour.isValid() ? attributes.foregroundColour : QColor(Qt::white);
    std::optional<ZNStyledText> delimiter;
    if (line.useDelimiter && !line.delimiter.isEmpty()) {
        ZNTextAttributes system;
        system.font = ZNTextFont{QString(), size, false, false};
        system.foregroundColour = colour;
        delimiter = ZNStyledText(line.delimiter, system);
    }

    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    std::vector<ZNOverlayWord> words;
    const std::size_t count = line.wordCount();
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ZNBandWordView w = line.word(i);
        ZNOverlayWord word;
        word.startTime = w.startTime;
        word.endTime = w.endTime;
        word.attributedString = helper.styledTextWithFontName(w.visibleText, family, size, colour);
        if (bold) // the bold system font of a band without a usable font name
            word.attributedString.changeAttributes(0, word.attributedString.length(), [](ZNTextAttributes& a) {
                if (a.font)
                    a.font->bold = true;
            });
        // Three words give two delimiters: the last word gets none. Joining after the bold change
        // keeps the delimiter in the regular system font.
        if (delimiter && i + 1 < count)
            word.attributedString.append(*delimiter);
        word.line = this;
        words.push_back(std::move(word));
    }
    bool textsChanged = words.size() != m_words.size();
    // Different counts skip this loop, so indexing m_words stays in range.
    for (std::size_t i = 0; !textsChanged && i < words.size(); ++i)
        textsChanged = !(words[i].attributedString == m_words[i].attributedString);
    if (!textsChanged) {
        // The new words replace the old ones below, so their items must be carried over: with
        // unchanged texts the item pass may be skipped altogether and would not supply them.
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i].textItemForDrawing = m_words[i].textItemForDrawing;
    }
    m_words = std::move(words);
    wordItemsUnchecked = true;
    forgetSnapshot();
    return textsChanged;
}

void ZNOverlayTextLine::updateAttributes(const ZNBandTextAttributes& attributes)
{
    ZNTextAttributes exact;
    exact.font = attributes.font;
    exact.foregroundColour = attributes.foregroundColour;
    for (ZNOverlayWord& word : m_words) {
        word.attributedString = ZNStyledText(word.attributedString.string(), exact);
        word.textItemForDrawing.reset();
    }
    wordItemsUnchecked = true;
    forgetSnapshot();
}

QString ZNOverlayTextLine::description() const
{
    QStringList words;
    for (const ZNOverlayWord& w : m_words)
        words << w.description();
    return QStringLiteral("%1s ~ %2s: %3 -> %4")
        .arg(startTime, 0, 'f', 3)
        .arg(endTime, 0, 'f', 3)
        .arg(scriptText, words.join(QStringLiteral(", ")));
}

} // namespace zn
