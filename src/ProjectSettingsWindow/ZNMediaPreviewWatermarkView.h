#pragma once

#include <QWidget>

namespace zn {

class UserDefaults;
class ZNOverlayCloudAccount;

// The watermarks as they will be burnt over the picture: the cloud user's name while logged in,
// and the user's own text, placed, sized and coloured by the watermark settings. Redrawn
// whenever a setting changes.
class ZNMediaPreviewWatermarkView : public QWidget {
    Q_OBJECT
public:
    ZNMediaPreviewWatermarkView(UserDefaults& defaults, const ZNOverlayCloudAccount& cloud, QWidget* parent = nullptr);

    // The watermark font at a size, the bold system font when the setting names no font.
    QFont watermarkFont(double pixelSize) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UserDefaults& m_defaults;
    const ZNOverlayCloudAccount& m_cloud;
};

} // namespace zn
