#pragma once

#include "Platform/Expected.h"
#include "Platform/Media/Player.h"

#include <QString>

#include <memory>

namespace zn {

// A take file as a player item: its first audio track from the start.
Expected<PlayerItemPtr> takePlayerItem(const QString& path);
// A player for takes on the audio output selector's chosen device (the system's by default);
// null when the program has no player (kZNPlayerFactory).
std::unique_ptr<Player> makeTakePlayer(PlayerItemPtr item);

} // namespace zn
