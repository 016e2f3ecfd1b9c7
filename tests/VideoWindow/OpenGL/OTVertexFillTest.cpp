/*
 * Checks on the CPU, with no OpenGL context, the vertices that rectangle fills write and the
 * matrix that fits a video into a view. Fills write into stack arrays preset to -7, so a float
 * that was skipped can be told from one set to zero. Each rectangle is six vertices in a fixed
 * order: (min x, min y), (min x, max y), (max x, min y), then (max x, min y), (min x, max y), (max
 * x, max y).
 */
#include "VideoWindow/OpenGL/NNTextBin.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/NNTextRect.h"
#include "VideoWindow/OpenGL/OTColoredRect.h"
#include "VideoWindow/OpenGL/OTGLModel.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace zn {
namespace {

using Pairs = std::array<std::array<float, 2>, 6>;

// Reads six vertices from v, so the caller must have that many; z is dropped and checked
// separately.
Pairs positions(const OTVertex* v)
{
    Pairs out{};
    for (int i = 0; i < 6; ++i)
        out[i] = {v[i].position[0], v[i].position[1]};
    return out;
}

Pairs texCoords(const OTVertex* v)
{
    Pairs out{};
    for (int i = 0; i < 6; ++i)
        out[i] = {v[i].texCoord[0], v[i].texCoord[1]};
    return out;
}

// A buffer full of a value no fill writes, so untouched floats show.
std::array<OTVertex, 6> poisoned()
{
    std::array<OTVertex, 6> v;
    for (auto& vertex : v) {
        std::fill(std::begin(vertex.position), std::end(vertex.position), -7.0f);
        std::fill(std::begin(vertex.color), std::end(vertex.color), -7.0f);
        std::fill(std::begin(vertex.texCoord), std::end(vertex.texCoord), -7.0f);
    }
    return v;
}

TEST(OTColoredRect, WritesTwoTrianglesOneColourAndLeavesTextureCoordinates)
{
    auto v = poisoned();
    OTColoredRect::coloredRectWithColor(QColor::fromRgbF(1.0f, 0.5f, 0.25f, 0.75f), QRectF(10, 20, 30, 40))
        .fillVertices(v.data());
    EXPECT_EQ(positions(v.data()), (Pairs{{{10, 20}, {10, 60}, {40, 20}, {40, 20}, {10, 60}, {40, 60}}}));
    for (const OTVertex& vertex : v) {
        EXPECT_EQ(vertex.position[2], 0.0f);
        EXPECT_FLOAT_EQ(vertex.color[0], 1.0f);
        // QColor keeps 16-bit channels, so 0.5 comes back as 32768 / 65535, about 0.500008; hence
        // a tolerance here and not for 1.0.
        EXPECT_NEAR(vertex.color[1], 0.5f, 1e-4);
        EXPECT_NEAR(vertex.color[2], 0.25f, 1e-4);
        EXPECT_NEAR(vertex.color[3], 0.75f, 1e-4);
        EXPECT_EQ(vertex.texCoord[0], -7.0f);
        EXPECT_EQ(vertex.texCoord[1], -7.0f);
    }

    // An invalid QColor still reports an opaque alpha, so copying its channels would give 1 there.
    // The fill must write zero to all four, over the colours left in v by the first fill.
    OTColoredRect none(QColor(), QRectF(0, 0, 1, 1));
    none.fillVertices(v.data());
    for (const OTVertex& vertex : v)
        for (float c : vertex.color)
            EXPECT_EQ(c, 0.0f);
}

TEST(OTTexturedRect, MapsTexelsToUnitCoordinates)
{
    auto v = poisoned();
    OTTexturedRect rect;
    rect.setFrame(QRectF(0, 0, 100, 50));
    rect.setTexCoords(QRectF(0, 0, 512, 256));
    rect.setTextureSize(QSizeF(1024, 1024));
    rect.fillVertices(v.data());
    EXPECT_EQ(texCoords(v.data()), (Pairs{{{0, 0}, {0, 0.25f}, {0.5f, 0}, {0.5f, 0}, {0, 0.25f}, {0.5f, 0.25f}}}));

    // A zero width must give s = 0, not the infinity or NaN of a plain division; the 0.5 values
    // from the previous fill have to be overwritten.
    rect.setTextureSize(QSizeF(0, 1024));
    rect.fillVertices(v.data());
    for (const OTVertex& vertex : v)
        EXPECT_EQ(vertex.texCoord[0], 0.0f);
}

TEST(NNTextRect, ShowsUprightTurnedAndMirroredItems)
{
    auto bin = std::make_shared<NNTextBin>(QSizeF(1000, 500), 1.0, 4);
    auto item = std::make_shared<NNTextItemForBin>(ZNStyledText(QStringLiteral("x")), QSizeF(100, 100));
    // The rectangle is never given a texture size, so the 1000 x 500 used to scale its coordinates
    // has to come through the item's bin.
    bin->addTextItemObject(item);
    item->setFrame(QRectF(100, 50, 200, 100)); // s 0.1..0.3, t 0.1..0.3
    NNTextRect rect;
    rect.setFrame(QRectF(10, 20, 200, 100));
    rect.setColor(QColor::fromRgbF(1.0f, 0.5f, 0.25f, 0.75f));
    rect.setTextItem(item);
    const float a = 0.1f, b = 0.3f; // min and max in both axes
    struct Case {
        const char* what;
        bool rotated;
        bool reversed;
        Pairs st;
    };
    // Turned, a step right on screen raises t and a step down lowers s. Mirroring swaps the left
    // and right screen edges, so the first vertex takes what the third had: upright that exchanges
    // s, but turned it exchanges t, from (b, a) to (b, b).
    const Case cases[] = {
        {"upright", false, false, {{{a, a}, {a, b}, {b, a}, {b, a}, {a, b}, {b, b}}}},
        {"turned: first vertex shows (maxS, minT)", true, false, {{{b, a}, {a, a}, {b, b}, {b, b}, {a, a}, {a, b}}}},
        {"mirrored: s swapped, t kept", false, true, {{{b, a}, {b, b}, {a, a}, {a, a}, {b, b}, {a, b}}}},
        {"turned and mirrored", true, true, {{{b, b}, {a, b}, {b, a}, {b, a}, {a, b}, {a, a}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed after setTextItem, so the fill has to read the item's turn when it runs.
        item->setRotated(c.rotated);
        std::array<OTVertex, 7> v; // one vertex past the rectangle must stay untouched
        const auto six = poisoned();
        std::copy(six.begin(), six.end(), v.begin());
        v[6] = six[0];
        c.reversed ? rect.fillReversedVertices(v.data()) : rect.fillVertices(v.data());
        const Pairs got = texCoords(v.data());
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(got[i][0], c.st[i][0], 1e-6) << "vertex " << i;
            EXPECT_NEAR(got[i][1], c.st[i][1], 1e-6) << "vertex " << i;
            EXPECT_EQ(v[std::size_t(i)].position[2], 0.0f) << "vertex " << i;
            const float rgba[4] = {1.0f, 0.5f, 0.25f, 0.75f};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(v[std::size_t(i)].color[k], rgba[k], 1e-4) << "vertex " << i << " channel " << k;
        }
        // The same in the four cases: turning and mirroring move texture coordinates, not corners.
        EXPECT_EQ(positions(v.data()), (Pairs{{{10, 20}, {10, 120}, {210, 20}, {210, 20}, {10, 120}, {210, 120}}}));
        // The vertex past the rectangle, read alone: positions() reads six from where it starts.
        for (const float coordinate : v[6].position)
            EXPECT_EQ(coordinate, -7.0f);
    }

    NNTextRect bare; // no item: the texture's origin
    bare.setFrame(QRectF(0, 0, 1, 1));
    auto v = poisoned();
    bare.fillVertices(v.data());
    for (const OTVertex& vertex : v)
        EXPECT_EQ((std::array<float, 2>{vertex.texCoord[0], vertex.texCoord[1]}), (std::array<float, 2>{0, 0}));
}

TEST(OTGLQuadForVideo, FitsThePictureKeepingItsAspect)
{
    // The smaller ratio wins: 1000 / 1920 against 1000 / 1080, so the height becomes 1080 * 1000 /
    // 1920 = 562.5. The diagonal holds the full fitted width and height.
    const QMatrix4x4 fitted = OTGLQuadForVideo::modelMatrixWithVideoSize(QSizeF(1920, 1080), QSizeF(1000, 1000));
    EXPECT_FLOAT_EQ(fitted(0, 0), 1000.0f);
    EXPECT_FLOAT_EQ(fitted(1, 1), 562.5f);
    EXPECT_EQ(fitted.column(3), QVector4D(0, 0, 0, 1)) << "centred on the origin";

    const QMatrix4x4 moved =
        OTGLQuadForVideo::modelMatrixWithVideoSize(QSizeF(1080, 1920), QSizeF(1000, 1000), QPointF(300, 200));
    EXPECT_FLOAT_EQ(moved(0, 0), 562.5f);
    EXPECT_FLOAT_EQ(moved(1, 1), 1000.0f);
    // The centre lands in the translation column as given, not multiplied by the scale.
    EXPECT_EQ(moved.column(3), QVector4D(300, 200, 0, 1));

    // A video size with a zero side has no aspect to keep, and the answer is the identity matrix.
    EXPECT_TRUE(OTGLQuadForVideo::modelMatrixWithVideoSize(QSizeF(0, 1080), QSizeF(1000, 1000)).isIdentity());
}

} // namespace
} // namespace zn
