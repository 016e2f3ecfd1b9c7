// Report and export presets: keyed archives in binary property lists, read from the preset
// folders when the Report Builder or the export window opens and from any file the user imports.
// A preset that reads must write and read back with the same name and the same columns.

#include "FuzzSupport.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportPreset.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include <cstddef>
#include <cstdint>

namespace {

// A preset read from the bytes, written and read again, is the same as far as same() looks.
template <class Preset, class Same> void readsBackTheSame(const QByteArray& bytes, Same same)
{
    const auto first = Preset::fromArchivedData(bytes);
    if (!first)
        return;
    const auto again = Preset::fromArchivedData(first->archivedData());
    ZN_FUZZ_CHECK(again.has_value());
    ZN_FUZZ_CHECK(again->name == first->name);
    ZN_FUZZ_CHECK(same(*first, *again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readsBackTheSame<zn::ZNAdvancedReportBuildSetting>(bytes, [](const auto& a, const auto& b) {
        return a.scriptDataColumns.size() == b.scriptDataColumns.size() &&
               a.sortDescriptorKeys.size() == b.sortDescriptorKeys.size();
    });
    readsBackTheSame<zn::ZNAdvancedGenericExportOptions>(bytes, [](const auto& a, const auto& b) {
        return a.order.size() == b.order.size() && a.selected.size() == b.selected.size();
    });
    zn::fuzz::settle();
    return 0;
}
