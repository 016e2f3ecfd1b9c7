#pragma once

#include <QString>
#include <QtGlobal>

namespace zn {

// A location and a length in UTF-16 code units, as QString counts them.
struct ZNTextRange {
    static constexpr qsizetype notFound = -1;

    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const noexcept { return location + length; }
    QString description() const { return QStringLiteral("{%1, %2}").arg(location).arg(length); }
    friend constexpr bool operator==(const ZNTextRange&, const ZNTextRange&) = default;
};

} // namespace zn
