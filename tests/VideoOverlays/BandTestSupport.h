/*
 * Builds the state its derived tests start from: fixed settings, a project document, a fake
 * transport, a clock turned by hand and two views. A test inserts characters, options and lines
 * through the helpers and calls make(), which creates the controller, connects it to these parts
 * and turns the clock so that its elements exist. The destructor drops the controller first, then
 * takes out the makers of every kind.
 */
#pragma once

// An overlay controller over a real project with the cue elements of the band, countdown and
// streamers registered, 1000 × 600 points.

#include "Models/ZNCharacter.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNWord.h"
#include "OverlayTestSupport.h"
#include "VideoOverlays/ZNTextOverlayView.h"

#include <chrono>

namespace zn::test {

class BandProject : public ::testing::Test {
protected:
    // Registers no makers itself: a derived test has to do that before make().
    BandProject()
    {
        p.setting->setVideoScrollTextSpeed(200);
        p.setting->setVideoTriggerOffset(0.5);
        p.setting->setVideoShowScrollLines(true);
        p.setting->setVideoCountdownMode(0);
        p.setting->setVideoStreamerLineMode(0);
        p.setting->setVideoShowTimeCode(false);
    }
    ~BandProject() override
    {
        // Members outlive this body, so the controller is dropped here, before the makers are
        // taken out.
        controller.reset();
        for (int i = 0; i < kZNOverlayElementCount; ++i)
            ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
    }

    void make(QSize size = {1000, 600})
    {
        controller = std::make_unique<ZNVideoOverlayController>(&d.defaults);
        controller->setZnDocument(&p.document);
        controller->setTimelinePlayController(&transport);
        controller->setTimeCode(0.0);
        host.resize(size);
        events.resize(size);
        controller->setTextOverlayView(&host);
        controller->prepare();
        controller->setEventView(&events);
        controller->textOverlayViewDidLayout();
        clock.advance(std::chrono::milliseconds(30)); // the element sync
    }

    ZNCharacter* character(const QString& name, const QString& colour = QStringLiteral("#336699"))
    {
        auto* c = p.context->insert<ZNCharacter>();
        c->setName(name);
        c->setColorHex(colour);
        c->setShow(true);
        return c;
    }
    ZNSceneCharacterOption* option(ZNScene* scene, ZNCharacter* who, double order, double altitude = 0)
    {
        auto* o = p.context->insert<ZNSceneCharacterOption>();
        o->setScene(scene);
        o->setCharacter(who);
        o->setOrder(order);
        o->setAltitude(altitude);
        // Comes last, so that the scene reloads with an option that already has its character,
        // order and altitude.
        scene->reloadCharacters();
        return o;
    }
    // A line of the character whose blank-separated words share its duration evenly.
    ZNSpokenLine* line(ZNScene* scene, ZNCharacter* who, double start, double duration, const QString& text)
    {
        ZNFilmedLine* filmed = p.line(scene, start, duration);
        filmed->setCharacter(who);
        ZNSpokenLine* spoken = filmed->currentlyDefaultSpokenLine();
        spoken->setName(text);
        const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            auto* w = p.context->insert<ZNWord>();
            w->setSpokenLine(spoken);
            w->setName(pieces[i]);
            // Word i of n starts at i/n: three words start at 0, 1/3 and 2/3. Text without words
            // skips the loop, so nothing is divided by zero.
            w->setNormalStart(double(i) / double(pieces.size()));
            w->setNormalDuration(1.0 / double(pieces.size()));
        }
        return spoken;
    }

    // Members are destroyed in reverse order: the controller first, the clock last, after all that
    // was built under it.
    ManualClock clock;
    ScopedClock scopedClock{clock};
    TestDefaults d;
    ProjectDocument p{d.defaults};
    FakeOverlayTransport transport;
    ZNTextOverlayView host;
    ZNVideoOverlayEventView events;
    std::unique_ptr<ZNVideoOverlayController> controller;
};

} // namespace zn::test
