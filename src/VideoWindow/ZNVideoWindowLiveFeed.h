#pragma once

#include "VideoWindow/ZNVideoOutput.h"

#include <QPointer>
#include <QWidget>

namespace zn {

class Document;

// The live feed as the video window sees it: the document's switch, and the application's
// camera, whose picture the capture session draws into the view that hosts it.
class ZNVideoWindowLiveFeed final : public ZNLiveFeed {
public:
    explicit ZNVideoWindowLiveFeed(Document& document);

    bool isUsingLiveFeed() const override;
    bool hasVideoInput() const override;
    // The session draws the camera's picture into the host view itself.
    QImage previewFrame() override { return {}; }
    QSize liveFeedVideoSize() const override;
    void startPreviewing() override;
    void stopPreviewing() override;
    void reloadDevices() override;
    void reselectDeviceFromPreviousResult() override;
    // The device lists' changes come from the application's manager.
    const void* notificationSender() const override { return nullptr; }

private:
    Document& m_document;
    QPointer<QWidget> m_host; // the view this window gave the preview to
};

} // namespace zn
