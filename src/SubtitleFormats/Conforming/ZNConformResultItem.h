#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
    // Columns 1 to 4 of a row and its result word; inTime and outTime are the converted column
    // texts (inside the brackets for a dropped point).
    ZNConformResultItem(QString timecodeIn, QString timecodeOut, QString lineID, QString text, QString result,
                        double inTime, double outTime);

    // Found in the project: the result word, anchors, offered actions and times are worked out
    // with the options. Not found: the item is missing and offers "Ignore" only.
    void resolve(const std::optional<ZNConformOriginal>& original, const ZNTimeCodeOption& option);

    const QString& lineID() const { return m_lineID; }
    const QString& text() const { return m_text; }
    const QString& timecodeIn() const { return m_timecodeIn; }
    const QString& timecodeOut() const { return m_timecodeOut; }
    const QString& result() const { return m_result; }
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
    const std::vector<ZNConformAction>& offeredActions();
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

    static bool isDroppedTimecode(const QString& timecode);
    // The timecode of a dropped point without its brackets; any other text as it is.
    static QString insideBrackets(const QString& timecode);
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
    QString timecodeChange(const QString& original, const QString& timecode, const QString& refined) const;
    std::vector<ZNConformAction> buildPossibleActions() const;

    QString m_lineID;
    QString m_text;
    QString m_timecodeIn;
    QString m_timecodeOut;
    QString m_result;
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
    std::vector<ZNConformAction> m_offeredActions;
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
