#pragma once

#include <QString>

namespace zn {

// The value of a text binding: shown as stored, stored without leading and trailing white space
// and line ends (what a user types around a name is not part of it).
namespace NNTrimStringTransformer {
inline QString transformedValue(const QString& value)
{
    return value;
}
QString reverseTransformedValue(const QString& value);
} // namespace NNTrimStringTransformer

} // namespace zn
