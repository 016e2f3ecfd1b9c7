/*
 * Holds a composition's playing status; setStatus stores status and error before it calls the
 * handler, which can therefore read both.
 */
#include "Platform/Media/Player.h"

namespace zn {

PlayerItem::PlayerItem(std::shared_ptr<const PlaybackComposition> asset) : m_asset(std::move(asset))
{
}

void PlayerItem::setStatus(PlayerItemStatus status, ZNError error)
{
    m_status = status;
    m_error = std::move(error);
    if (m_statusHandler)
        m_statusHandler();
}

} // namespace zn
