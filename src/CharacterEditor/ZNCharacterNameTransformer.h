#pragma once

#include <QString>

namespace zn {

// How a character's name shows in a one-line field and goes back into the model.
class ZNCharacterNameTransformer {
public:
    // Trimmed, every inner line feed shown as a space.
    static QString transformedValue(const QString& name);
    static QString reverseTransformedValue(const QString& text);
};

} // namespace zn
