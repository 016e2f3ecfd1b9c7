#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>

namespace zn {

class ZNTimeCodeOption;

// What the user chooses to do with one row of a change list. The values are shown in the review
// as their texts.
enum class ZNConformAction {
    Ignore = 0, // the row's line or marker is not in the project
    Leave = 1,
    Drop = 2,
    Conform = 3, // to the changed in and out
    AnchorIn = 4, // starts at the changed in, keeping its duration
    AnchorOut = 5, // ends at the changed out, keeping its duration
};

// What the loader found in the project for a row: values only, so that the item can travel
// from the loading thread to the review without the objects of the loading context.
struct ZNConformOriginal {
    ObjectId objectId;
    QString startTimecode; // the line's start text, or the marker's timecode text
    QString endTimecode; // the line's end text, or the marker's timecode text again
    QString character; // "Marker" for a marker
    QColor characterColor;
};

// One row of a change list: the line or marker it names, its original, changed and conformed
// times, the tool's result word and the actions the review offers. Changes nothing in the
// project.
class ZNConformResultItem {
public:
    // A row's text and views of it: columns 1 to 4 and its result word; inTime and outTime are the
    // converted column texts (inside the brackets for a dropped point). The item keeps the row's
    // text, not copies of its columns.
    ZNConformResultItem(QString row, const std::array<QStringView, 5>& columns, double inTime, double outTime);

    // Found in the project: the result word, anchors, offered actions and times are worked out
    // with the options. Not found: the item is missing and offers "Ignore" only.
    void resolve(std::optional<ZNConformOriginal> original, const ZNTimeCodeOption& option);

    QString lineID() const { return column(LineID).toString(); }
    QStringView lineIDView() const { return column(LineID); }
    QString text() const { return column(Text).toString(); }
    QString timecodeIn() const { return column(TimecodeIn).toString(); }
    QString timecodeOut() const { return column(TimecodeOut).toString(); }
    QString result() const { return m_resultWord.isNull() ? column(Result).toString() : m_resultWord; }
    const QString& character() const { return m_character; }
    QColor characterColor() const;
    // The line or marker in the document, valid when not missing.
    const ObjectId& originalObjectId() const { return m_originalObjectId; }
    bool missing() const { return m_missing; }
    bool marker() const;
    bool dropped() const;
    bool anchorTimecodeIn() const { return m_anchorTimecodeIn; }
    bool anchorTimecodeOut() const { return m_anchorTimecodeOut; }

    // Valid: both timecodes given, and one of them dropped or the in not after the out. Times,
    // not texts, are compared: "99+10" sorts after "100+00", and "-00:00:01:00" after
    // "00:00:00:00".
    bool valid() const;
    std::optional<QString> invalidReason() const;

    const QStringList& allPossibleActions();
    std::span<const ZNConformAction> offeredActions();
    quint32 indexOfSelectedAction() const { return m_indexOfSelectedAction; }
    void setIndexOfSelectedAction(quint32 index) { m_indexOfSelectedAction = index; }
    ZNConformAction selectedAction() const;
    bool shouldDropAfterConforming() const { return selectedAction() == ZNConformAction::Drop; }
    // Selects the action's text among those offered, or the first when it is not offered.
    void findIndexOfAction(ZNConformAction action);
    static QString actionNameForAction(ZNConformAction action);
    ZNConformAction actionNameToAction(const QString& name) const;

    // The result word, anchors and default action; the offered actions are rebuilt when next read.
    void updatePossibleActions();
    void updateTimeWithOption(const ZNTimeCodeOption& option);
    void updateWithSelectedActionChange();
    void updateConformedTime();

    static bool isDroppedTimecode(QStringView timecode);
    // The timecode of a dropped point without its brackets; any other text as it is.
    static QStringView insideBrackets(QStringView timecode);
    QString refinedTimecodeIn() const;
    QString refinedTimecodeOut() const;
    QString refinedOriginalTimecodeIn() const;
    QString refinedOriginalTimecodeOut() const;
    bool hasSameTimecodeIn() const;
    bool hasSameTimecodeOut() const;
    bool hasSameTimecodeInAndOut() const { return hasSameTimecodeIn() && hasSameTimecodeOut(); }

    double originalInTime() const { return m_originalInTime; }
    double originalOutTime() const { return m_originalOutTime; }
    double changedInTime() const { return m_changedInTime; }
    double changedOutTime() const { return m_changedOutTime; }
    double conformedInTime() const { return m_conformedInTime; }
    double conformedOutTime() const { return m_conformedOutTime; }

    // The texts and colours of the review table.
    QString timecodeInChange() const;
    QString timecodeOutChange() const;
    QColor color() const;
    QColor timecodeInChangeColor() const;
    QColor timecodeOutChangeColor() const;

private:
    enum Column { TimecodeIn, TimecodeOut, LineID, Text, Result };
    // At most five actions are offered: held in place, as every row of a long list has them.
    struct Actions {
        std::array<ZNConformAction, 5> values{};
        std::size_t size = 0;
        Actions(std::initializer_list<ZNConformAction> list);
        std::span<const ZNConformAction> span() const { return {values.data(), size}; }
    };

    QStringView column(Column which) const
    {
        const Span span = m_columns[std::size_t(which)];
        return QStringView(m_row).sliced(span.from, span.size);
    }
    QString timecodeChange(const QString& original, QStringView timecode, const QString& refined) const;
    Actions buildPossibleActions() const;

    struct Span {
        qsizetype from = 0;
        qsizetype size = 0;
    };
    QString m_row;
    std::array<Span, 5> m_columns;
    QString m_resultWord; // the word worked out for the row; null: the row's own
    QString m_character;
    std::optional<QColor> m_characterColor; // none: the item's own colour
    ObjectId m_originalObjectId;
    QString m_originalStartTimecode;
    QString m_originalEndTimecode;
    bool m_found = false;
    bool m_missing = false;
    bool m_anchorTimecodeIn = false;
    bool m_anchorTimecodeOut = false;
    quint32 m_indexOfSelectedAction = 0;
    Actions m_offeredActions{};
    QStringList m_allPossibleActions; // their texts
    bool m_actionsStale = true;
    bool m_textsStale = true;
    double m_inTime = 0.0;
    double m_outTime = 0.0;
    double m_originalInTime = 0.0;
    double m_originalOutTime = 0.0;
    double m_changedInTime = 0.0;
    double m_changedOutTime = 0.0;
    double m_conformedInTime = 0.0;
    double m_conformedOutTime = 0.0;
};

} // namespace zn
