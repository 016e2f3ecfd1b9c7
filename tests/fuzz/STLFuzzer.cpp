// EBU STL files: the metadata reader and the import, which either imports or fails with nothing
// made.

#include "ScriptImportFuzzing.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include <cstddef>
#include <cstdint>

// Gives the bytes to the metadata reader directly, then to the import task through a scratch file.
// The task gets the reader's result even when it is empty, so an import without metadata is tried
// too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const std::optional<zn::ZNSubtitleMetadata> metadata = zn::ZNSubtitleMetadata::metadataFromSTLData(bytes);
    // The text is dropped: the call is there to run the formatting over whatever values the reader
    // accepted.
    if (metadata)
        (void)metadata->description();
    zn::fuzz::runImportTask<zn::ZNSTLImportTask>(bytes, QStringLiteral("film.stl"),
                                                 [&metadata](zn::ZNSTLImportTask& task, const QString& path) {
                                                     task.setFileURL(path);
                                                     task.setMetadata(metadata);
                                                     task.setDefaultLanguageCode(QStringLiteral("fr"));
                                                 });
    return 0;
}
