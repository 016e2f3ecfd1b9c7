// Any file opened as a project: the format is sniffed from the content (SQLite, binary, XML).

#include "FuzzSupport.h"
#include "GraphFuzzing.h"
#include "Models/ZNProjectModel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QString path = zn::fuzz::writeScratchFile(QStringLiteral("project.znproj"),
                                                    QByteArrayView(data, static_cast<qsizetype>(size)));
    {
        auto context = zn::ObjectContext::open(path, zn::ZNProjectModel::sharedModel(), nullptr);
        if (context) {
            zn::fuzz::touchEveryObject(*context);
            zn::fuzz::checkRewriteIsStable(*context);
        }
    }
    zn::fuzz::settle();
    return 0;
}
