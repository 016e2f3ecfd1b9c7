#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QColor>
#include <QString>

namespace zn {

// What the timeline needs of anything it draws and edits as a marker: a named, coloured time.
// Markers are told apart by uniqueKey, letter case counting.
class ZNTimelineMarking {
public:
    virtual ~ZNTimelineMarking() = default;

    virtual double markingTime() const = 0; // seconds on the project timeline
    virtual void setMarkingTime(double time) = 0;
    virtual QString markingName() const = 0;
    virtual void setMarkingName(const QString& name) = 0;
    virtual QColor markingColour() const = 0;
    virtual void setMarkingColour(const QColor& colour) = 0;
    virtual double labelWidth() const = 0; // points
    virtual ZNTextAttributes markingNameAttributes() const = 0;
    virtual QColor markingNameColour() const = 0;
    virtual bool isEditing() const = 0;
    virtual void setEditing(bool editing) = 0;
    virtual QString uniqueKey() const = 0;
};

} // namespace zn
