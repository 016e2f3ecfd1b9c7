#pragma once

#include "GenericImport/Detector/ZNNoteStringDetector.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class UserDefaults;

inline const QString kZNNoteStringDetectorConfigKey = QStringLiteral("note_string_detector_config");

// One pair of enclosures the user keeps in the list of note markers; switched off it stays listed
// but extracts nothing. Items are the same item when their uuids are.
struct ZNNoteStringDetectorItem {
    QString open = QStringLiteral("(");
    QString close = QStringLiteral(")");
    bool use = true;
    double order = 0;
    bool canRemove = true;
    QString uuid;

    // A new item with a fresh uuid.
    static ZNNoteStringDetectorItem make();

    std::optional<ZNNoteStringDetector> detector() const;
    QString description() const;
    friend bool operator==(const ZNNoteStringDetectorItem& a, const ZNNoteStringDetectorItem& b)
    {
        return a.uuid == b.uuid;
    }
};

using ZNNoteStringDetectorItems = std::vector<ZNNoteStringDetectorItem>;

namespace ZNNoteStringDetectorItemList {
// The factory list compiled into the application.
ZNNoteStringDetectorItems defaultItems();
// Items of a JSON array; none for no data, empty (logged) when the JSON cannot be read.
std::optional<ZNNoteStringDetectorItems> itemsFromJSONData(const QByteArray& data);
// The stored form: the JSON array, open and close trimmed.
QByteArray jsonDataFromItems(const ZNNoteStringDetectorItems& items);
// The stored list, else (absent or unreadable) the factory list.
ZNNoteStringDetectorItems lastUsedItems(const UserDefaults& defaults);
bool saveItems(const ZNNoteStringDetectorItems& items, UserDefaults& defaults);
// The detectors of the items switched on, in list order, each pair once.
ZNNoteStringDetectorGroup groupFromItems(const ZNNoteStringDetectorItems& items);
ZNNoteStringDetectorGroup lastUsedNoteStringDetectors(const UserDefaults& defaults);

// Sorted by order, ascending (a stable sort, so equal orders keep their list order).
ZNNoteStringDetectorItems sortedByOrder(ZNNoteStringDetectorItems items);
// A new item placed after the last one.
ZNNoteStringDetectorItem newItemAfter(const ZNNoteStringDetectorItems& items);
// Moves the items at the given rows of a list sorted by order to dropRow (a drop between rows),
// giving them orders evenly spaced between their new neighbours; answers the list sorted again.
ZNNoteStringDetectorItems movedItems(const ZNNoteStringDetectorItems& sorted, const std::vector<int>& rows,
                                     int dropRow);
} // namespace ZNNoteStringDetectorItemList

} // namespace zn
