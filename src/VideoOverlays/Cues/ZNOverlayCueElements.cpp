/*
 * Ties overlay element kinds to the controllers that implement them. registerOverlayCueElements()
 * hands the element registry one maker per kind, and a controller is built only when its maker is
 * called.
 */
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
// The maker captures nothing and passes no arguments, so T needs a default constructor; the owner
// has to be given to the element afterwards.
template <class T> void add(ZNOverlayElementKind kind)
{
    ZNVideoOverlayElements::registerMaker(kind, [] { return std::make_unique<T>(); });
}
} // namespace

// A further cue class needs its own line here, with a kind not used by another line.
void registerOverlayCueElements()
{
    using Element = ZNOverlayElementKind;
    add<ZNVideoTimeCodeController>(Element::TimeCode);
    add<ZNVideoLinePreviewController>(Element::LinePreview);
    add<ZNVideoMaskController>(Element::Mask);
    add<ZNVideoRecordIndicatorController>(Element::RecordIndicator);
    add<ZNVideoPlaybackProgressController>(Element::PlaybackProgress);
    add<ZNVideoTelepromptController>(Element::Teleprompt);
    // Progress stands for the character progress; the playback one has its own kind above.
    add<ZNVideoCharacterProgressController>(Element::Progress);
    add<ZNVideoWaveFormController>(Element::WaveForm);
    add<ZNVideoRulerController>(Element::Ruler);
}

} // namespace zn
