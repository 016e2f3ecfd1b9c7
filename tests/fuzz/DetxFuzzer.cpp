// Detx dubbing scripts: any file either imports or fails with nothing made.

#include "ScriptFormats/ZNDetxImportTask.h"
#include "ScriptImportFuzzing.h"

#include <cstddef>
#include <cstdint>

// Runs the input through the Detx import, with its first byte also choosing the options.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    // The byte stays part of the script. A file starting with "<" (60) has both low bits clear and
    // turns both options off; one starting with byte 239 turns both on.
    const std::uint8_t options = size ? data[0] : 0;
    zn::fuzz::runImportTask<zn::ZNDetxImportTask>(bytes, QStringLiteral("script.detx"),
                                                  [options](zn::ZNDetxImportTask& task, const QString& path) {
                                                      task.setFileURL(path);
                                                      task.setLoopAsScene(options & 1);
                                                      task.setShotAsScene(options & 2);
                                                  });
    return 0;
}
