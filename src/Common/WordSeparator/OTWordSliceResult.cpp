/*
 * Places a token's word within its longer original text: a word at {3, 2} in text at {2, 5} gives
 * {1, 2}.
 */
#include "Common/WordSeparator/OTWordSliceResult.h"

namespace zn {

ZNTextRange OTWordSliceResult::relativeEffectiveRange() const
{
    if (range.location < originalRange.location)
        return {ZNTextRange::notFound, 0};
    return {range.location - originalRange.location, range.length};
}

QString OTWordSliceResult::description() const
{
    return QStringLiteral("%1 (%2) %3").arg(originalText, text, relativeEffectiveRange().description());
}

} // namespace zn
