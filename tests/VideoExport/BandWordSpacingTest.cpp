#include "BandTestSupport.h"

#include "Models/ZNLanguage.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"
#include "VideoWindow/OpenGL/ZNOverlayTextLine.h"
#include "VideoWindow/OpenGL/ZNScrollingTextRecords.h"

namespace zn::test {
namespace {

class BandWordSpacing : public BandProject {
protected:
    BandWordSpacing() { ZNVideoScrollingTextController::registerMaker(); }
};

// The band on screen (layers) and the band in an exported movie (OpenGL) write a line's words
// alike: with the language's delimiter between them, or run together in a language without one.
TEST_F(BandWordSpacing, TheScreenAndTheExportWriteTheSameWords)
{
    struct Case {
        bool useDelimiter;
        QString delimiter;
    };
    const Case cases[] = {{true, QStringLiteral(" ")}, {true, QStringLiteral("·")}, {false, QStringLiteral(" ")}};
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    // A line as the script editor makes it: its words cut from its text.
    ZNFilmedLine* filmed = p.line(scene, 10.0, 1.5);
    filmed->setCharacter(bob);
    ZNSpokenLine* spoken = filmed->currentlyDefaultSpokenLine();
    spoken->setScriptText(QStringLiteral("Where were you"));
    spoken->updateWordList();
    ASSERT_EQ(spoken->sortedWordList().size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delimiter.toStdString() + (c.useDelimiter ? " used" : " unused"));
        p.language->setUseDelimeterBetweenWords(c.useDelimiter);
        p.language->setDelimiter(c.delimiter);
        make();
        controller->seekToTime(10.0);

        ZNOverlayTextLine exported;
        exported.configWithFilmedLine(readFilmedLineRecord(*spoken->filmedLine()), {});
        const std::vector<ZNWord*> words = spoken->sortedWordList();
        ASSERT_EQ(exported.words().size(), words.size());
        auto* text =
            dynamic_cast<ZNVideoScrollingTextController*>(controller->element(ZNOverlayElementKind::ScrollingText));
        ASSERT_TRUE(text);
        const auto& band = text->sceneControllers().at(0)->characterControllers().at(0);
        int compared = 0;
        for (const auto& layer : band->wordLayers()) {
            const auto at = std::find(words.begin(), words.end(), layer->word());
            ASSERT_NE(at, words.end());
            EXPECT_EQ(layer->visibleText(),
                      exported.words()[std::size_t(at - words.begin())].attributedString.string());
            ++compared;
        }
        EXPECT_EQ(compared, 3);
        EXPECT_EQ(exported.words()[0].attributedString.string(),
                  c.useDelimiter ? QStringLiteral("Where") + c.delimiter : QStringLiteral("Where"));
        controller.reset();
    }
}

} // namespace
} // namespace zn::test
