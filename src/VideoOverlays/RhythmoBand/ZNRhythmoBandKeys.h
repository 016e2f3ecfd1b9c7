/*
 * Names the user defaults that the band's controllers read and its settings popover partly writes.
 * Both sides must go through these constants, since a differing string would silently address
 * another stored value.
 */
#pragma once

#include <QString>

namespace zn::RhythmoBand {

// The user defaults the band reads.
inline const QString kDetectionSymbolsShownKey = QStringLiteral("zn_detection_symbols_media_window");
inline const QString kDetectionModeKey = QStringLiteral("zn_detection_mode_enabled");
inline const QString kSymbolHeightRatioKey = QStringLiteral("zn_detection_symbol_height_ratio");
inline const QString kSymbolColourKey = QStringLiteral("zn_detection_symbol_color");
inline const QString kSymbolBackgroundColourKey = QStringLiteral("zn_detection_symbol_background_color");
inline const QString kColouredTextKey = QStringLiteral("use_coloured_text");

} // namespace zn::RhythmoBand
