// DUB, SUB and CAP block scripts: whether the detector takes a file or not, the import either
// makes its lines or fails with nothing made.

#include "ScriptImportFuzzing.h"
#include "SubtitleFormats/Kitchen/ZNDubBlockTasks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QString path = zn::fuzz::writeScratchFile(QStringLiteral("detect.txt"), bytes);
    zn::ZNError error;
    if (!zn::znContainsDubBlocks(path, &error) && size && (data[0] & 1))
        return 0;
    zn::fuzz::runImportTask<zn::ZNImportDubBlocksTask>(
        bytes, QStringLiteral("blocks.txt"),
        [](zn::ZNImportDubBlocksTask& task, const QString& file) { task.setFileURL(file); });
    return 0;
}
