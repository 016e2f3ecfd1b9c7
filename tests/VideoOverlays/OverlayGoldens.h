#pragma once

// Pictures of the overlay elements compared with the stored ones in tests/VideoOverlays/goldens.

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace zn::test {

// Compares with the stored picture; a missing one (or ZN_UPDATE_GOLDENS set) is written instead.
// Anti-aliasing may differ a little: a few strongly different pixels are allowed.
inline void expectMatchesGolden(const QImage& rendered, const QString& name)
{
    const QString path = QStringLiteral(ZN_OVERLAY_GOLDENS_DIR "/") + name + QStringLiteral(".png");
    const QImage image = rendered.convertToFormat(QImage::Format_ARGB32);
    const bool update = qEnvironmentVariableIsSet("ZN_UPDATE_GOLDENS");
    if (update || !QFile::exists(path)) {
        QDir().mkpath(QStringLiteral(ZN_OVERLAY_GOLDENS_DIR));
        ASSERT_TRUE(image.save(path));
        if (!update)
            ADD_FAILURE() << "no golden picture yet; wrote " << path.toStdString();
        return;
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(golden.size(), image.size());
    qint64 different = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = golden.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            different += d > 48;
        }
    EXPECT_LE(different, qint64(image.width()) * image.height() / 200) << name.toStdString();
}

} // namespace zn::test
