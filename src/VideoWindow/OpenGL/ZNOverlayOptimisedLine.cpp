/*
 * Holds the words of one line, finds those within a time span, and converts the line to and from a
 * keyed map. Both directly set and decoded words go through setWords, which keeps their back
 * pointers right. Searches rely on the words being in order of start time.
 */
#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"

#include <QStringList>

namespace zn {

// The back pointers are set after the move, once the words are in their final place. Replacing the
// words invalidates pointers handed out by textFrom.
void ZNOverlayOptimisedLine::setWords(std::vector<ZNOverlayOptimisedWord> words)
{
    m_words = std::move(words);
    for (ZNOverlayOptimisedWord& w : m_words)
        w.line = this;
}

// Adds to out without clearing it, so one list can gather several lines. Both ends count: for 2 to
// 5, a word ending at 2 and one starting at 5 are included.
void ZNOverlayOptimisedLine::appendTextFrom(double from, double to,
                                            std::vector<const ZNOverlayOptimisedWord*>& out) const
{
    for (const ZNOverlayOptimisedWord& w : m_words) {
        if (w.startTime > to)
            break;
        if (w.endTime >= from)
            out.push_back(&w);
    }
}

std::vector<const ZNOverlayOptimisedWord*> ZNOverlayOptimisedLine::textFrom(double from, double to) const
{
    std::vector<const ZNOverlayOptimisedWord*> out;
    appendTextFrom(from, to, out);
    return out;
}

QVariantMap ZNOverlayOptimisedLine::encode() const
{
    QVariantMap archive{{QStringLiteral("_startTime"), startTime},
                        {QStringLiteral("_endTime"), endTime},
                        {QStringLiteral("_altitude"), float(altitude)},
                        {QStringLiteral("_height"), float(height)}};
    // Null strings are left out, but empty non-null ones are stored, so the difference survives a
    // round trip.
    if (!lineText.isNull())
        archive.insert(QStringLiteral("_lineText"), lineText);
    if (!onScreenNote.isNull())
        archive.insert(QStringLiteral("_onScreenNote"), onScreenNote);
    if (bandColour.isValid())
        archive.insert(QStringLiteral("_bandColour"), bandColour);
    if (!m_words.empty()) {
        QVariantList words;
        for (const ZNOverlayOptimisedWord& w : m_words)
            words.append(w.encode());
        archive.insert(QStringLiteral("_words"), words);
    }
    if (!visibleText.string().isNull())
        archive.insert(QStringLiteral("_visibleText"), QVariant::fromValue(visibleText));
    return archive;
}

// Missing keys give zero times, null strings and an invalid colour; fields that are not archived
// keep their defaults.
std::shared_ptr<ZNOverlayOptimisedLine> ZNOverlayOptimisedLine::decode(const QVariantMap& archive)
{
    auto line = std::make_shared<ZNOverlayOptimisedLine>();
    line->startTime = archive.value(QStringLiteral("_startTime")).toDouble();
    line->endTime = archive.value(QStringLiteral("_endTime")).toDouble();
    line->lineText = archive.value(QStringLiteral("_lineText")).toString();
    line->onScreenNote = archive.value(QStringLiteral("_onScreenNote")).toString();
    line->bandColour = archive.value(QStringLiteral("_bandColour")).value<QColor>();
    const QVariant visible = archive.value(QStringLiteral("_visibleText"));
    // An absent or foreign value leaves visibleText at its default.
    if (visible.canConvert<ZNStyledText>())
        line->visibleText = visible.value<ZNStyledText>();
    line->altitude = double(archive.value(QStringLiteral("_altitude")).toFloat());
    line->height = double(archive.value(QStringLiteral("_height")).toFloat());
    std::vector<ZNOverlayOptimisedWord> words;
    for (const QVariant& w : archive.value(QStringLiteral("_words")).toList())
        words.push_back(ZNOverlayOptimisedWord::decode(w.toMap()));
    // Goes through setWords because decoded words must point at this new line.
    line->setWords(std::move(words));
    return line;
}

QString ZNOverlayOptimisedLine::description() const
{
    QStringList words;
    for (const ZNOverlayOptimisedWord& w : m_words)
        words << w.description();
    // The words are substituted last, so a percent marker inside their text is not taken for a
    // placeholder.
    return QStringLiteral("Line (%1~%2): %3")
        .arg(startTime, 0, 'f', 3)
        .arg(endTime, 0, 'f', 3)
        .arg(words.join(QStringLiteral(", ")));
}

} // namespace zn
