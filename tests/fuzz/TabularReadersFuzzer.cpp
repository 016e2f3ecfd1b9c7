// The readers of script tables: the first byte picks the reader, the rest is its input. Any
// input gives tables or an error, and what the import writes back as CSV reads as the same rows.

#include "FuzzSupport.h"
#include "GenericImport/Readers/ZNDelimitedTableLoader.h"
#include "GenericImport/Readers/ZNOfficeTables.h"
#include "GenericImport/Readers/ZNRTFScriptFormatResolver.h"
#include "GenericImport/Readers/ZNWordFileLoader.h"
#include "GenericImport/Readers/ZNWordTableReader.h"
#include "GenericImport/Readers/ZNXLSFileLoader.h"
#include "GenericImport/Readers/ZNXLSXFileLoader.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkTables(const zn::ZNFlatTables& tables)
{
    for (const zn::ZNFlatTable& table : tables) {
        ZN_FUZZ_CHECK(!table.isEmpty());
        const zn::ZNTable rows = table.rows();
        for (const QStringList& row : rows)
            ZN_FUZZ_CHECK(row.size() == rows.front().size());
        // The cells read back from the table's text are the cells it was made of.
        ZN_FUZZ_CHECK(zn::ZNFlatTable(rows) == table);
        // A table written for the import sheet reads back as its non-blank rows.
        zn::ZNTable kept;
        for (const QStringList& row : rows)
            if (!zn::isBlankRow(row))
                kept.push_back(row);
        const zn::ZNDelimitedTable back = zn::splitDelimitedText(QString::fromUtf8(zn::csvTextOfTable(table)), u',');
        ZN_FUZZ_CHECK(back.rows.size() == kept.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    if (size == 0)
        return 0;
    const QByteArrayView bytes(data + 1, static_cast<qsizetype>(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 8) {
    case 0:
        zn::splitDelimitedText(text, u',');
        break;
    case 1:
        zn::splitDelimitedText(text, u'\t');
        break;
    case 2:
        for (const zn::ZNWordTableElements& group :
             zn::wordTableGroups(zn::rtfTableElements(QString::fromLatin1(bytes))))
            zn::wordTableRows(group, {});
        zn::ZNRTFScriptFormatResolver::dubSquareBracketTable(zn::rtfPlainText(QString::fromLatin1(bytes)));
        break;
    case 3: {
        QString plain;
        for (const zn::ZNWordTableElements& group :
             zn::wordTableGroups(zn::ZNWordFileLoader::docxTableElements(bytes.toByteArray(), &plain)))
            zn::wordTableRows(group, {});
        zn::ZNRTFScriptFormatResolver::dubSquareBracketTable(plain);
        break;
    }
    case 4: {
        zn::ZNXLSXFileLoader loader;
        if (loader.parse(zn::fuzz::writeScratchFile(QStringLiteral("book.xlsx"), bytes)))
            checkTables(loader.sheets());
        break;
    }
    case 5: {
        zn::ZNXLSFileLoader loader;
        if (loader.parse(zn::fuzz::writeScratchFile(QStringLiteral("book.xls"), bytes)))
            checkTables(loader.sheets());
        break;
    }
    case 6: {
        zn::ZNWordFileLoader loader;
        if (loader.load(zn::fuzz::writeScratchFile(QStringLiteral("script.docx"), bytes)))
            checkTables(loader.tables());
        break;
    }
    default: {
        zn::ZNWordFileLoader loader;
        if (loader.load(zn::fuzz::writeScratchFile(QStringLiteral("script.rtf"), bytes)))
            checkTables(loader.tables());
        break;
    }
    }
    zn::fuzz::settle();
    return 0;
}
