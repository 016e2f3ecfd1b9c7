// The number formats of workbook cells: the first byte picks the date system, the next eight
// are the cell's number (little-endian IEEE double), the rest the format code. Any code shows
// any number as text of a bounded length.

#include "FuzzSupport.h"
#include "GenericImport/Readers/ZNSpreadsheetNumberFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    if (size < 9)
        return 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(data[1 + i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(data + 9), static_cast<qsizetype>(size - 9));
    const QString shown = zn::ZNSpreadsheetNumberFormat::render(value, code, data[0] & 1);
    // Digits, literals and names of months and days: a few times the code, plus the number.
    ZN_FUZZ_CHECK(shown.size() <= 64 * (code.size() + 1) + 400);
    zn::ZNSpreadsheetNumberFormat::kindOf(code);
    return 0;
}
