#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace zn {

// A set of characters, tested by code point so that a character outside the basic plane is
// kept or dropped whole.
using ZNCharacterSet = std::function<bool(char32_t)>;

QString stringByTrimmingLeadingCharactersInSet(QStringView text, const ZNCharacterSet& set);
QString stringByTrimmingTrailingCharactersInSet(QStringView text, const ZNCharacterSet& set);
// White space and line ends (Unicode White_Space).
QString stringByTrimmingLeadingWhitespaceAndNewlineCharacters(QStringView text);
QString stringByTrimmingTrailingWhitespaceAndNewlineCharacters(QStringView text);

} // namespace zn
