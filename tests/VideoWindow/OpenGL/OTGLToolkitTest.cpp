/*
 * Checks shader programs, rectangle models and text bin textures in a live OpenGL context,
 * comparing pixels read back with images held by the CPU. The fixture opens a 256 x 256 context
 * for each test. Its drawing helper turns vertex fills and one bin into an image: compile, fill
 * the mapped buffer, upload the bin's texture, draw, read back. A bin has to be drawn before it
 * goes to that helper, because the upload takes its image.
 */
#include "GLTestHarness.h"

#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"
#include "VideoWindow/OpenGL/NNTextBinManager.h"
#include "VideoWindow/OpenGL/NNTextRect.h"
#include "VideoWindow/OpenGL/OTGLModel.h"
#include "VideoWindow/OpenGL/OTGLShader.h"
#include "VideoWindow/OpenGL/OTTexturedRect.h"

#include "Support/LogCapture.h"

#include <QPainter>

namespace zn {
namespace {

class OTGLToolkit : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        gl = test::GLTestContext::create(QSize(256, 256), &why);
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests use
        // gl without checking it.
        ASSERT_TRUE(gl) << why.toStdString();
    }
    // Draws the fills with the textured program over the whole 256 x 256 viewport.
    QImage drawTextured(const std::vector<const OTVertexFill*>& fills, NNGLTextTextureBin& bin)
    {
        OTGLShader shader;
        EXPECT_NE(shader.compileVertexShaderName(QStringLiteral("OTSimpleTexturedVertex.glsl"),
                                                 QStringLiteral("OTSimpleTexturedFragment.glsl")),
                  0u)
            << shader.lastErrorMessage().toStdString();
        shader.setProjectionMatrix(OTGLShader::overlayProjection(QSizeF(256, 256), false));
        OTGLRectModel model;
        // Sets the limit for fills: the loop below does not count, so callers must pass at most
        // 16.
        model.prepareModelWithMaximumNumberOfRects(16);
        OTVertex* v = model.mappedBuffer();
        EXPECT_NE(v, nullptr);
        for (const OTVertexFill* fill : fills) {
            fill->fillVertices(v);
            v += kOTVerticesPerRect;
        }
        // Has to come before the draw call, since OpenGL refuses to draw from a buffer that is
        // still mapped this way.
        EXPECT_TRUE(model.unmapBuffer());
        model.setRectCount(GLuint(fills.size()));
        bin.refreshTextureIfRequired();
        shader.use();
        bin.bindTexture();
        model.bind();
        model.draw();
        model.unbind();
        return gl->readBack();
    }
    // Held by the fixture so that the context outlives the shaders, models and bins local to a
    // test body.
    std::unique_ptr<test::GLTestContext> gl;
};

TEST_F(OTGLToolkit, ProgramsLinkAndAMissingSourceAnswersZero)
{
    const char* pairs[][2] = {
        {"OTSimpleTexturedVertex.glsl", "OTSimpleTexturedFragment.glsl"},
        {"OTColoredRectVertex.glsl", "OTColoredRectFragment.glsl"},
        {"OTVideoRenderSimpleVertex.glsl", "OTVideoRenderSimpleFragment.glsl"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1]);
        OTGLVideoBackgroundShader shader;
        EXPECT_NE(shader.compileVertexShaderName(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1])), 0u)
            << shader.lastErrorMessage().toStdString();
    }

    test::LogCapture log;
    OTGLShader missing;
    // The vertex name is one that linked above, which pins the failure on the fragment source.
    EXPECT_EQ(
        missing.compileVertexShaderName(QStringLiteral("OTSimpleTexturedVertex.glsl"), QStringLiteral("Nothing.glsl")),
        0u);
    EXPECT_EQ(missing.programHandle(), 0u);
    EXPECT_TRUE(missing.lastErrorMessage().contains(QStringLiteral("Nothing.glsl")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to compile fragment shader Nothing.glsl")));

    OTGLShader broken;
    EXPECT_EQ(
        broken.compileShader(QStringLiteral("#version 150 core\nvoid main() { undefined(); }\n"), GL_VERTEX_SHADER),
        0u);
    EXPECT_FALSE(broken.lastErrorMessage().isEmpty());
}

TEST_F(OTGLToolkit, ABinDrawnBackEqualsItsBitmap)
{
    NNTextBinManager manager;
    manager.setMaxBinSize(QSizeF(256, 256));
    // Makes the manager's bins NNGLTextTextureBin objects; the unchecked static_cast below depends
    // on it.
    manager.setTextBinMaker(
        [](QSizeF s, double f, std::uint64_t b) { return std::make_shared<NNGLTextTextureBin>(s, f, b); });
    std::vector<NNTextBinManager::ItemPtr> items;
    for (const char* word : {"Take", "one", "and", "two", "again"}) {
        ZNTextAttributes a;
        a.font = ZNTextFont{QStringLiteral("DejaVu Sans"), 36, false, false};
        a.foregroundColour = QColor(255, 200, 0);
        items.push_back(
            manager.textItemWithAttributedString(ZNStyledText(QString::fromLatin1(word), a), QSizeF(2048, 2048)));
    }
    manager.setTextItem(items);
    manager.drawAllBins();
    auto& bin = static_cast<NNGLTextTextureBin&>(*manager.bins().at(0));

    OTTexturedRect whole;
    whole.setFrame(QRectF(0, 0, 256, 256));
    // Given in texels: 256 over a texture 256 wide spans 0 to 1, so each pixel of the frame shows
    // one texel.
    whole.setTexCoords(QRectF(0, 0, 256, 256));
    whole.setTextureSize(QSizeF(256, 256));
    whole.setColor(Qt::white);
    EXPECT_TRUE(test::imagesMatch(drawTextured({&whole}, bin), bin.image(), 1, QStringLiteral("bin-drawn-back")));
    EXPECT_NE(bin.textureName(), 0u);
    EXPECT_FALSE(bin.needsToRefreshTexture());
}

TEST_F(OTGLToolkit, ATurnedItemShowsUpright)
{
    auto bin = std::make_shared<NNGLTextTextureBin>(QSizeF(256, 256), 1.0, 4);
    ZNTextAttributes a;
    a.font = ZNTextFont{QStringLiteral("DejaVu Sans"), 30, false, false};
    auto item = std::make_shared<NNTextItemForBin>(ZNStyledText(QStringLiteral("Turned"), a), QSizeF(2048, 2048));
    bin->addTextItemObject(item);
    // The area in the bin has width and height swapped: a 100 x 40 item would take 40 x 100 at
    // (40, 10). Frame and turn are set before the bin is drawn, so that its bitmap holds the item
    // that way.
    item->setFrame(QRectF(QPointF(40, 10), item->bounds().size().transposed()));
    item->setRotated(true);
    bin->draw();

    NNTextRect rect;
    rect.setTextItem(item);
    rect.setColor(Qt::white);
    rect.setFrame(QRectF(QPointF(0, 0), item->bounds().size()));
    QImage expected(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the area around the text must be cleared before
    // comparing.
    expected.fill(Qt::transparent);
    QPainter(&expected).drawImage(0, 0, item->raster());
    // Linear filtering at texel centres reads each texel exactly; a rounding step of one is allowed.
    EXPECT_TRUE(test::imagesMatch(drawTextured({&rect}, *bin), expected, 1, QStringLiteral("turned-item")));
}

TEST_F(OTGLToolkit, RefreshingAnUndrawnBinUploadsNothing)
{
    test::LogCapture log;
    NNGLTextTextureBin bin(QSizeF(64, 64), 1.0, 4);
    bin.refreshTextureIfRequired();
    EXPECT_TRUE(log.contains(QStringLiteral("No image data from text bin")));
    EXPECT_EQ(bin.textureName(), 0u);
    bin.draw();
    EXPECT_TRUE(bin.needsToRefreshTexture());
    bin.refreshTextureIfRequired();
    const GLuint first = bin.textureName();
    EXPECT_NE(first, 0u);
    bin.invalidateTexture();
    EXPECT_TRUE(bin.needsToRefreshTexture());
    bin.refreshTextureIfRequired();
    // Requires just a non-zero name, leaving open whether the texture keeps the name in first or
    // gets another.
    EXPECT_NE(bin.textureName(), 0u);
}

} // namespace
} // namespace zn
