/*
 * Reorders plain rows by drag and drop. The drag writes copies of the rows as a JSON array under
 * typeName; the drop reads them back, asks for order values at the insertion point and stores each
 * one in the member equal to the dragged row. The payload is the one link between the two steps,
 * so both must be given the same typeName. Accepting repeats the validation first and returns a
 * changed copy, leaving the caller's list as it was.
 */
#include "Common/ViewUtilities/NNDragAndDropUtils.h"

#include "Common/Utilities/NNOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <algorithm>

namespace zn {

namespace {

// Data that does not parse or is not an array gives an empty list, and the drop then returns the
// collection unchanged.
QList<QVariantMap> decode(const QByteArray& data)
{
    QList<QVariantMap> objects;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray())
        return objects;
    for (const QJsonValue& v : document.array()) {
        if (v.isObject())
            objects.append(v.toObject().toVariantMap());
    }
    return objects;
}

} // namespace

bool NNDnDTableViewPrepareForDrag(const QList<QVariantMap>& objects, QList<int> rows, const QString& typeName,
                                  QMimeData* pasteboard)
{
    if (!pasteboard || typeName.isEmpty())
        return false;
    // std::unique removes adjacent duplicates only, so the sort must come first: rows 3, 1, 3
    // travel as 1, 3.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QJsonArray array;
    for (int row : rows) {
        if (row >= 0 && row < objects.size())
            array.append(QJsonObject::fromVariantMap(objects[row]));
    }
    if (array.isEmpty())
        return false;
    pasteboard->setData(typeName, QJsonDocument(array).toJson(QJsonDocument::Compact));
    return true;
}

Qt::DropAction NNDnDTableViewValidateDropToReorder(const QMimeData* info, const QString& typeName, int,
                                                   const QModelIndex& parent)
{
    if (parent.isValid() || !info || !info->hasFormat(typeName))
        return Qt::IgnoreAction;
    return Qt::MoveAction;
}

std::optional<QList<QVariantMap>> NNDnDTableViewAcceptDropForReorder(const QMimeData* info, const QString& typeName,
                                                                     const QString& orderKeyPath, int row,
                                                                     const QModelIndex& parent,
                                                                     const QList<QVariantMap>& objects)
{
    if (NNDnDTableViewValidateDropToReorder(info, typeName, row, parent) != Qt::MoveAction)
        return std::nullopt;
    QList<QVariantMap> result = objects;
    QList<QVariantMap> siblings = objects;
    if (!orderKeyPath.isEmpty() && siblings.size() > 1) {
        // Stable, so rows with equal order values keep their sequence from objects.
        std::stable_sort(siblings.begin(), siblings.end(), [&](const QVariantMap& a, const QVariantMap& b) {
            return a.value(orderKeyPath).toDouble() < b.value(orderKeyPath).toDouble();
        });
    }
    std::vector<double> values;
    values.reserve(std::size_t(siblings.size()));
    for (const QVariantMap& o : siblings)
        values.push_back(o.value(orderKeyPath).toDouble());

    const QList<QVariantMap> dragged = decode(info->data(typeName));
    // A negative row means past the end: with four siblings, -1 becomes 4.
    const int index = row < 0 ? int(siblings.size()) : row;
    const QList<double> orders = NNOrderGetOrderValuesForInsert(values, index, dragged.size());
    for (qsizetype i = 0; i < dragged.size(); ++i) {
        // The lookup needs the row with its old order value, so the new value goes into the copy,
        // moved.
        const qsizetype at = result.indexOf(dragged[i]);
        QVariantMap moved = dragged[i];
        moved.insert(orderKeyPath, orders[i]);
        if (at >= 0)
            result[at] = moved;
        else
            result.append(moved);
    }
    return result;
}

} // namespace zn
