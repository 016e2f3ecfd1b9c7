/*
 * Keeps a tree of layers with scrolling text bands over the video: a top controller owns one
 * controller per scene, and each of those owns one band per character option. A time change runs
 * down the tree, where each level passes the times to its children and sorts them into visible and
 * invisible lists. Layout then reads those lists to attach, detach and place layers, so sorting
 * has to come before it. The lists hold raw pointers into the owning vectors and must be emptied
 * or rebuilt whenever the owned controllers change. Setting and pinned character notifications
 * trigger the same steps, and hit tests read the frames left by the last layout.
 */
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "VideoOverlays/RhythmoBand/ZNVideoOverlayScrollingTextSettingController.h"
#include "VideoOverlays/VideoOverlaysLog.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

// Compares senders by address, so a change in another project's settings is ignored. Without an
// overlay or a setting the answer is false.
bool isSettingOf(const Notification& n, const ZNVideoOverlayController* overlay)
{
    const ZNProjectSetting* s = overlay ? overlay->projectSetting() : nullptr;
    return s && n.sender == s;
}

QRectF mainBounds(const ZNVideoOverlayController* overlay)
{
    return overlay && overlay->mainLayer() ? overlay->mainLayer()->bounds() : QRectF();
}

} // namespace

// ------------------------------------------------------------------------------- scene

ZNVideoScrollingTextSceneController::ZNVideoScrollingTextSceneController(ZNVideoOverlayController* overlayController,
                                                                         ZNScene* scene)
    : m_overlay(overlayController), m_scene(scene)
{
    m_layer = ZNVideoOverlayBaseLayer::create();
    m_layer->setAnchorPoint({0, 0});
    m_layer->setName(QStringLiteral("scene"));
    const ZNSceneCharacterOption* pinned = m_scene ? m_scene->pinnedSceneCharacter() : nullptr;
    m_pinnedCharacter = pinned ? pinned->character() : nullptr;
    const ZNProjectSetting* s = m_overlay ? m_overlay->projectSetting() : nullptr;
    // Bands receive this controller while it is still being constructed, so the font and pinned
    // character are in place before the first band is made.
    m_font = s ? s->videoScrollingTextFont() : QFont();
    if (ZNVideoOverlayDataController* data = m_overlay ? m_overlay->dataController() : nullptr)
        for (ZNSceneCharacterOption* option : data->characterOptionsInScene(m_scene))
            m_bands.push_back(std::make_unique<ZNVideoScrollingTextCharacterController>(m_overlay, this,
                                                                                        option->character(), option));
    // Both callbacks capture this, so they must not run after the controller is gone.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(detail::settingGroupNotification(ZNSettingGroup::ScrollingText),
                                                nullptr, [this](const Notification& n) {
                                                    if (!isSettingOf(n, m_overlay))
                                                        return;
                                                    // The bands need the new font before layout places
                                                    // them.
                                                    syncFont();
                                                    layout();
                                                }));
    // The sender is not checked: a pin change in any scene makes this controller read its own
    // scene's pin again.
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNPinnedCharacterDidChangeNotification), nullptr,
                                                [this](const Notification&) { syncPinnedCharacter(); }));
}

ZNVideoScrollingTextSceneController::~ZNVideoScrollingTextSceneController()
{
    // Bands keep a pointer to this controller, so they are destroyed while it is still whole.
    m_bands.clear();
    m_layer->removeFromSuperlayer();
}

// A new pin changes only which row each band gets, so the visible and invisible lists stay as they
// are.
void ZNVideoScrollingTextSceneController::syncPinnedCharacter()
{
    const ZNSceneCharacterOption* pinned = m_scene ? m_scene->pinnedSceneCharacter() : nullptr;
    m_pinnedCharacter = pinned ? pinned->character() : nullptr;
    layout();
}

void ZNVideoScrollingTextSceneController::syncFont()
{
    const ZNProjectSetting* s = m_overlay ? m_overlay->projectSetting() : nullptr;
    m_font = s ? s->videoScrollingTextFont() : QFont();
    for (const auto& band : m_bands)
        band->setFont(m_font);
}

void ZNVideoScrollingTextSceneController::prepareForTime(double startTime, double endTime, double currentTime)
{
    m_startTime = startTime;
    m_endTime = endTime;
    m_currentTime = currentTime;
    prepareCharacterControllers();
}

// Sorts the bands for the stored times. The visible list keeps the order of the bands, and layout
// refers to bands by their index in it.
void ZNVideoScrollingTextSceneController::prepareCharacterControllers()
{
    m_visible.clear();
    m_invisible.clear();
    for (const auto& band : m_bands) {
        // Visibility is asked only after the band has been given the new times.
        band->prepareForTime(m_startTime, m_endTime, m_currentTime);
        (band->visible() ? m_visible : m_invisible).push_back(band.get());
    }
}

void ZNVideoScrollingTextSceneController::layout()
{
    if (!m_overlay)
        return;
    // Held in a local so that it lasts through all the layer changes below.
    auto tx = m_overlay->layoutTransaction(m_textController);
    m_layer->setFrame(m_overlay->mainLayer() ? m_overlay->mainLayer()->frame() : QRectF());
    // Detaches only bands that hang on this scene's layer, so repeated layouts leave already
    // detached ones alone.
    for (ZNVideoScrollingTextCharacterController* band : m_invisible)
        if (band->layer()->superlayer() == m_layer.get())
            band->layer()->removeFromSuperlayer();
    m_rowInput.clear();
    // One entry per visible band at the same index, which lets the row result point back into the
    // visible list. The null test keeps a band without a character from counting as pinned when
    // nothing is pinned.
    for (const ZNVideoScrollingTextCharacterController* band : m_visible)
        m_rowInput.push_back({band->order(), m_pinnedCharacter && band->character() == m_pinnedCharacter});
    RhythmoBand::layoutRows(m_rowInput, m_pinnedCharacter != nullptr, m_rows);
    for (std::size_t row = 0; row < m_rows.bandOfRow.size(); ++row) {
        ZNVideoScrollingTextCharacterController* band = m_visible[m_rows.bandOfRow[row]];
        if (band->layer()->superlayer() != m_layer.get())
            m_layer->addSublayer(band->layer());
        // Rows are counted from firstRow: if it is 1 and two bands are visible, they get indexes 1
        // and 2.
        band->layoutWithIndex(int(row) + m_rows.firstRow);
    }
}

// Joins the word spans of all bands, visible or not, with NaN standing for no words. Spans 2 to 5,
// NaN and 4 to 9 give 2 to 9; if no band has words, the result stays NaN.
RhythmoBand::SceneWords ZNVideoScrollingTextSceneController::wordSpan() const
{
    RhythmoBand::SceneWords all{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    for (const auto& band : m_bands) {
        const RhythmoBand::SceneWords words = band->wordSpan();
        if (std::isnan(words.start))
            continue;
        // The NaN test is needed because std::min and std::max return their first argument when it
        // is NaN, so the total would never leave its starting value.
        all.start = std::isnan(all.start) ? words.start : std::min(all.start, words.start);
        all.end = std::isnan(all.end) ? words.end : std::max(all.end, words.end);
    }
    return all;
}

// Works with the times from the last prepareForTime. Reloaded bands may differ in visibility, so
// they are sorted again before layout.
void ZNVideoScrollingTextSceneController::reload()
{
    for (const auto& band : m_bands)
        band->reload();
    prepareCharacterControllers();
    layout();
}

void ZNVideoScrollingTextSceneController::didUpdateData()
{
    for (const auto& band : m_bands)
        band->didUpdateData();
}

// ------------------------------------------------------------------------------- top

ZNVideoScrollingTextController::ZNVideoScrollingTextController()
{
    m_scrollingTextLayer = ZNVideoOverlayBaseLayer::create();
    m_scrollingTextLayer->setAnchorPoint({0, 0});
    m_scrollingTextLayer->setName(QStringLiteral("scrollingText"));
    m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
        detail::settingGroupNotification(ZNSettingGroup::DoneLines), nullptr, [this](const Notification& n) {
            if (!isSettingOf(n, m_overlay))
                return;
            // Rebuilding sorts the new scene controllers but attaches no layers, hence the layout
            // that follows.
            reloadSceneControllers();
            layout();
        }));
}

ZNVideoScrollingTextController::~ZNVideoScrollingTextController()
{
    removeSceneControllers();
}

void ZNVideoScrollingTextController::registerMaker()
{
    ZNVideoOverlayElements::registerMaker(ZNOverlayElementKind::ScrollingText,
                                          [] { return std::make_unique<ZNVideoScrollingTextController>(); });
}

void ZNVideoScrollingTextController::setOverlayController(ZNVideoOverlayController* controller)
{
    // The overlay and scene list are set first because loading builds one controller from each
    // scene and hands it the overlay.
    m_overlay = controller;
    m_scenes =
        m_overlay && m_overlay->dataController() ? m_overlay->dataController()->scenes() : std::vector<ZNScene*>();
    loadSceneControllers();
}

void ZNVideoScrollingTextController::loadSceneControllers()
{
    if (m_loaded)
        return;
    for (ZNScene* scene : m_scenes) {
        auto controller = std::make_unique<ZNVideoScrollingTextSceneController>(m_overlay, scene);
        // The scene passes this pointer on when it opens its layout transaction, so it is set
        // before any layout can run.
        controller->setTextController(this);
        m_sceneControllers.push_back(std::move(controller));
    }
    m_loaded = true;
    prepareSceneControllers();
}

void ZNVideoScrollingTextController::removeSceneControllers()
{
    if (!m_loaded)
        return;
    // The raw pointer lists are emptied before the controllers they point to are destroyed.
    // Clearing the loaded flag afterwards lets loadSceneControllers build again.
    m_visible.clear();
    m_invisible.clear();
    m_sceneControllers.clear();
    m_loaded = false;
}

void ZNVideoScrollingTextController::reloadSceneControllers()
{
    removeSceneControllers();
    loadSceneControllers();
}

void ZNVideoScrollingTextController::prepareSceneControllers()
{
    // Tests whether the times are present, not their value, so a time of 0 counts as ready. On
    // this early return the lists stay as they were; after a rebuild that means empty, and layout
    // then attaches no scene.
    if (!m_startTime || !m_endTime || !m_currentTime) {
        qCDebug(lcOverlays, "Not ready yet?");
        return;
    }
    m_visible.clear();
    m_invisible.clear();
    for (const auto& scene : m_sceneControllers) {
        scene->prepareForTime(*m_startTime, *m_endTime, *m_currentTime);
        (scene->visible() ? m_visible : m_invisible).push_back(scene.get());
    }
}

void ZNVideoScrollingTextController::prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                                                    std::optional<double> currentTime)
{
    m_startTime = startTime;
    m_endTime = endTime;
    m_currentTime = currentTime;
    prepareSceneControllers();
    layout();
}

void ZNVideoScrollingTextController::layout()
{
    if (!m_overlay)
        return;
    auto tx = m_overlay->layoutTransaction(this);
    m_scrollingTextLayer->setFrame(mainBounds(m_overlay));
    for (ZNVideoScrollingTextSceneController* scene : m_invisible)
        if (scene->layer()->superlayer() == m_scrollingTextLayer.get())
            scene->layer()->removeFromSuperlayer();
    // Scenes in view share rows: each one's bands stop where the next scene's begin, so that no
    // band covers another scene's words still to come.
    m_sceneWords.clear();
    // Filled in the order of the visible list, so the span at index i belongs to the visible scene
    // at index i.
    for (const ZNVideoScrollingTextSceneController* scene : m_visible)
        m_sceneWords.push_back(scene->wordSpan());
    RhythmoBand::sceneSpans(m_sceneWords, m_sceneSpans);
    // Every scene gets its span before the loop below lays out the first one.
    for (std::size_t i = 0; i < m_visible.size(); ++i)
        m_visible[i]->setSpan(m_sceneSpans[i]);
    for (ZNVideoScrollingTextSceneController* scene : m_visible) {
        if (scene->layer()->superlayer() != m_scrollingTextLayer.get()) {
            m_scrollingTextLayer->addSublayer(scene->layer());
            scene->layer()->setFrame(m_scrollingTextLayer->bounds());
        }
        // Each scene opens its own transaction inside the one held here.
        scene->layout();
    }
}

// Reads the scene list again, since scenes may have been added or removed, and builds new
// controllers. Their layers are attached at the next layout or prepareForTime.
void ZNVideoScrollingTextController::reload()
{
    m_scenes =
        m_overlay && m_overlay->dataController() ? m_overlay->dataController()->scenes() : std::vector<ZNScene*>();
    reloadSceneControllers();
}

void ZNVideoScrollingTextController::didUpdateData()
{
    for (const auto& scene : m_sceneControllers)
        scene->didUpdateData();
}

// ------------------------------------------------------------------------------- hit test

QRectF ZNVideoScrollingTextController::scrollingTextRect() const
{
    return m_scrollingTextLayer ? m_scrollingTextLayer->frame() : QRectF();
}

// Ordered by scene and then by band, which also decides which line wins a hit test when two
// overlap.
std::vector<LayerPtr> ZNVideoScrollingTextController::scrollingLines() const
{
    std::vector<LayerPtr> lines;
    for (const ZNVideoScrollingTextSceneController* scene : m_visible)
        for (const ZNVideoScrollingTextCharacterController* band : scene->visibleCharacterControllers())
            lines.push_back(band->layer());
    return lines;
}

LayerPtr ZNVideoScrollingTextController::layerAtPoint(const QPointF& point) const
{
    // Line frames are compared without the vertical offset of the text area. With the area at y
    // 40, a point at y 100 is tested as 60 and hits a line running from 50 to 70; x is used
    // unchanged.
    const QPointF p(point.x(), point.y() - scrollingTextRect().y());
    for (const LayerPtr& line : scrollingLines()) {
        // The far edges are outside, as for any rectangle test here.
        const QRectF f = line->frame();
        // For lines at 0 to 30 and 30 to 60, a point at y 30 belongs to the second only. An empty
        // frame contains no point.
        if (p.x() >= f.left() && p.x() < f.right() && p.y() >= f.top() && p.y() < f.bottom())
            return line;
    }
    return nullptr;
}

bool ZNVideoScrollingTextController::containsPoint(const QPointF& point) const
{
    return layerAtPoint(point) != nullptr;
}

// Undoes the shift made in layerAtPoint: a line at y 50 in an area at y 40 is reported at y 90.
QRectF ZNVideoScrollingTextController::rectOfPart(const Layer& part) const
{
    return part.frame().translated(0, scrollingTextRect().y());
}

// Falls back to the whole text area when the point hits no line.
QRectF ZNVideoScrollingTextController::popoverRect(const QPointF& point) const
{
    const LayerPtr line = layerAtPoint(point);
    return line ? rectOfPart(*line) : scrollingTextRect();
}

// No parent is passed for the new widget, so the caller has to take care of its lifetime. Without
// an overlay it gets null user defaults.
QWidget* ZNVideoScrollingTextController::makeSettingsView(ZNProjectSetting* setting)
{
    return new ZNVideoOverlayScrollingTextSettingController(setting, m_overlay ? &m_overlay->userDefaults() : nullptr);
}

} // namespace zn
