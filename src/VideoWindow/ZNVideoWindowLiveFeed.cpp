/*
 * Answers the video window's questions about the live feed by combining the document's switch with
 * the application-wide capture manager. While the switch is off, the shared manager is not
 * touched, except to stop a preview started here earlier. Starting remembers the host view, and
 * stopping uses it to tell whether the preview still belongs to this window.
 */
#include "VideoWindow/ZNVideoWindowLiveFeed.h"

#include "Document/Document.h"
#include "Playback/LiveFeed/ZNLiveFeedManager.h"

namespace zn {

ZNVideoWindowLiveFeed::ZNVideoWindowLiveFeed(Document& document) : m_document(document)
{
}

// The capture devices are touched only while the document uses the live feed.
bool ZNVideoWindowLiveFeed::isUsingLiveFeed() const
{
    return m_document.isUsingLiveFeed();
}

bool ZNVideoWindowLiveFeed::hasVideoInput() const
{
    return isUsingLiveFeed() && ZNLiveFeedManager::sharedInstance().hasVideoInput();
}

QSize ZNVideoWindowLiveFeed::liveFeedVideoSize() const
{
    if (!isUsingLiveFeed())
        return {1280, 720};
    // The fallback covers a camera that reports no usable size: 0 by 480 counts as empty and gives
    // 1280 by 720.
    const QSize size = ZNLiveFeedManager::sharedInstance().liveFeedVideoSize().toSize();
    return size.isEmpty() ? QSize(1280, 720) : size;
}

void ZNVideoWindowLiveFeed::startPreviewing()
{
    if (!isUsingLiveFeed() || !currentPreviewLayerHolderView)
        return;
    ZNLiveFeedManager& manager = ZNLiveFeedManager::sharedInstance();
    m_host = currentPreviewLayerHolderView;
    // The host is set only when it differs, so a repeated start does not attach the same view
    // again.
    if (manager.currentPreviewLayerHolderView() != m_host)
        manager.setCurrentPreviewLayerHolderView(m_host);
    manager.startPreviewing();
}

void ZNVideoWindowLiveFeed::stopPreviewing()
{
    // Another host (the settings, the device sheet) may own the preview now: leave it running.
    if (!m_host)
        return;
    ZNLiveFeedManager& manager = ZNLiveFeedManager::sharedInstance();
    if (manager.currentPreviewLayerHolderView() == m_host)
        manager.stopPreviewing();
}

void ZNVideoWindowLiveFeed::reloadDevices()
{
    if (isUsingLiveFeed())
        ZNLiveFeedManager::sharedInstance().reloadDevices();
}

void ZNVideoWindowLiveFeed::reselectDeviceFromPreviousResult()
{
    if (isUsingLiveFeed())
        ZNLiveFeedManager::sharedInstance().reselectDeviceFromPreviousResult();
}

} // namespace zn
