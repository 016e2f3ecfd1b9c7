#pragma once

#include "Platform/Expected.h"
#include "Platform/Media/Player.h"

#include <QString>

#include <memory>
#include <optional>

namespace zn {

// A take file as a player item: its first audio track from the start.
Expected<PlayerItemPtr> takePlayerItem(const QString& path);
// A player for takes on the audio output selector's chosen device (the system's by default);
// null when the program has no player (kZNPlayerFactory).
std::unique_ptr<Player> makeTakePlayer(PlayerItemPtr item);
// How long the take plays, in seconds; none for a file that cannot be read. A linear PCM take is
// measured from its header and size, another by opening it.
std::optional<double> takeLengthSeconds(const QString& path);

} // namespace zn
