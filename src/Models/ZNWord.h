#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

class ZNSpokenLine;

// One word of a spoken line: its range in the line's text and its timing as fractions of the
// line's duration, so moving or stretching the line moves and stretches its words.
class ZNWord : public ManagedObject, public ZNWordTimingWord, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<qint64> Location{"location"}; // UTF-16 units
    static inline const Attribute<qint64> Length{"length"};
    static inline const Attribute<double> NormalStart{"normalStart"};
    static inline const Attribute<double> NormalDuration{"normalDuration"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const ToOne<ZNSpokenLine> SpokenLine{"spokenLine"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<qint64> location() const { return get(Location); }
    void setLocation(std::optional<qint64> v) { set(Location, v); }
    std::optional<qint64> length() const { return get(Length); }
    void setLength(std::optional<qint64> v) { set(Length, v); }
    std::optional<double> normalStart() const { return get(NormalStart); }
    void setNormalStart(std::optional<double> v) { set(NormalStart, v); }
    std::optional<double> normalDuration() const { return get(NormalDuration); }
    void setNormalDuration(std::optional<double> v) { set(NormalDuration, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }

    ZNSpokenLine* spokenLine() const;
    void setSpokenLine(ZNSpokenLine* line);

    // --- timing: absolute seconds, stored as fractions of the line's current start and duration.
    // In a line of no duration the setters log and store fallbacks instead of dividing.
    ZNTextRange range() const override;
    void setRange(ZNTextRange range) override;
    double startTime() const override;
    void setStartTime(double start) override;
    double start() const { return startTime(); }
    void setStart(double start) { setStartTime(start); }
    double durationTime() const override;
    void setDurationTime(double duration) override;
    double duration() const { return durationTime(); }
    void setDuration(double duration) { setDurationTime(duration); }
    // Seconds from the line's start.
    double startOffset() const;
    void setStartOffset(double offset);
    double end() const { return startTime() + durationTime(); }
    void setEnd(double end) { setDurationTime(end - startTime()); }
    QString uniqueKey() const { return uuid().value_or(QString()); }

    // --- selection on the timeline (never stored)
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHeadSelected() const { return m_headSelected; }
    void setHeadSelected(bool selected);
    bool isTailSelected() const { return m_tailSelected; }
    void setTailSelected(bool selected);
    bool isBodySelected() const { return !m_headSelected && !m_tailSelected; }
    // True clears both edges; false does nothing.
    void setBodySelected(bool selected);
    // The time the timeline shows while the word is edited: its end when only the tail is
    // selected, otherwise its start.
    double editingTime() const;
    bool isEditingDuration() const;

    // --- text
    bool endsWithPunctuation() const;
    // The text without the language's delimiter at its end.
    QString comparingString() const override;
    // From the word up to the next word (blanks and punctuation after it included).
    ZNTextRange extendedRange() const;
    QString extendedText() const;
    // Set by the spoken line when it prepares the styled words; a line whose text was invalidated
    // styles its words again when one of them is next read.
    const ZNStyledText& visibleText() const
    {
        styleIfStale();
        return m_visibleText;
    }
    void setVisibleText(const ZNStyledText& text);
    ZNTextRange visibleTextRange() const
    {
        styleIfStale();
        return m_visibleTextRange;
    }
    void setVisibleTextRange(ZNTextRange range) { m_visibleTextRange = range; }
    QString nonMarkdownVisibleText() const { return visibleText().string(); }

    // --- dictionaries
    QVariantMap dictionaryRepresentationForCopy() const;
    void fillAttributesFromDictionaryRepresentation(const QVariantMap& dictionary);
    QVariantMap intermediateDataInDictionary() const override;

    void didChangeValue(const QString& key) override;

    // --- ZNWordTimingWord
    QString wordText() const override { return name().value_or(QString()); }
    void setWordText(const QString& text) override { setName(text); }
    double normalStartValue() const override { return normalStart().value_or(0.0); }
    void setNormalStartValue(double fraction) override { setNormalStart(fraction); }
    double normalDurationValue() const override { return normalDuration().value_or(0.0); }
    void setNormalDurationValue(double fraction) override { setNormalDuration(fraction); }

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    bool awakeFromCopy(const ManagedObject& original) override;

private:
    void checkTiming() const;
    std::optional<double> divisibleLineDuration() const;
    void setFlag(bool& flag, bool value, const QString& key);

    bool m_selected = false;
    bool m_headSelected = false;
    bool m_tailSelected = false;
    void styleIfStale() const
    {
        if (m_styleStale)
            styleWithLine();
    }
    void styleWithLine() const;

    ZNStyledText m_visibleText;
    ZNTextRange m_visibleTextRange;
    mutable bool m_styleStale = false;
    friend class ZNSpokenLine;
};

} // namespace zn
