// Native project XML: any file either imports or fails with nothing made.

#include "ScriptFormats/ZNXMLImportTask.h"
#include "ScriptImportFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    zn::fuzz::runImportTask<zn::ZNXMLImportTask>(
        QByteArrayView(data, static_cast<qsizetype>(size)), QStringLiteral("project.xml"),
        [](zn::ZNXMLImportTask& task, const QString& path) { task.setURL(path); });
    return 0;
}
