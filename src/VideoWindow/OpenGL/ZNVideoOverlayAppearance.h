#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QColor>
#include <QMetaObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zn {

class UserDefaults;
class ZNProjectDocument;
class ZNProjectSetting;

// How the OpenGL cues look: the project's overlay settings and a few user defaults, read once
// into plain values the renderers read every frame on any thread. Built on the main thread
// (the constructor, then updateWithProjectSetting). A followed user default that changes
// updates the snapshot and posts kZNProjectScrollingTextSettingDidChangeNotification, on which
// owners build a new one; a locked snapshot (movie export) keeps its values.
class ZNVideoOverlayAppearance {
public:
    explicit ZNVideoOverlayAppearance(UserDefaults& defaults);
    ~ZNVideoOverlayAppearance();
    ZNVideoOverlayAppearance(const ZNVideoOverlayAppearance&) = delete;
    ZNVideoOverlayAppearance& operator=(const ZNVideoOverlayAppearance&) = delete;

    void updateWithProjectSetting(const ZNProjectSetting& setting, const ZNProjectDocument* document);
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    // Compares the followed defaults with their last values; answers whether any changed.
    bool userDefaultsDidChange();

    // Timecode text at a viewport: size 2 x H / 20 x relative size, within 10..200; cached per
    // viewport size. No font when the named one is not installed.
    ZNTextAttributes timecodeStringAttributesWithViewportSize(QSizeF viewport);
    static double timecodeFontSize(double relativeSize, double viewportHeight);
    QRectF timecodeStringRectWithSize(QSizeF text, QSizeF viewport) const;
    QRectF linePreviewAreaFrameWithViewportSize(QSizeF viewport) const;
    QRectF linePreviewAreaFrameWithViewportSize(QSizeF viewport, double textHeight) const;
    ZNTextAttributes linePreviewStringAttributesWithTextAreaSize(QSizeF area, double multiplier) const;
    // Cached per font size.
    ZNTextAttributes watermarkAttributesWithSize(double size, double multiplier);
    bool hasCachedWatermarkAttributes() const { return m_cachedWatermarkAttributes.has_value(); }

    // --- band and trigger
    bool rythmobandShown = false;
    double textScrollingSpeedInPointsPerSecond = 0.0;
    double triggerPosition = 0.0;
    QColor triggerColor;
    double triggerWidth = 0.0;
    double rythmobandHeight = 0.0;
    double rythmobandAlpha = 0.0;
    QColor rythmobandBaseTextColor;
    QColor rythmobandCurrentTextColor;
    bool rythmobandAltitudeAutoAdjustmentEnabled = false;
    QString pinnedCharacterUUID;
    bool useColouredText = false;
    // --- timecode
    bool timecodeShown = false;
    double timecodeAltitude = 0.0;
    double timecodeLatitude = 0.0;
    qint32 timecodePosition = 0;
    double timecodeAlpha = 0.0;
    QColor timecodeTextColor;
    QColor timecodeOutlineColor;
    double timecodeFontRelativeSize = 0.0;
    QString timecodeFontName;
    // --- line preview
    bool linePreviewShown = false;
    double linePreviewAltitude = 0.0;
    double linePreviewLatitude = 0.0;
    double linePreviewWidth = 0.0;
    QString linePreviewFontName;
    double linePreviewPrerollTime = 0.0;
    double linePreviewMinFontSize = 0.0;
    double linePreviewMaxFontSize = 0.0;
    bool linePreviewIncludingCharacterName = false;
    bool linePreviewIncludingOnScreenNote = false;
    bool linePreviewIncludingScriptText = false;
    double linePreviewAlpha = 0.0;
    bool linePreviewUseManualColor = false;
    QColor linePreviewMaunalColor;
    bool linePreviewShouldHideAfterLineEnds = false;
    QString linePreviewCustomFontName;
    bool linePreviewUseCustomFont = false;
    // --- streamers
    qint32 stramerMode = 0;
    bool streamerShown = false;
    double streamerWidth = 0.0;
    double streamerHeight = 0.0;
    double streamerDuration = 0.0;
    double streamerAltitude = 0.0;
    bool streamerUseManualColor = false;
    QColor streamerManualColor;
    // --- countdown
    bool countdownBeepEnabled = false;
    qint32 countdownMode = 0;
    double countdownPreroll = 0.0;
    double countdownDuration = 0.0;
    double countdownBeepFrequency = 0.0;
    double countdownBeepVolume = 0.0;
    bool countdownVisuallyShown = false;
    qint32 countdownVideoMode = 0;
    // --- waveform and ruler
    bool waveformShown = false;
    double waveformAlpha = 0.0;
    QColor waveformColor;
    QColor waveformBackgroundColor;
    double waveformAltitude = 0.0;
    double waveformHeight = 0.0;
    bool rulerShown = false;
    double rulerAlpha = 0.0;
    double rulerHeight = 0.0;
    double rulerAltitude = 0.0;
    bool dynamicComponenetsShown = false;
    // --- picture
    float videoBrightness = 0.0f;
    float videoScaleMult = 1.0f;
    bool reserveBottomSpaceForRythmobands = false;
    // --- watermark
    bool watermarkShown = false;
    QString watermarkText;
    QString watermarkFontName;
    double watermarkAltitude = 0.0;
    double watermarkLatitude = 0.0;
    double watermarkSize = 0.0;
    double watermarkAlpha = 0.0;
    QColor watermarkColor;
    // Set when the watermark's text must be made again; the watermark renderer clears it.
    bool shouldUpdateWatermark = true;

private:
    UserDefaults& m_defaults;
    QMetaObject::Connection m_connection;
    bool m_locked = false;
    QString m_prevWatermarkFontColorHex;
    std::optional<ZNTextAttributes> m_cachedWatermarkAttributes;
    double m_prevWatermarkFontSize = -1.0;
    std::optional<ZNTextAttributes> m_cachedTimecodeAttributes;
    QSizeF m_previousViewportSize;
};

} // namespace zn
