#pragma once

#include <QColor>
#include <QString>

namespace zn {

// The band row of one character in one scene, as the band's worker keeps it.
struct ZNOverlaySceneCharacterOption {
    QString name;
    QString characterUUID;
    quint64 characterIndex = 0;
    QColor color;
    double altitude = 0.0;
    double height = 0.0;
    bool shown = true;
    // The show flag as the last visibility pass applied it; lines of rows with false are left
    // out of the snapshots.
    bool shouldShowInOverlay = false;
    double order = 0.0;
    // Grows with every change a line snapshot shows, so that cached snapshots know to go.
    quint64 version = 1;
};

} // namespace zn
