#pragma once

#include "BackgroundTask/ZNTaskDocument.h"

namespace zn {

// The master timecode values of a context's ZNProject, for background tasks.
class ZNProjectMasterTiming final : public ZNProjectTimingAccess {
public:
    static std::shared_ptr<const ZNProjectMasterTiming> shared();

    std::optional<ZNMasterTimingValues> read(ObjectContext& context) const override;
    // Sets only the values that differ, so an unchanged project gets no change to save or undo.
    void write(ObjectContext& context, const ZNMasterTimingValues& values) const override;
    void reloadTimeCodeOption(ObjectContext& context) const override;
    void refreshAfterTask(ObjectContext& mainContext) const override;
    bool refreshAfterTaskStep(ObjectContext& mainContext, ZNTaskRefreshProgress& progress,
                              std::optional<std::chrono::steady_clock::time_point> deadline) const override;
};

} // namespace zn
