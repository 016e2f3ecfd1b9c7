#pragma once

#include <QList>

#include <cstdint>
#include <span>

namespace zn {

// Order values of ordered siblings: ascending doubles, new ones placed strictly between.

// n values evenly spaced strictly between low and high.
QList<double> NNOrderGetOrderValues(std::int64_t count, double low, double high);

// The value after the last of the siblings' values (in order), or 1 when there are none.
double NNOrderGetLastOrderValueForInsert(std::span<const double> orderedValues);

// Values for count new siblings inserted at index: before the first (index < 1), between
// index - 1 and index, or after the last (index >= size). Existing values stay as they are.
QList<double> NNOrderGetOrderValuesForInsert(std::span<const double> orderedValues, std::int64_t index,
                                             std::int64_t count);

// Sets the order of each new object through setOrder(object, value), in order. Objects of any
// kind: orderOf(object) reads an existing sibling's value.
template <typename Ordered, typename OrderOf, typename NewObjects, typename SetOrder>
void NNOrderSetOrderValuesForInsert(const Ordered& ordered, OrderOf orderOf, std::int64_t index, NewObjects& newObjects,
                                    SetOrder setOrder)
{
    QList<double> values;
    values.reserve(qsizetype(std::size(ordered)));
    for (const auto& object : ordered)
        values.append(orderOf(object));
    const QList<double> newValues = NNOrderGetOrderValuesForInsert(values, index, std::int64_t(std::size(newObjects)));
    qsizetype i = 0;
    for (auto& object : newObjects)
        setOrder(object, newValues[i++]);
}

} // namespace zn
