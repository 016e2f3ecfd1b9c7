// First-generation project files: recognition from bytes and from the file, and the migration
// into a project, which must fail cleanly (never read outside the file) on any damage.

#include "Document/ZN1Migrator.h"
#include "FuzzSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const bool recognised = zn::ZN1Migrator::isZarnel1ProjectWithData(bytes);
    const QString path = zn::fuzz::writeScratchFile(QStringLiteral("old.znproj"), bytes);
    ZN_FUZZ_CHECK(zn::ZN1Migrator::isZarnel1ProjectWithContentsOfURL(path) == recognised);
    if (recognised) {
        zn::ObjectContext context(zn::ZNProjectModel::sharedModel());
        context.insert<zn::ZNProject>();
        zn::ZN1Migrator migrator(&context);
        if (!migrator.startMigrationProcessWithURL(path))
            ZN_FUZZ_CHECK(migrator.lastError().code == zn::kZN1MigrationErrorCode);
    }
    zn::fuzz::settle();
    return 0;
}
