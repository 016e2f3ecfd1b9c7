// The XML store's reader (the recovery copy), whatever the file begins with.

#include "FuzzSupport.h"
#include "GraphFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QString path =
        zn::fuzz::writeScratchFile(QStringLiteral("recovery.xml"), QByteArrayView(data, static_cast<qsizetype>(size)));
    if (auto context = zn::fuzz::readStore(path, zn::StoreFormat::XML)) {
        zn::fuzz::touchEveryObject(*context);
        zn::fuzz::checkRewriteIsStable(*context);
    }
    zn::fuzz::settle();
    return 0;
}
