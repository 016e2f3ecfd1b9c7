// The character colour table, a text file whose path comes with a project's settings.

#include "FuzzSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"

#include <cstddef>
#include <cstdint>

// Loads the input as the colour table of one project that lives for the whole run. Loading has to
// succeed whatever the bytes are and leave a table set; an empty table passes, an invalid colour
// does not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    static zn::ObjectContext context(zn::ZNProjectModel::sharedModel());
    static zn::ZNProject* project = context.insert<zn::ZNProject>();
    // Without this, a table left by the previous input could satisfy the check below.
    project->setExternalColorTable(std::nullopt);
    const QString path =
        zn::fuzz::writeScratchFile(QStringLiteral("colours.txt"), QByteArrayView(data, static_cast<qsizetype>(size)));
    ZN_FUZZ_CHECK(project->loadCharacterColorTableFromFile(path));
    ZN_FUZZ_CHECK(project->externalColorTable().has_value());
    for (const QColor& colour : *project->externalColorTable())
        ZN_FUZZ_CHECK(colour.isValid());
    zn::fuzz::settle();
    return 0;
}
