// Report and export presets: keyed archives in binary property lists, read from the preset
// folders when the Report Builder or the export window opens and from any file the user imports.
// A preset that reads must write and read back with the same name and the same columns.

#include "FuzzSupport.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportPreset.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto preset = zn::ZNAdvancedReportBuildSetting::fromArchivedData(bytes)) {
        const auto again = zn::ZNAdvancedReportBuildSetting::fromArchivedData(preset->archivedData());
        ZN_FUZZ_CHECK(again.has_value());
        ZN_FUZZ_CHECK(again->name == preset->name);
        ZN_FUZZ_CHECK(again->scriptDataColumns.size() == preset->scriptDataColumns.size());
        ZN_FUZZ_CHECK(again->sortDescriptorKeys.size() == preset->sortDescriptorKeys.size());
    }
    if (const auto options = zn::ZNAdvancedGenericExportOptions::fromArchivedData(bytes)) {
        const auto again = zn::ZNAdvancedGenericExportOptions::fromArchivedData(options->archivedData());
        ZN_FUZZ_CHECK(again.has_value());
        ZN_FUZZ_CHECK(again->name == options->name);
        ZN_FUZZ_CHECK(again->order.size() == options->order.size());
        ZN_FUZZ_CHECK(again->selected.size() == options->selected.size());
    }
    zn::fuzz::settle();
    return 0;
}
