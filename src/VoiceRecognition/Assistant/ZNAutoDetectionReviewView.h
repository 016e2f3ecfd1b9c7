#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zn {

// What the detection assistant's window does for the controller: the views of the review, the
// start sheet and the controls. The controller calls these on the main thread, in the order its
// pipeline needs them; every operation has an empty default, so a window implements what it
// shows and a headless controller runs with no view at all.
class ZNAutoDetectionReviewView {
public:
    virtual ~ZNAutoDetectionReviewView() = default;

    // The window that carries the progress sheet and the alerts; null when there is none.
    virtual QWidget* assistantWindow() { return nullptr; }

    // Window load: the character names of the project's characters for the rows' pop-ups.
    virtual void loadCharacters() { }
    // Shows the start sheet; it answers through the controller's startSheetDidFinish or
    // startSheetDidCancel.
    virtual void presentAssetSelectWindow() { }

    // Building the review, in this order (hasStoreZoomLevel skips the fit).
    virtual void loadPlayer() { }
    virtual void loadWaveFormPreview() { }
    virtual void updateWaveFormPreview() { }
    virtual void scaleWaveFormPreviewToFit() { }
    virtual void loadAudioBlockViews() { }
    virtual void layoutAudioBlockViews() { }
    virtual void loadScriptNodeViews() { }
    virtual void layoutScriptNodeViews() { }
    virtual void prepareConnectionStatusView() { }

    // The preview and the player.
    virtual void syncTimelineScaleSlider() { }
    virtual void layoutWaveFormView() { }
    virtual void stopPlayerPreview() { }

    // The review's progress figure changed (rows covered, confirmed, tentative).
    virtual void updateDetectionProgress() { }

    // The state was emptied: no rows, no block rows, no preview data, an empty status view.
    virtual void clearReview() { }
    // The gap and minimum-length controls show these values (seconds).
    virtual void showAudioBlockMergeThreshold(double seconds) { (void)seconds; }
    virtual void showAudioBlockMinimumLength(double seconds) { (void)seconds; }

    // Asks "Resets the AutoSynch Assistant?" with OK and Cancel; reset runs on OK only.
    virtual void confirmReset(std::function<void()> reset) { (void)reset; }

    // A pass started or ended (finished, failed or cancelled): while one runs, nothing of the
    // review may be changed.
    virtual void passRunningChanged(bool running) { (void)running; }
};

} // namespace zn
