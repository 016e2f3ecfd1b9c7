/*
 * Paints a waveform into the scrolling strip buffer and holds a trigger line still over it. The
 * samples come from the media file in use or from setWaveform(), which turns that loading off.
 * didAttach() and reload() share one order: load the samples, redraw the buffer, make or drop the
 * trigger, then lay out. The trigger is a child of the strip and not of the buffer, so it does not
 * scroll.
 */
#include "VideoOverlays/Strips/ZNVideoWaveFormController.h"

#include "Common/Waveform/NNWaveFormHelper.h"
#include "Document/Document.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QPainter>

namespace zn {

namespace {
const QString kWaveformScale = QStringLiteral("zn_waveform_scale");
}

QRectF waveFormTriggerFrame(double width, double stripHeight, double t, double w, bool mirrored)
{
    const double x = mirrored ? (1 - t) * width : t * width - w;
    return {x, 0, w, stripHeight};
}

ZNVideoWaveFormController::ZNVideoWaveFormController()
{
    observeGroup(ZNSettingGroup::WaveForm, false, [this] {
        syncLook();
        layout();
        redraw();
    });
    observeGroup(ZNSettingGroup::OSD, true, [this] {
        syncTrigger();
        redraw();
    });
    // These settings move or recolour the line, so it is placed again without touching the
    // samples.
    for (quint32 group : {ZNSettingGroup::Trigger, ZNSettingGroup::TriggerPosition, ZNSettingGroup::Direction})
        observeGroup(group, true, [this] {
            didLayoutStrip();
            redraw();
        });
}

void ZNVideoWaveFormController::didAttach()
{
    m_gain = float(defaults().doubleForKey(kWaveformScale));
    // The flag keeps a second attach from adding another observer.
    if (!m_observingDefaults) {
        m_observingDefaults = true;
        observeDefaults([this] {
            const float gain = float(defaults().doubleForKey(kWaveformScale));
            // The observer also runs when the scale has not changed; comparing with the stored
            // gain avoids a needless repaint of the buffer.
            if (gain == m_gain)
                return;
            m_gain = gain;
            // The gain alters neither the times nor the size of the buffer, so its tiles are
            // repainted where they are.
            bufferLayer()->redraw();
            redraw();
        });
    }
    loadWaveform();
    syncLook();
    syncTrigger();
    layout();
}

void ZNVideoWaveFormController::reload()
{
    loadWaveform();
    syncLook();
    syncTrigger();
    layout();
}

void ZNVideoWaveFormController::setWaveform(std::optional<ZNStripWaveform> waveform)
{
    m_waveform = std::move(waveform);
    // Set even when no waveform is given, so an empty value keeps the strip blank and a later
    // reload() does not bring the media's sound back. The new samples show at the next buffer
    // redraw.
    m_ownWaveform = true;
}

void ZNVideoWaveFormController::loadWaveform()
{
    if (m_ownWaveform)
        return;
    // Cleared first, so that a missing document, context, media file or waveform leaves the strip
    // blank instead of showing the previous sound.
    m_waveform.reset();
    Document* document = overlayController() ? overlayController()->znDocument() : nullptr;
    ObjectContext* context = document ? document->managedObjectContext() : nullptr;
    ZNMediaFile* media = context ? ZNMediaFile::usingMediaFileInContext(context) : nullptr;
    const ZNWaveFormData* data =
        media ? media->waveFormDataWithPreferredLanguage(ZNLanguage::currentDefaultLanguageInContext(context))
              : nullptr;
    if (data)
        m_waveform = ZNStripWaveform{data->waveFormData(), 0, data->duration().value_or(0)};
}

ZNVideoStripController::Look ZNVideoWaveFormController::look() const
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return {};
    return {double(float(s->videoWaveFormSize().value_or(0))), double(float(s->videoWaveFormAltitude().value_or(0))),
            double(float(s->videoWaveFormTransparency().value_or(0)))};
}

void ZNVideoWaveFormController::syncLook()
{
    forceUpdate();
}

void ZNVideoWaveFormController::drawBuffer(QPainter& painter, const QSizeF& size, double start, double end,
                                           bool mirrored)
{
    if (!m_waveform)
        return;
    // The stretch is asked for relative to the waveform's own start: a buffer of 12 to 25 s over a
    // waveform starting at 2 s asks for 13 s from 10 s.
    const std::optional<QByteArray> sub = NNWaveformDataSubData(
        m_waveform->samples, true, start - m_waveform->startTime, end - start, m_waveform->duration, 8000);
    if (!sub)
        return;
    const ZNProjectSetting* s = setting();
    painter.setPen(QPen(s ? s->videoWaveFormColorAsSystemColor() : QColor(Qt::white), 1));
    NNWaveFormSubDataDrawInRect(&painter, *sub, !mirrored, 1, 1, defaults().doubleForKey(kWaveformScale),
                                QRectF(QPointF(0, 0), size));
}

void ZNVideoWaveFormController::syncTrigger()
{
    const ZNProjectSetting* s = setting();
    const bool shown = s && s->videoShowTrigger().value_or(false);
    if (!shown) {
        if (m_trigger)
            m_trigger->removeFromSuperlayer();
        m_trigger.reset();
        return;
    }
    // An existing line is reused, so repeated calls do not stack up layers in the strip.
    if (!m_trigger) {
        m_trigger = ZNVideoOverlayBaseLayer::create();
        m_trigger->setAnchorPoint({0, 0});
        m_trigger->setBackgroundColor(Qt::red);
        m_trigger->setOpacity(0.9);
        stripLayer()->addSublayer(m_trigger);
    }
    // A new line has no frame or setting colour yet; this gives it both without waiting for a
    // layout.
    didLayoutStrip();
}

void ZNVideoWaveFormController::didLayoutStrip()
{
    // The base layout calls this too, also while the trigger is switched off and there is no layer
    // to place.
    if (!m_trigger || !overlayController())
        return;
    const ZNProjectSetting* s = setting();
    m_trigger->setFrame(waveFormTriggerFrame(mainBounds().width(), stripLayer()->bounds().height(),
                                             overlayController()->triggerPosition(),
                                             double(float(s ? s->videoTriggerWidth().value_or(0) : 0)), mirrored()));
    if (s)
        m_trigger->setBackgroundColor(s->videoTriggerColorAsSystemColor());
}

QWidget* ZNVideoWaveFormController::makeSettingsView(ZNProjectSetting* s)
{
    if (!s)
        return nullptr;
    // The setting is captured by pointer in the closures and must live as long as the view.
    auto* view = new ZNCueSettingsView(s);
    view->addColour(
        QObject::tr("Colour"), [s] { return s->videoWaveFormColorAsSystemColor(); },
        [s](const QColor& c) { s->setVideoWaveFormColorAsSystemColor(c); });
    view->addFraction(
        QObject::tr("Size"), [s] { return s->videoWaveFormSize().value_or(0); },
        [s](double v) { s->setVideoWaveFormSize(v); });
    view->addFraction(
        QObject::tr("Altitude"), [s] { return s->videoWaveFormAltitude().value_or(0); },
        [s](double v) { s->setVideoWaveFormAltitude(v); });
    view->addFraction(
        QObject::tr("Transparency"), [s] { return s->videoWaveFormTransparency().value_or(0); },
        [s](double v) { s->setVideoWaveFormTransparency(v); });
    return view;
}

} // namespace zn
