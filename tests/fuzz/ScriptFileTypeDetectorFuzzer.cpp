// What kind of script or project a file is, told from its content: native text scripts in any
// encoding, our XML store, SQLite projects, and delimited text.

#include "Document/ZNScriptFileTypeDetector.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    // ".csv": a ".tab" or ".tsv" name would decide by itself, without reading.
    const QString path = zn::fuzz::writeScratchFile(QStringLiteral("script.csv"), bytes);
    zn::ZNScriptFileTypeDetector::isZarnelTextFile(path);
    zn::ZNScriptFileTypeDetector::isZarnelCoreDataXMLFile(path);
    zn::ZNScriptFileTypeDetector::isZarnel2SQLiteProjectWithData(bytes);
    if (const auto delimiter = zn::ZNScriptFileTypeDetector::isGenericCSVFile(path))
        ZN_FUZZ_CHECK(*delimiter == u'\t' || *delimiter == u',' || *delimiter == u';');
    zn::fuzz::settle();
    return 0;
}
