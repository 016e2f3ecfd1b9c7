/*
 * Turns a word's stored fractions into seconds and back, and reads its text out of its line. Times
 * are worked out from the line's present start and duration at every read, so none are cached
 * here. The setters go through divisibleLineDuration, which decides between dividing and a
 * fallback. The text helpers look up the word's neighbours in the line's sorted word list. Changes
 * also reach the line: a new normalDuration makes it forget its minimum, and a stale style makes
 * it prepare its words again.
 */
#include "Models/ZNWord.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNSpokenLine.h"

#include <algorithm>

namespace zn {

namespace {

// Logged both for a word without a line and for a line whose duration is not positive.
const QString kFractionWarning = QStringLiteral("Duration is less or equal to 0");

} // namespace

ZNSpokenLine* ZNWord::spokenLine() const
{
    return get(SpokenLine);
}

void ZNWord::setSpokenLine(ZNSpokenLine* line)
{
    set(SpokenLine, line);
}

// --------------------------------------------------------------- timing

ZNTextRange ZNWord::range() const
{
    // A missing location or length reads as 0, so a word without either gives an empty range at
    // the start of the text.
    return ZNTextRange{qsizetype(location().value_or(0)), qsizetype(length().value_or(0))};
}

void ZNWord::setRange(ZNTextRange range)
{
    setLocation(qint64(range.location));
    setLength(qint64(range.length));
}

double ZNWord::startTime() const
{
    const ZNSpokenLine* line = spokenLine();
    if (!line)
        return 0.0;
    // In a line that starts at 10 s and lasts 4 s, a fraction of 0.25 gives 10 + 0.25 * 4 = 11 s.
    return line->startTime() + normalStartValue() * line->durationTime();
}

// The line's duration, to turn seconds into fractions; nothing (logged) for a line without a
// positive one, which cannot hold fractions.
std::optional<double> ZNWord::divisibleLineDuration() const
{
    const ZNSpokenLine* line = spokenLine();
    const double duration = line ? line->durationTime() : 0.0;
    if (duration > 0.0)
        return duration;
    qCWarning(lcModels).noquote() << kFractionWarning;
    return std::nullopt;
}

void ZNWord::setStartTime(double start)
{
    // A value here also means there is a line, which is why spokenLine() is used below without a
    // null check. The duration fraction is not touched, so the word's end moves along with its
    // start.
    const std::optional<double> lineDuration = divisibleLineDuration();
    setNormalStart(lineDuration ? (start - spokenLine()->startTime()) / *lineDuration : 0.0);
}

double ZNWord::durationTime() const
{
    const ZNSpokenLine* line = spokenLine();
    return line ? normalDurationValue() * line->durationTime() : 0.0;
}

void ZNWord::setDurationTime(double duration)
{
    // The fallback reads the stored start fraction, so a caller that sets both sets the start
    // first. A start fraction of 0.25 then gives a duration fraction of 0.75.
    const std::optional<double> lineDuration = divisibleLineDuration();
    // Without one the word runs to the line's end.
    setNormalDuration(lineDuration ? duration / *lineDuration : 1.0 - normalStartValue());
}

double ZNWord::startOffset() const
{
    const ZNSpokenLine* line = spokenLine();
    return line ? normalStartValue() * line->durationTime() : 0.0;
}

void ZNWord::setStartOffset(double offset)
{
    // Unlike setStartTime, this takes seconds counted from the line's start: an offset of 1 in a 4
    // s line is stored as 0.25.
    const std::optional<double> lineDuration = divisibleLineDuration();
    setNormalStart(lineDuration ? offset / *lineDuration : 0.0);
}

void ZNWord::didChangeValue(const QString& key)
{
    // The line's minimum follows its shortest word.
    if (key == NormalDuration.name())
        if (ZNSpokenLine* line = spokenLine())
            line->forgetMinimumDuration();
    ManagedObject::didChangeValue(key);
}

// --------------------------------------------------------------- selection

void ZNWord::setFlag(bool& flag, bool value, const QString& key)
{
    // Setting the value a flag already has sends no change notice.
    if (value == flag)
        return;
    // The flags are plain members, not attributes written through set(), so the pair of change
    // calls around the write has to be made by hand.
    willChangeValue(key);
    flag = value;
    didChangeValue(key);
}

void ZNWord::setSelected(bool selected)
{
    setFlag(m_selected, selected, QStringLiteral("selected"));
}

void ZNWord::setHeadSelected(bool selected)
{
    setFlag(m_headSelected, selected, QStringLiteral("headSelected"));
}

void ZNWord::setTailSelected(bool selected)
{
    setFlag(m_tailSelected, selected, QStringLiteral("tailSelected"));
}

void ZNWord::setBodySelected(bool selected)
{
    // The body has no flag of its own; it counts as selected while both edge flags are off. So
    // false has nothing to clear, and true sends notices just for the edges that were on.
    if (!selected)
        return;
    setHeadSelected(false);
    setTailSelected(false);
}

double ZNWord::editingTime() const
{
    // With both edges selected the start wins.
    if (m_tailSelected && !m_headSelected)
        return end();
    return startTime();
}

bool ZNWord::isEditingDuration() const
{
    if (!m_tailSelected)
        return false;
    const ZNSpokenLine* line = spokenLine();
    if (!line)
        return false;
    // Holds for the last word of the line alone; the tail of an earlier word does not count. The
    // head flag plays no part.
    const auto words = line->sortedWordList();
    return !words.empty() && words.back() == this;
}

// --------------------------------------------------------------- text

bool ZNWord::endsWithPunctuation() const
{
    // Trimmed first, so blanks after the mark do not hide it. Just the last character left is
    // tested: a closing quote after a full stop gives false.
    const QString text = wordText().trimmed();
    if (text.isEmpty() || text == kZNEmptyLinePlaceholder)
        return false;
    const QChar last = text.back();
    return last == QChar(0x3002) || last == u'.' || last == u'!' || last == u'?';
}

QString ZNWord::comparingString() const
{
    const QString text = wordText();
    const ZNSpokenLine* line = spokenLine();
    const ZNLanguage* language = line ? line->language() : nullptr;
    // Only the presence of the setting counts, not its value.
    if (!language || !language->useDelimeterBetweenWords())
        return text;
    const QString delimiter = language->delimiter().value_or(QString());
    // One delimiter is taken off, not a run of them: with a single space as delimiter, a word
    // ending in two spaces keeps one.
    if (delimiter.isEmpty() || text.size() < delimiter.size() || !text.endsWith(delimiter))
        return text;
    return text.left(text.size() - delimiter.size());
}

ZNTextRange ZNWord::extendedRange() const
{
    const ZNTextRange own = range();
    const ZNSpokenLine* line = spokenLine();
    if (!line)
        return own;
    const auto words = line->sortedWordList();
    // The last word, and a word the sorted list does not hold, keep their own range.
    const auto it = std::find(words.begin(), words.end(), this);
    if (it == words.end() || std::next(it) == words.end())
        return own;
    // A word at 0 of length 5 whose next word is at 7 gets length 7. A next word without a
    // location counts as being at 0, which can make the length negative; extendedText then gives
    // the placeholder.
    const qsizetype next = qsizetype((*std::next(it))->location().value_or(0));
    return ZNTextRange{own.location, next - own.location};
}

QString ZNWord::extendedText() const
{
    const ZNSpokenLine* line = spokenLine();
    const QString text = line ? line->scriptText() : QString();
    // A range that does not fit the line's text gives the placeholder. QString::mid alone would
    // quietly cut it short, or read a negative length as running to the end.
    const auto over = [&text](ZNTextRange r) {
        if (r.location < 0 || r.length < 0 || r.end() > text.size())
            return kZNEmptyLinePlaceholder;
        return text.mid(r.location, r.length);
    };
    if (line) {
        // The last word is read from the line's text by its own range. Without this branch it
        // would fall through to the comparison below and give its stored name instead.
        const auto words = line->sortedWordList();
        if (!words.empty() && words.back() == this)
            return over(range());
    }
    const ZNTextRange extended = extendedRange();
    // Equal lengths mean nothing lies between this word and the next, or that there is no line, so
    // the name serves as it is.
    if (extended.length == length().value_or(0))
        return wordText();
    return over(extended);
}

void ZNWord::setVisibleText(const ZNStyledText& text)
{
    willChangeValue(QStringLiteral("visibleText"));
    // Lowered before the text is stored and announced, so that reading visibleText from a change
    // notice gives the new text and does not send the line off to style again.
    m_styleStale = false;
    m_visibleText = text;
    if (ZNSpokenLine* line = spokenLine())
        line->m_words.reset();
    didChangeValue(QStringLiteral("visibleText"));
}

void ZNWord::styleWithLine() const
{
    // Lowered before the line is called: if the line reads visibleText while it prepares the
    // words, a raised flag would lead straight back here. A word without a line keeps the style it
    // has.
    m_styleStale = false;
    if (ZNSpokenLine* line = spokenLine())
        line->prepareWordsWithStyles();
}

// --------------------------------------------------------------- dictionaries

QVariantMap ZNWord::dictionaryRepresentationForCopy() const
{
    // Missing numbers are written as 0, but a missing name is left out, so it comes back as
    // missing. The uuid is not included.
    QVariantMap out;
    out.insert(QStringLiteral("length"), length().value_or(0));
    out.insert(QStringLiteral("location"), location().value_or(0));
    if (const auto n = name())
        out.insert(QStringLiteral("name"), *n);
    out.insert(QStringLiteral("normalDuration"), normalDurationValue());
    out.insert(QStringLiteral("normalStart"), normalStartValue());
    return out;
}

void ZNWord::fillAttributesFromDictionaryRepresentation(const QVariantMap& dictionary)
{
    // A key that is absent clears its attribute; the old value is not kept. The timing arrives as
    // fractions, so it takes on the scale of the line the word is in.
    const auto number = [&dictionary](const char* key) { return dictionary.value(QLatin1String(key)); };
    const QVariant len = number("length");
    setLength(len.isValid() ? std::optional<qint64>(len.toLongLong()) : std::nullopt);
    const QVariant loc = number("location");
    setLocation(loc.isValid() ? std::optional<qint64>(loc.toLongLong()) : std::nullopt);
    const QVariant text = number("name");
    setName(text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt);
    const QVariant s = number("normalStart");
    setNormalStart(s.isValid() ? std::optional<double>(s.toDouble()) : std::nullopt);
    const QVariant d = number("normalDuration");
    setNormalDuration(d.isValid() ? std::optional<double>(d.toDouble()) : std::nullopt);
}

QVariantMap ZNWord::intermediateDataInDictionary() const
{
    // The keys differ from those of dictionaryRepresentationForCopy: "text", "normalizedStart" and
    // "normalizedDuration" are unknown to fillAttributesFromDictionaryRepresentation, which would
    // clear the name and the timing if given this map.
    QVariantMap out;
    out.insert(QStringLiteral("length"), length().value_or(0));
    out.insert(QStringLiteral("location"), location().value_or(0));
    out.insert(QStringLiteral("text"), name().value_or(QString()));
    out.insert(QStringLiteral("normalizedDuration"), normalDurationValue());
    out.insert(QStringLiteral("normalizedStart"), normalStartValue());
    out.insert(QStringLiteral("duration"), durationTime());
    out.insert(QStringLiteral("start"), startTime());
    return out;
}

// --------------------------------------------------------------- lifecycle

void ZNWord::awakeFromInsert()
{
    setUuid(uuidString());
    m_selected = m_headSelected = m_tailSelected = false;
}

void ZNWord::awakeFromFetch()
{
    m_selected = m_headSelected = m_tailSelected = false;
    checkTiming();
}

bool ZNWord::awakeFromCopy(const ManagedObject& original)
{
    // What awakeFromFetch would add is only logged, and the original logged it when it woke.
    const auto& word = static_cast<const ZNWord&>(original);
    // Written straight to the members: setVisibleText would reset the line's m_words and send
    // notices. The selection flags are not taken over.
    m_visibleText = word.m_visibleText;
    m_visibleTextRange = word.m_visibleTextRange;
    m_styleStale = word.m_styleStale;
    // Out of step with its name (renamed and not prepared since): its line prepares its words
    // again when it wakes. Words come before their lines in the model. A stale style is
    // prepared on its first read anyway.
    if (!m_styleStale && m_visibleText.string() != wordText())
        if (ZNSpokenLine* line = spokenLine())
            line->m_wordsOutOfStep = true;
    return true;
}

// Only logged: repairs of word timings belong to the spoken line.
void ZNWord::checkTiming() const
{
    const auto s = normalStart();
    const auto d = normalDuration();
    if (!s || !d) {
        qCWarning(lcModels, "Error!");
        return;
    }
    // The end gets a little room for rounding: 0.7 + 0.300005 passes, 0.7 + 0.3001 is logged. A
    // duration of exactly 0 is logged too.
    if (*s + *d > 1.00001 || *s > 1.0 || *d <= 0.0 || *s < 0.0) {
        const ZNSpokenLine* line = spokenLine();
        qCWarning(lcModels, "Invalid timing of word %s in %s (%f, %f)", qPrintable(wordText()),
                  qPrintable(line ? line->scriptText() : QString()), *s, *s + *d);
    }
}

} // namespace zn
