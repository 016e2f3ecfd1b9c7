#pragma once

#include "Platform/Media/Player/FFmpegPlayer.h"

namespace zn::test {

// The program's player (kZNPlayerFactory) for one test, as registerApplicationParts provides it;
// the test links zn_player.
class ScopedPlayer {
public:
    ScopedPlayer() { FFmpegPlayer::registerMaker(); }
    ~ScopedPlayer() { withdrawPart(kZNPlayerFactory); }
    ScopedPlayer(const ScopedPlayer&) = delete;
    ScopedPlayer& operator=(const ScopedPlayer&) = delete;
};

} // namespace zn::test
