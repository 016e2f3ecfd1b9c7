/*
 * Maintains the user's list of note enclosures and turns it into a detector group. The list is
 * stored in the user defaults as a JSON array; loading parses it or falls back to the factory
 * list, and saving writes it and reads it back. Items carry an order value for sorting, adding and
 * moving, but groupFromItems takes the list as it stands. Where the order values should decide
 * which pair wins an overlap, the list has to go through sortedByOrder first.
 */
#include "GenericImport/Detector/ZNNoteStringDetectorItem.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/Utilities/NNOrder.h"
#include "GenericImport/Detector/GenericImportLog.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zn {

namespace {

// The pairs a new user starts with: brackets and parentheses on, the rest at hand but off.
constexpr const char* kFactoryList = R"json([
  {"open": "(", "close": ")", "use": true,  "order": 1, "canRemove": true, "uuid": "1EB3C0A2-7C21-11EF-8000-00000000A001"},
  {"open": "[", "close": "]", "use": true,  "order": 2, "canRemove": true, "uuid": "1EB3C0A2-7C21-11EF-8000-00000000A002"},
  {"open": "<", "close": ">", "use": false, "order": 3, "canRemove": true, "uuid": "1EB3C0A2-7C21-11EF-8000-00000000A003"},
  {"open": "{", "close": "}", "use": false, "order": 4, "canRemove": true, "uuid": "1EB3C0A2-7C21-11EF-8000-00000000A004"}
])json";

} // namespace

// Only the uuid is set here; the order stays 0 until the caller places the item, as newItemAfter
// does.
ZNNoteStringDetectorItem ZNNoteStringDetectorItem::make()
{
    ZNNoteStringDetectorItem item;
    item.uuid = uuidString();
    return item;
}

// The detector is built for top-level matches only, so a nested pair stays part of the note around
// it.
std::optional<ZNNoteStringDetector> ZNNoteStringDetectorItem::detector() const
{
    if (!use)
        return std::nullopt;
    return ZNNoteStringDetector(open, close, true);
}

QString ZNNoteStringDetectorItem::description() const
{
    return QStringLiteral("%1 %2 (%3) %4").arg(open, close).arg(order, 0, 'f', 6).arg(uuid);
}

namespace ZNNoteStringDetectorItemList {

ZNNoteStringDetectorItems defaultItems()
{
    return itemsFromJSONData(QByteArray(kFactoryList)).value_or(ZNNoteStringDetectorItems{});
}

std::optional<ZNNoteStringDetectorItems> itemsFromJSONData(const QByteArray& data)
{
    // Null is the test, not empty: an empty array that is not null goes on to the parser, fails
    // there and gives an empty list.
    if (data.isNull())
        return std::nullopt;
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qCWarning(lcGenericImport, "Failed to decode NoteStringDetectorItem from JSON format (%s)",
                  qUtf8Printable(error.error != QJsonParseError::NoError ? error.errorString()
                                                                         : QStringLiteral("not an array")));
        return ZNNoteStringDetectorItems{};
    }
    ZNNoteStringDetectorItems items;
    // An element that is not an object reads as an empty one and still yields an item. Missing
    // fields become empty strings, order 0 and false, so an item without "use" is off, unlike a
    // default-constructed item.
    for (const auto& value : document.array()) {
        const auto object = value.toObject();
        ZNNoteStringDetectorItem item;
        item.open = object.value(QLatin1String("open")).toString();
        item.close = object.value(QLatin1String("close")).toString();
        item.use = object.value(QLatin1String("use")).toBool(false);
        item.order = object.value(QLatin1String("order")).toDouble(0);
        item.canRemove = object.value(QLatin1String("canRemove")).toBool(false);
        item.uuid = object.value(QLatin1String("uuid")).toString();
        items.push_back(std::move(item));
    }
    return items;
}

QByteArray jsonDataFromItems(const ZNNoteStringDetectorItems& items)
{
    QJsonArray array;
    for (const auto& item : items) {
        // Trimming happens only on writing, so " ( " in the list comes back from storage as "(".
        array.append(QJsonObject{{QStringLiteral("open"), item.open.trimmed()},
                                 {QStringLiteral("close"), item.close.trimmed()},
                                 {QStringLiteral("use"), item.use},
                                 {QStringLiteral("order"), item.order},
                                 {QStringLiteral("canRemove"), item.canRemove},
                                 {QStringLiteral("uuid"), item.uuid}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

ZNNoteStringDetectorItems lastUsedItems(const UserDefaults& defaults)
{
    const QString stored = defaults.stringForKey(kZNNoteStringDetectorConfigKey);
    if (!stored.isEmpty()) {
        QJsonParseError error;
        // The text is parsed here first because itemsFromJSONData answers an empty list both for
        // unreadable JSON and for "[]". This way a user who removed every pair keeps an empty
        // list, and only unreadable text brings back the factory list.
        if (QJsonDocument::fromJson(stored.toUtf8(), &error).isArray())
            return itemsFromJSONData(stored.toUtf8()).value_or(ZNNoteStringDetectorItems{});
        qCWarning(lcGenericImport, "The stored note enclosures cannot be read; using the factory list");
    }
    return defaultItems();
}

bool saveItems(const ZNNoteStringDetectorItems& items, UserDefaults& defaults)
{
    defaults.setString(kZNNoteStringDetectorConfigKey, QString::fromUtf8(jsonDataFromItems(items)));
    defaults.sync();
    // Success means that the value read back equals the serialised items. The JSON is compared
    // rather than the items, since item equality looks at the uuid alone.
    return defaults.stringForKey(kZNNoteStringDetectorConfigKey).toUtf8() == jsonDataFromItems(items);
}

ZNNoteStringDetectorGroup groupFromItems(const ZNNoteStringDetectorItems& items)
{
    std::vector<ZNNoteStringDetector> detectors;
    for (const auto& item : items) {
        auto detector = item.detector();
        // Detectors are equal when open and close are, so of two items with the same pair only the
        // first counts, whatever their uuids or orders.
        if (detector && std::find(detectors.begin(), detectors.end(), *detector) == detectors.end())
            detectors.push_back(std::move(*detector));
    }
    return ZNNoteStringDetectorGroup(std::move(detectors));
}

ZNNoteStringDetectorGroup lastUsedNoteStringDetectors(const UserDefaults& defaults)
{
    return groupFromItems(lastUsedItems(defaults));
}

ZNNoteStringDetectorItems sortedByOrder(ZNNoteStringDetectorItems items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    return items;
}

ZNNoteStringDetectorItem newItemAfter(const ZNNoteStringDetectorItems& items)
{
    auto item = ZNNoteStringDetectorItem::make();
    if (items.empty()) {
        item.order = 1;
    } else {
        // The highest order is searched for, so the list need not be sorted: orders 1, 4.5 and 2
        // give 5.5.
        item.order =
            std::max_element(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.order < b.order; })
                ->order +
            1;
    }
    return item;
}

// The list must already be sorted, because its orders are passed on in list order and dropRow
// refers to that sequence. Only the moved rows get new orders; the others keep theirs.
ZNNoteStringDetectorItems movedItems(const ZNNoteStringDetectorItems& sorted, const std::vector<int>& rows, int dropRow)
{
    QList<double> orders;
    for (const auto& item : sorted)
        orders.append(item.order);
    std::vector<int> valid;
    // Rows outside the list are skipped, and when none remain the list comes back unchanged.
    for (int row : rows) {
        if (row >= 0 && row < int(sorted.size()))
            valid.push_back(row);
    }
    if (valid.empty())
        return sorted;
    const auto values = NNOrderGetOrderValuesForInsert(orders, dropRow, std::int64_t(valid.size()));
    auto moved = sorted;
    // Values are handed out in the sequence of the given rows, so that sequence decides how the
    // moved items follow each other. Sorting has to wait until all are assigned, as the rows index
    // the old positions.
    for (size_t i = 0; i < valid.size(); ++i)
        moved[size_t(valid[i])].order = values[qsizetype(i)];
    return sortedByOrder(std::move(moved));
}

} // namespace ZNNoteStringDetectorItemList

} // namespace zn
