// Stored notes: a note that reads must archive and read back to the same styled text.

#include "FuzzSupport.h"
#include "StyledTextChecks.h"
#include "Models/ZNNoteArchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const auto note =
        zn::ZNNoteArchive::unarchive(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!note)
        return 0;
    ZN_FUZZ_CHECK(zn::fuzz::isWellFormed(*note));
    const auto again = zn::ZNNoteArchive::unarchive(zn::ZNNoteArchive::archive(*note));
    ZN_FUZZ_CHECK(again.has_value());
    ZN_FUZZ_CHECK(*again == *note);
    return 0;
}
