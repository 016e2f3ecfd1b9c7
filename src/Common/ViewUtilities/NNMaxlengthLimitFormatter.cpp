/*
 * Enforces the limit by cutting, not refusing: validate accepts every input, shortens a longer one
 * through fixup and pulls the cursor back, so with limit 3 "abcd" at position 4 becomes "abc" at
 * 3.
 */
#include "Common/ViewUtilities/NNMaxlengthLimitFormatter.h"

#include <algorithm>

namespace zn {

NNMaxlengthLimitFormatter::NNMaxlengthLimitFormatter(QObject* parent) : QValidator(parent)
{
}

QValidator::State NNMaxlengthLimitFormatter::validate(QString& input, int& position) const
{
    if (quint64(input.size()) > m_maximumLength) {
        fixup(input);
        position = std::min(position, int(input.size()));
    }
    return Acceptable;
}

void NNMaxlengthLimitFormatter::fixup(QString& input) const
{
    if (quint64(input.size()) > m_maximumLength)
        input.truncate(qsizetype(m_maximumLength));
}

} // namespace zn
