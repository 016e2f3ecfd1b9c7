// The ".znprojb" reader past its container: the input is the CBOR body, given a valid header
// (and so a matching checksum) here, so mutations reach the decoding rather than the checksum.

#include "FuzzSupport.h"
#include "GraphFuzzing.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView body(data, static_cast<qsizetype>(size));
    QByteArray file = zn::detail::binaryStoreHeader(body);
    file.append(body);
    const QString path = zn::fuzz::writeScratchFile(QStringLiteral("project.znprojb"), file);
    if (auto context = zn::fuzz::readStore(path, zn::StoreFormat::Binary)) {
        zn::fuzz::touchEveryObject(*context);
        zn::fuzz::checkRewriteIsStable(*context);
    }
    zn::fuzz::settle();
    return 0;
}
