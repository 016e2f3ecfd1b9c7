// Timed-text documents: the root's metadata, then the import, which either imports or fails with
// nothing made; and what the file looks like, which a refusal names.

#include "ScriptImportFuzzing.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "SubtitleFormats/ZNSubtitleFileKind.h"

#include <cstddef>
#include <cstdint>

// Takes the bytes through three readers in turn: the file-kind guess, the metadata of the parsed
// root, and the import task, which is given that metadata and reads the bytes again from a scratch
// file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const zn::ZNSubtitleFileKind kind = zn::subtitleFileKind(bytes);
    // Holds both ways: an unknown kind must have no advice, and a known kind must have some, so a
    // new kind added without its text fails here.
    ZN_FUZZ_CHECK((kind == zn::ZNSubtitleFileKind::Unknown) == zn::subtitleFileKindAdvice(kind).isEmpty());
    const zn::ZNSubtitleMetadata metadata =
        zn::ZNSubtitleMetadata::metadataFromSMPTETTRoot(zn::ZNTTMLDocument::fromBytes(bytes).root);
    zn::fuzz::runImportTask<zn::ZNTTMLImportTask>(bytes, QStringLiteral("timed.ttml"),
                                                  [&metadata](zn::ZNTTMLImportTask& task, const QString& path) {
                                                      // The metadata can be captured by reference because
                                                      // runImportTask calls this and waits for the task
                                                      // before it returns.
                                                      task.setFileURL(path);
                                                      task.setMetadata(metadata);
                                                      task.setDefaultLanguageCode(QStringLiteral("en"));
                                                  });
    return 0;
}
