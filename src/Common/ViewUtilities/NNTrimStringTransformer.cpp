/*
 * Strips white space and line ends from both ends of an edited text, leaving those inside it.
 */
#include "Common/ViewUtilities/NNTrimStringTransformer.h"

#include "Common/Utilities/StringTrimming.h"

namespace zn {

QString NNTrimStringTransformer::reverseTransformedValue(const QString& value)
{
    return stringByTrimmingTrailingWhitespaceAndNewlineCharacters(
        stringByTrimmingLeadingWhitespaceAndNewlineCharacters(value));
}

} // namespace zn
