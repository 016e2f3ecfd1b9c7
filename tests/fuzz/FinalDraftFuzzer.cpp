// Final Draft screenplays: any file either imports or fails with nothing made.

#include "ScriptFormats/ZNFDXImportTask.h"
#include "ScriptImportFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    // The first byte chooses the options, so every path of the pass is reached.
    const std::uint8_t options = size ? data[0] : 0;
    zn::fuzz::runImportTask<zn::ZNFDXImportTask>(bytes, QStringLiteral("script.fdx"),
                                                 [options](zn::ZNFDXImportTask& task, const QString& path) {
                                                     task.setFdxFileURL(path);
                                                     task.setShouldUseExistingCharacterForAbbreviations(options & 1);
                                                     task.setShouldGenerateLinesForActions(options & 2);
                                                     if (options & 4)
                                                         task.setDefaultLanguageCode(QStringLiteral("en"));
                                                 });
    return 0;
}
