/*
 * Copies user defaults and project settings into plain fields, then derives font attributes and
 * rectangles for the timecode, line preview and watermark from them. The constructor fills the
 * fields backed by user defaults and subscribes to their changes; updateWithProjectSetting fills
 * the rest and has to run before the layout methods that read them. A later change of a default
 * goes through userDefaultsDidChange, which compares fields with stored values, drops the cached
 * watermark attributes where needed and posts a notification. Project settings are not followed
 * this way and reach the fields only through updateWithProjectSetting.
 */
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QFontDatabase>

#include <algorithm>

namespace zn {

namespace {

const QString kUseColouredText = QStringLiteral("use_coloured_text");
const QString kVideoBrightness = QStringLiteral("video_brightness");
const QString kReserveSpaceForBands = QStringLiteral("reserve_space_for_bands");
const QString kVideoSizeMult = QStringLiteral("zn_video_size_mult");
const QString kWatermarkText = QStringLiteral("zn_wm_lasttext");
const QString kWatermarkAltitude = QStringLiteral("zn_wm_alt");
const QString kWatermarkLatitude = QStringLiteral("zn_wm_lati");
const QString kWatermarkFont = QStringLiteral("zn_wtmk_font");
const QString kWatermarkSize = QStringLiteral("zn_wm_size");
const QString kWatermarkColor = QStringLiteral("zn_wm_color");
const QString kWatermarkAlpha = QStringLiteral("zn_wm_trans");
const QString kWatermarkShow = QStringLiteral("zn_wtmk_show");
const QString kUseCustomFontPreview = QStringLiteral("zn_use_custom_font_preview");
const QString kScrollingTextSettingDidChange = QStringLiteral("kZNProjectScrollingTextSettingDidChangeNotification");

// A missing setting reads as 0. The trip through float rounds the value to single precision, so
// 0.1 comes out as about 0.1000000015.
double f(std::optional<double> v)
{
    return double(float(v.value_or(0.0)));
}

std::optional<ZNTextFont> installedFont(const QString& name, double size, bool bold = false)
{
    // The family name has to match an installed one exactly, including case. Callers get no font
    // otherwise and choose their own fallback.
    if (name.isEmpty() || !QFontDatabase::families().contains(name))
        return std::nullopt;
    return ZNTextFont{name, size, bold, false};
}

} // namespace

ZNVideoOverlayAppearance::ZNVideoOverlayAppearance(UserDefaults& defaults) : m_defaults(defaults)
{
    useColouredText = defaults.boolForKey(kUseColouredText);
    videoBrightness = float(defaults.doubleForKey(kVideoBrightness));
    reserveBottomSpaceForRythmobands = defaults.boolForKey(kReserveSpaceForBands);
    videoScaleMult = float(defaults.doubleForKey(kVideoSizeMult));
    watermarkText = defaults.stringForKey(kWatermarkText);
    // The narrowing to float here has to match the one in userDefaultsDidChange. If only one side
    // were rounded, an unchanged 0.1 would compare as different on every notification.
    watermarkAltitude = double(float(defaults.doubleForKey(kWatermarkAltitude)));
    watermarkLatitude = double(float(defaults.doubleForKey(kWatermarkLatitude)));
    watermarkFontName = defaults.stringForKey(kWatermarkFont);
    watermarkSize = double(float(defaults.doubleForKey(kWatermarkSize)));
    // The colour is remembered as its hex text, since that is what userDefaultsDidChange compares;
    // watermarkColor is only parsed from it.
    m_prevWatermarkFontColorHex = defaults.stringForKey(kWatermarkColor);
    watermarkAlpha = double(float(defaults.doubleForKey(kWatermarkAlpha)));
    watermarkShown = defaults.boolForKey(kWatermarkShow);
    linePreviewUseCustomFont = defaults.boolForKey(kUseCustomFontPreview);
    watermarkColor = colorFromHexadecimalValue(m_prevWatermarkFontColorHex);
    // The direct connection runs the lambda at once, on whichever thread emits valueChanged. Its
    // context object is the defaults, not this object, so Qt does not drop the connection when
    // this object dies; the destructor has to.
    m_connection = QObject::connect(
        &defaults, &UserDefaults::valueChanged, &defaults, [this](const QString&) { userDefaultsDidChange(); },
        Qt::DirectConnection);
}

ZNVideoOverlayAppearance::~ZNVideoOverlayAppearance()
{
    // The lambda holds a bare this pointer, which a later valueChanged would use after destruction
    // if the connection stayed.
    QObject::disconnect(m_connection);
}

// Each optional cue has a shown flag, and its detail fields are read only when that flag is on.
// For a hidden cue they keep their earlier values, so readers should test the flag first.
void ZNVideoOverlayAppearance::updateWithProjectSetting(const ZNProjectSetting& s, const ZNProjectDocument* document)
{
    rythmobandShown = s.videoShowScrollLines().value_or(false);
    const double speed = s.videoScrollTextSpeed().value_or(0.0);
    // A speed of zero counts as unset and becomes 200 points per second, just like a missing one,
    // so the band does not stand still.
    textScrollingSpeedInPointsPerSecond = speed == 0.0 ? 200.0 : speed;
    triggerPosition = f(s.videoTriggerOffset());
    triggerColor = s.videoTriggerColorAsSystemColor();
    triggerWidth = f(s.videoTriggerWidth());
    if (rythmobandShown) {
        rythmobandHeight = f(s.videoScrollTextBarSize());
        // Settings store transparency while the fields hold opacity: 0.25 becomes 0.75, and a
        // missing value becomes fully opaque.
        rythmobandAlpha = double(1.0f - float(s.videoScrollTextBarTransparency().value_or(0.0)));
        rythmobandBaseTextColor = s.videoScrollTextColorAsSystemColor();
        rythmobandCurrentTextColor = s.videoScrollTextHighlightColorAsSystemColor();
        rythmobandAltitudeAutoAdjustmentEnabled = s.videoScrollTextAltitudeMode().value_or(0) == 0;
    }
    // With no document, or none pinned in it, the UUID ends up as an empty string.
    const std::optional<QString> pinned = document ? document->pinnedCharacterUUIDIfExists() : std::nullopt;
    pinnedCharacterUUID = pinned.value_or(QString());

    timecodeShown = s.videoShowTimeCode().value_or(false);
    if (timecodeShown) {
        timecodeAltitude = f(s.videoTimeCodeAltitude());
        timecodeLatitude = f(s.videoTimeCodeHorizontal());
        timecodePosition = qint32(s.videoTimeCodePosition().value_or(0));
        timecodeAlpha = 1.0 - f(s.videoTimeCodeTransparency());
        timecodeTextColor = s.videoTimeCodeColorAsSystemColor();
        timecodeOutlineColor = s.videoTimeCodeBorderColorAsSystemColor();
        timecodeFontRelativeSize = f(s.videoTimeCodeSize());
        timecodeFontName = s.videoTimeCodeFont().value_or(QString());
    }

    linePreviewShown = s.videoLinePreviewMode().value_or(0) != 0;
    if (linePreviewShown) {
        // The sign is flipped here, so a setting of 0.1 is stored as -0.1 and
        // linePreviewAreaFrameWithViewportSize can simply add the offset to y.
        linePreviewAltitude = -f(s.videoLinePreviewAltitude());
        linePreviewLatitude = f(s.videoLinePreviewHorizontal());
        linePreviewWidth = f(s.videoLinePreviewWidth());
        linePreviewFontName = s.videoLinePreviewTextFontName().value_or(QString());
        linePreviewPrerollTime = s.videoLinePreviewPreroll().value_or(1.0);
        linePreviewMinFontSize = double(float(s.videoLinePreviewTextMinimumFontSize().value_or(10)));
        linePreviewMaxFontSize = double(float(s.videoLinePreviewTextMaximumFontSize().value_or(50)));
        linePreviewIncludingCharacterName = s.videoLinePreviewShowCharacterName().value_or(false);
        const qint64 content = s.videoLinePreviewContentMode().value_or(0);
        // Mode 0, also the default, gives script text only; mode 1 gives on-screen notes only; any
        // other value turns on both.
        linePreviewIncludingOnScreenNote = content != 0;
        linePreviewIncludingScriptText = content != 1;
        linePreviewAlpha = double(1.0f - float(s.videoLinePreviewTransparency().value_or(0.0)));
        linePreviewUseManualColor = s.videoLinePreviewBackgroundColorMode().value_or(0) == 1;
        linePreviewMaunalColor = s.videoLinePreviewBackgroundColorAsSystemColor();
        // Opacity is written into the colour itself, so linePreviewAlpha must already be computed
        // and the colour already read; assigning the colour afterwards would lose it.
        linePreviewMaunalColor.setAlphaF(float(linePreviewAlpha));
        linePreviewShouldHideAfterLineEnds = s.videoLinePreviewSubtitleMode().value_or(false);
        linePreviewCustomFontName = s.videoScrollTextFontName().value_or(QString());
    }

    stramerMode = qint32(s.videoStreamerLineMode().value_or(0));
    // Mode 0 or a missing mode means no streamers; any other value shows them, and stramerMode
    // keeps which one.
    streamerShown = stramerMode != 0;
    if (streamerShown) {
        streamerWidth = f(s.videoStreamerWidth());
        streamerHeight = f(s.videoStreamerSize());
        streamerDuration = s.videoStreamerDuration().value_or(0.0);
        streamerAltitude = f(s.videoStreamerAltitude());
        streamerUseManualColor = s.videoStreamerColorMode().value_or(0) == 1;
        streamerManualColor = s.videoStreamerColorAsSystemColor();
    }

    countdownBeepEnabled = s.videoCountdownMode().value_or(0) != 0;
    if (countdownBeepEnabled) {
        countdownMode = qint32(s.videoCountdownMode().value_or(0));
        countdownPreroll = s.videoCountdownTime().value_or(3.0);
        countdownDuration = s.videoCountdownDuration().value_or(0.5);
        countdownBeepFrequency = s.videoCountdownFrequency().value_or(1000.0);
        countdownBeepVolume = s.videoCountdownVolume().value_or(5.0);
    }
    // The visual countdown has its own option, independent of the beep, so either can be on alone.
    // The preroll and duration above are refreshed only when the beep is on.
    countdownVisuallyShown = s.videoCountdownOption().value_or(0) != 0;
    if (countdownVisuallyShown)
        countdownVideoMode = qint32(s.videoCountdownOption().value_or(0));

    waveformShown = s.videoShowWaveForm().value_or(false);
    if (waveformShown) {
        waveformAlpha = double(1.0f - float(s.videoWaveFormTransparency().value_or(0.0)));
        waveformColor = s.videoWaveFormColorAsSystemColor();
        waveformBackgroundColor = s.videoWaveFormBorderColorAsSystemColor();
        waveformAltitude = f(s.videoWaveFormAltitude());
        waveformHeight = f(s.videoWaveFormSize());
    }
    rulerShown = s.videoShowRuler().value_or(false);
    if (rulerShown) {
        rulerAlpha = double(1.0f - float(s.videoRulerTransparency().value_or(0.0)));
        rulerHeight = f(s.videoRulerSize());
        rulerAltitude = f(s.videoRulerAltitude());
    }
    dynamicComponenetsShown = waveformShown || rulerShown;
}

// Brings every followed field up to date before telling anyone, so listeners to the notification
// see a consistent set. One call posts at most once, however many fields changed, and posts
// nothing when all are equal.
bool ZNVideoOverlayAppearance::userDefaultsDidChange()
{
    // A locked object ignores the change entirely: no field, cache or flag moves and nothing is
    // posted.
    if (m_locked)
        return false;
    const UserDefaults& d = m_defaults;
    bool changed = false;
    bool recolour = false;
    // Assigns only on a difference and reports it, so the caller can add the side effects that
    // belong to that field. It also raises the shared changed flag.
    auto follow = [&changed](auto& field, const auto& value) {
        if (field == value)
            return false;
        field = value;
        changed = true;
        return true;
    };
    follow(useColouredText, d.boolForKey(kUseColouredText));
    follow(videoBrightness, float(d.doubleForKey(kVideoBrightness)));
    follow(reserveBottomSpaceForRythmobands, d.boolForKey(kReserveSpaceForBands));
    follow(videoScaleMult, float(d.doubleForKey(kVideoSizeMult)));
    if (follow(watermarkText, d.stringForKey(kWatermarkText)))
        shouldUpdateWatermark = true;
    // Position changes leave the text attributes valid, so neither the cache nor
    // shouldUpdateWatermark is touched.
    follow(watermarkAltitude, double(float(d.doubleForKey(kWatermarkAltitude))));
    follow(watermarkLatitude, double(float(d.doubleForKey(kWatermarkLatitude))));
    if (follow(watermarkSize, double(float(d.doubleForKey(kWatermarkSize))))) {
        m_cachedWatermarkAttributes.reset();
        shouldUpdateWatermark = true;
    }
    if (follow(watermarkFontName, d.stringForKey(kWatermarkFont))) {
        m_cachedWatermarkAttributes.reset();
        shouldUpdateWatermark = true;
    }
    if (follow(watermarkAlpha, double(float(d.doubleForKey(kWatermarkAlpha))))) {
        m_cachedWatermarkAttributes.reset();
        recolour = true;
    }
    // The colour is part of the cached attributes, so the cache is dropped, the text is marked for
    // remaking and the QColor is parsed again below.
    if (follow(m_prevWatermarkFontColorHex, d.stringForKey(kWatermarkColor))) {
        m_cachedWatermarkAttributes.reset();
        shouldUpdateWatermark = true;
        recolour = true;
    }
    if (follow(watermarkShown, d.boolForKey(kWatermarkShow))) {
        m_cachedWatermarkAttributes.reset();
        shouldUpdateWatermark = true;
        recolour = true;
    }
    follow(linePreviewUseCustomFont, d.boolForKey(kUseCustomFontPreview));
    // This has to come before the post, or listeners would read the old colour alongside the new
    // values.
    if (recolour)
        watermarkColor = colorFromHexadecimalValue(d.stringForKey(kWatermarkColor));
    if (changed)
        NotificationCenter::defaultCenter().post(kScrollingTextSettingDidChange, nullptr);
    return changed;
}

// A relative size of 0.5 in a viewport 1080 high gives 0.5 * 2 * 1080 / 20 = 54. A relative size
// of 0.05 gives 5.4, raised to 10, and 2.0 gives 216, cut to 200.
double ZNVideoOverlayAppearance::timecodeFontSize(double relativeSize, double viewportHeight)
{
    return std::max(10.0, std::min(200.0, relativeSize * 2.0 * viewportHeight / 20.0));
}

ZNTextAttributes ZNVideoOverlayAppearance::timecodeStringAttributesWithViewportSize(QSizeF viewport)
{
    // Only the viewport size is compared. The timecode font, size and colours are not part of the
    // key, so they must be set before the first call.
    if (m_cachedTimecodeAttributes && viewport.width() == m_previousViewportSize.width() &&
        viewport.height() == m_previousViewportSize.height())
        return *m_cachedTimecodeAttributes;
    const double size = timecodeFontSize(timecodeFontRelativeSize, viewport.height());
    ZNTextAttributes a;
    // An empty name selects the system's fixed-width family. A name that is set but not installed
    // leaves the font unset instead of falling back to it.
    if (timecodeFontName.isEmpty()) {
        a.font = ZNTextFont{QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), size, false, false};
    } else {
        a.font = installedFont(timecodeFontName, size);
    }
    a.strokeWidth = -3.0;
    // An invalid QColor stands for no colour chosen, hence black for the outline and white for the
    // fill.
    a.strokeColour = timecodeOutlineColor.isValid() ? timecodeOutlineColor : QColor(Qt::black);
    a.foregroundColour = timecodeTextColor.isValid() ? timecodeTextColor : QColor(Qt::white);
    m_cachedTimecodeAttributes = a;
    m_previousViewportSize = viewport;
    return a;
}

QRectF ZNVideoOverlayAppearance::timecodeStringRectWithSize(QSizeF text, QSizeF viewport) const
{
    // The fractions apply to the space left over after the text, so values from 0 to 1 keep text
    // that fits inside the viewport. With 1600 by 1000 left over, latitude 0.1 and altitude 0.25,
    // position 0 gives (1440, 250), 1 gives (160, 250), 2 gives (1440, 750) and 3 gives (160,
    // 750).
    const double dw = viewport.width() - text.width(), dh = viewport.height() - text.height();
    const double lat = timecodeLatitude, alt = timecodeAltitude;
    QPointF origin;
    switch (timecodePosition) {
    case 0:
        origin = {dw - dw * lat, dh * alt};
        break;
    case 1:
        origin = {dw * lat, dh * alt};
        break;
    case 2:
        origin = {dw - dw * lat, dh - dh * alt};
        break;
    case 3:
        origin = {dw * lat, dh - dh * alt};
        break;
    // An unknown position leaves the origin at (0, 0).
    default:
        break;
    }
    return QRectF(origin, text);
}

QRectF ZNVideoOverlayAppearance::linePreviewAreaFrameWithViewportSize(QSizeF viewport) const
{
    // Passes the greatest height the other overload allows, giving the full area regardless of the
    // text.
    return linePreviewAreaFrameWithViewportSize(viewport, viewport.height() - 100.0);
}

QRectF ZNVideoOverlayAppearance::linePreviewAreaFrameWithViewportSize(QSizeF viewport, double textHeight) const
{
    const double W = viewport.width(), H = viewport.height();
    // The area is centred, then shifted by fractions of the viewport less 100. For 1920 by 1080,
    // width 0.5, latitude 0.1, altitude -0.1 and text 200 high: w is 910, x is 182 + 505 = 687 and
    // y is -98 + 440 = 342.
    const double w = linePreviewWidth * (W - 100.0);
    const double h = std::min(textHeight, H - 100.0);
    return QRectF(linePreviewLatitude * (W - 100.0) + (W - w) / 2.0, linePreviewAltitude * (H - 100.0) + (H - h) / 2.0,
                  w, h);
}

ZNTextAttributes ZNVideoOverlayAppearance::linePreviewStringAttributesWithTextAreaSize(QSizeF area,
                                                                                       double multiplier) const
{
    // The longer side divided by 30, held within the minimum and maximum; the maximum is applied
    // last and wins if the two cross. The multiplier comes after the limits, so a 1500-wide area
    // gives 50, and 100 at multiplier 2 even with a maximum of 50.
    const double size = std::min(std::max(std::max(area.width(), area.height()) / 30.0, linePreviewMinFontSize),
                                 linePreviewMaxFontSize) *
                        multiplier;
    ZNTextAttributes a;
    // With no name set, the text is bold in an unnamed family. A chosen name is used as it stands,
    // without checking that it is installed.
    a.font = linePreviewFontName.isEmpty() ? ZNTextFont{QString(), size, true, false}
                                           : ZNTextFont{linePreviewFontName, size, false, false};
    a.foregroundColour = QColor(Qt::white);
    return a;
}

ZNTextAttributes ZNVideoOverlayAppearance::watermarkAttributesWithSize(double size, double multiplier)
{
    const double fontSize = size * multiplier;
    // The key is the product, so 20 at multiplier 2 and 40 at multiplier 1 share one entry. Font
    // name and colour are not compared; userDefaultsDidChange resets the cache when they change.
    if (m_cachedWatermarkAttributes && fontSize == m_prevWatermarkFontSize)
        return *m_cachedWatermarkAttributes;
    ZNTextAttributes a;
    a.font = installedFont(watermarkFontName, fontSize);
    // Unlike the timecode, the watermark always gets a font: a missing family falls back to bold
    // in an unnamed one.
    if (!a.font)
        a.font = ZNTextFont{QString(), fontSize, true, false};
    a.foregroundColour = watermarkColor.isValid() ? watermarkColor : QColor(Qt::white);
    m_cachedWatermarkAttributes = a;
    m_prevWatermarkFontSize = fontSize;
    return a;
}

} // namespace zn
