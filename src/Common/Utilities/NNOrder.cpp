/*
 * Computes sort keys that let new siblings slot in while existing ones keep theirs. The insert
 * function turns an index into an interval between two neighbours, and NNOrderGetOrderValues
 * divides that interval evenly.
 */
#include "Common/Utilities/NNOrder.h"

namespace zn {

QList<double> NNOrderGetOrderValues(std::int64_t count, double low, double high)
{
    QList<double> values;
    if (count <= 0)
        return values;
    values.reserve(qsizetype(count));
    // Dividing by count + 1 keeps both ends free: three values between 0 and 2 step by 0.5, giving
    // 0.5, 1 and 1.5.
    const double step = (high - low) / double(count + 1);
    for (std::int64_t i = 1; i <= count; ++i)
        values.append(low + step * double(i));
    return values;
}

double NNOrderGetLastOrderValueForInsert(std::span<const double> orderedValues)
{
    return orderedValues.empty() ? 1.0 : orderedValues.back() + 1.0;
}

QList<double> NNOrderGetOrderValuesForInsert(std::span<const double> orderedValues, std::int64_t index,
                                             std::int64_t count)
{
    const auto n = std::int64_t(orderedValues.size());
    double low = 0.0;
    double high = 2.0;
    if (n > 0) {
        // Past either end the interval is 2 wide, so a single new value lands exactly 1 from its
        // neighbour.
        if (index < 1) {
            low = orderedValues.front() - 2.0;
            high = orderedValues.front();
        } else if (index < n) {
            low = orderedValues[std::size_t(index - 1)];
            high = orderedValues[std::size_t(index)];
        } else {
            low = orderedValues.back();
            high = orderedValues.back() + 2.0;
        }
    }
    return NNOrderGetOrderValues(count, low, high);
}

} // namespace zn
