// Zarnel's own tab-separated text scripts: any file either imports or fails with nothing made.

#include "ScriptFormats/ZNTextImportTask.h"
#include "ScriptImportFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    zn::fuzz::runImportTask<zn::ZNTextImportTask>(
        QByteArrayView(data, static_cast<qsizetype>(size)), QStringLiteral("script.txt"),
        [](zn::ZNTextImportTask& task, const QString& path) { task.setURL(path); });
    return 0;
}
