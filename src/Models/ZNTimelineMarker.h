#pragma once

#include "Models/ZNIntermediateDataExportable.h"
#include "Models/ZNTimelineMarking.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

// A named, coloured mark at one time of the project timeline; it belongs to no scene.
class ZNTimelineMarker : public ManagedObject, public ZNTimelineMarking, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<double> Time{"time"};
    static inline const Attribute<QString> MarkingName{"markingName"};
    static inline const Attribute<QString> MarkingColourHex{"markingColourHex"};
    static inline const Attribute<QString> UniqueKey{"uniqueKey"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};

    std::optional<double> time() const { return get(Time); }
    void setTime(std::optional<double> v) { set(Time, v); }
    std::optional<QString> markingColourHex() const { return get(MarkingColourHex); }
    void setMarkingColourHex(std::optional<QString> v) { set(MarkingColourHex, v); }
    // A null text clears the stored key.
    void setUniqueKey(const QString& key) { set(UniqueKey, key.isNull() ? std::nullopt : std::optional(key)); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    // --- ZNTimelineMarking
    // An absent time reads 0; setting it announces timecode.
    double markingTime() const override { return time().value_or(0.0); }
    void setMarkingTime(double time) override;
    // Null when absent; a null name clears it.
    QString markingName() const override { return get(MarkingName).value_or(QString()); }
    void setMarkingName(const QString& name) override;
    QColor markingColour() const override;
    // Stored as colour text; announces markingNameColour.
    void setMarkingColour(const QColor& colour) override;
    double labelWidth() const override;
    // Readable on the marker's colour: light on a dark marker, dark on a light one.
    ZNTextAttributes markingNameAttributes() const override;
    // The control text colour while the label is edited.
    QColor markingNameColour() const override;
    bool isEditing() const override { return m_editing; }
    void setEditing(bool editing) override { m_editing = editing; }
    QString uniqueKey() const override { return get(UniqueKey).value_or(QString()); }

    // markingTime as timecode text of the project's timecode option.
    QString timecode() const;
    // Makes views draw the colours again after undo or redo restored them.
    void refreshForUndoRedo();

    // The first marker whose key equals key exactly (letter case counts), or null.
    static ZNTimelineMarker* timelineMarkerWithUniqueKey(const QString& key, ObjectContext* context);

    QVariantMap intermediateDataInDictionary() const override;

protected:
    void awakeFromInsert() override;

private:
    bool m_editing = false; // not stored: a fetched marker is not being edited
};

} // namespace zn
