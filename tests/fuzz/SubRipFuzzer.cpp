// SubRip files: any file either imports or fails with nothing made.

#include "ScriptImportFuzzing.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"

#include <cstddef>
#include <cstdint>

// Imports the bytes as a subtitle file, with two of the task's switches taken from the input
// itself, so one corpus reaches each combination of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    // The byte is not cut off, so it is also the file's first: '1' (0x31) sets bit 0 only, '2'
    // (0x32) bit 1 only, '3' both. Empty input leaves both off.
    const std::uint8_t options = size ? data[0] : 0;
    zn::fuzz::runImportTask<zn::ZNSubRipImportTask>(
        bytes, QStringLiteral("clip.srt"), [options](zn::ZNSubRipImportTask& task, const QString& path) {
            task.setURL(path);
            task.setDefaultLanguageCode(QStringLiteral("en"));
            task.setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(options & 1);
            task.setShouldRemovePrefixForMultipleLines(options & 2);
            task.setPrefixForMultipleLines(QStringLiteral("- "));
        });
    return 0;
}
