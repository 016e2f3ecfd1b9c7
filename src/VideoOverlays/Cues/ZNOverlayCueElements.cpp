#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/LinePreview/ZNVideoLinePreviewController.h"
#include "VideoOverlays/Masks/ZNVideoMaskController.h"
#include "VideoOverlays/Progress/ZNVideoCharacterProgressController.h"
#include "VideoOverlays/Progress/ZNVideoPlaybackProgressController.h"
#include "VideoOverlays/Record/ZNVideoRecordIndicatorController.h"
#include "VideoOverlays/Strips/ZNVideoRulerController.h"
#include "VideoOverlays/Strips/ZNVideoWaveFormController.h"
#include "VideoOverlays/Teleprompter/ZNVideoTelepromptController.h"
#include "VideoOverlays/TimeCode/ZNVideoTimeCodeController.h"

namespace zn {

namespace {
template <class T> void add(ZNOverlayElementKind kind)
{
    ZNVideoOverlayElements::registerMaker(kind, [] { return std::make_unique<T>(); });
}
} // namespace

void registerOverlayCueElements()
{
    using K = ZNOverlayElementKind;
    add<ZNVideoTimeCodeController>(K::TimeCode);
    add<ZNVideoLinePreviewController>(K::LinePreview);
    add<ZNVideoMaskController>(K::Mask);
    add<ZNVideoRecordIndicatorController>(K::RecordIndicator);
    add<ZNVideoPlaybackProgressController>(K::PlaybackProgress);
    add<ZNVideoTelepromptController>(K::Teleprompt);
    add<ZNVideoCharacterProgressController>(K::Progress);
    add<ZNVideoWaveFormController>(K::WaveForm);
    add<ZNVideoRulerController>(K::Ruler);
}

} // namespace zn
