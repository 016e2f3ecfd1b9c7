// TTAL timed-text JSON: any file either imports or fails with nothing made.

#include "ScriptImportFuzzing.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"

#include <cstddef>
#include <cstdint>

// Runs the import task over the bytes with one fixed set of options, so the outcome hangs on the
// file's content alone. The checks on a failed import are made in runImportTask, and a successful
// one passes whatever it made.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    zn::fuzz::runImportTask<zn::ZNTTALImportTask>(bytes, QStringLiteral("script.ttal"),
                                                  [](zn::ZNTTALImportTask& task, const QString& path) {
                                                      task.setClqttFileURL(path);
                                                      task.setShouldMapOnScreenToNote(true);
                                                  });
    return 0;
}
