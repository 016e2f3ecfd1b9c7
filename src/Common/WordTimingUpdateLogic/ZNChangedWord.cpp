/*
 * Tells whether a working record lasts long enough and formats the record as one line for
 * diagnostics, with a sign for removed and added words.
 */
#include "Common/WordTimingUpdateLogic/ZNChangedWord.h"

#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"

namespace zn {

bool ZNChangedWord::hasValidDuration() const
{
    return endTime >= startTime + kZNMinimumWordDuration;
}

QString ZNChangedWord::description() const
{
    const auto percent = [](double fraction) { return QString::number(fraction * 100.0, 'f', 6); };
    const auto seconds = [](double t) { return QString::number(t, 'f', 6); };
    if (removedWord) {
        // The percentages come from the word object itself, so it must still exist; the seconds
        // come from the record.
        const double s = removedWord->normalStartValue();
        const double e = s + removedWord->normalDurationValue();
        return QStringLiteral("- '%1' (%2~%3) (%4%~%5%)")
            .arg(word, seconds(startTime), seconds(endTime), percent(s), percent(e));
    }
    if (addedWord && !hasValidDuration())
        return QStringLiteral("+ '%1' (Invalid duration)").arg(word);
    // One arg call fills all the places, so a word containing "%2" is not substituted again.
    return QStringLiteral("%1 '%2' (%3~%4) (%5%~%6%)")
        .arg(addedWord ? QStringLiteral("+") : QString(), word, seconds(startTime), seconds(endTime),
             percent(normalisedStart), percent(normalisedStart + normalisedDuration));
}

} // namespace zn
