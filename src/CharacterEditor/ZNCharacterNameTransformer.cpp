/*
 * Converts names for display and back; a line feed shown as a space returns as a space.
 */
#include "CharacterEditor/ZNCharacterNameTransformer.h"

namespace zn {

QString ZNCharacterNameTransformer::transformedValue(const QString& name)
{
    return name.trimmed().replace(u'\n', u' ');
}

QString ZNCharacterNameTransformer::reverseTransformedValue(const QString& text)
{
    return text.trimmed();
}

} // namespace zn
