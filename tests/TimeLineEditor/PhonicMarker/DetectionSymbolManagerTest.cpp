// The phonic marker catalogue over a set of its own: two test pictograms (one stretched), the
// pictogram list's rules, the keys, drawing into a marker's rectangle, palette buttons and sets.
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"

#include "Common/Defaults/FactoryDefaultsTable.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Two picture files serve four keys, and stretch appears missing, as 0, as true and as 1, so mouth
// and mouth_alt keep their aspect while hold and breath stretch. The "kept" rows of the list test
// spell out this exact catalogue, so a change here must be repeated there.
const QByteArray kRules = R"([
    {"key": "mouth", "name": "tall"},
    {"key": "mouth_alt", "name": "tall", "stretch": 0},
    {"key": "hold", "name": "wide", "stretch": true},
    {"key": "breath", "name": "wide", "stretch": 1}
])";

// Entries starting with alt_ belong to the alternative assignment. The gaps are deliberate: h has
// no alternative entry, b's alternative is an object without "key", and j names a pictogram that
// kRules does not define. Rows of the key test depend on each of these.
const QByteArray kKeyMap = R"({
    "key_g": {"key": "mouth"}, "alt_key_g": {"key": "mouth_alt"},
    "key_h": {"key": "hold"},
    "key_b": {"key": "breath"}, "alt_key_b": {"note": "no key here"},
    "key_j": {"key": "no such pictogram"}
})";

// Gives each test a temporary folder holding the pictures, the list and the key map, plus defaults
// of its own. SetUp writes the files and registers the factory values first; a test then calls
// make() to get a manager over them.
class DetectionSymbolManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVariantMap factory;
        // Keys without a valid factory value are skipped, so reading one of them finds nothing
        // registered instead of an invalid value.
        for (const ZNPreferenceKey& key : preferenceKeyTable())
            if (key.factoryValue.isValid())
                factory.insert(key.key, key.factoryValue);
        defaults.registerDefaults(factory);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs against a half-written folder.
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("images"));
        // A red pictogram twice as tall as wide, and a blue one twice as wide as tall.
        QImage tall(20, 40, QImage::Format_ARGB32_Premultiplied);
        tall.fill(Qt::red);
        ASSERT_TRUE(tall.save(dir.filePath(QStringLiteral("images/tall.png"))));
        QImage wide(40, 20, QImage::Format_ARGB32_Premultiplied);
        wide.fill(Qt::blue);
        ASSERT_TRUE(wide.save(dir.filePath(QStringLiteral("images/wide.png"))));
        write(QStringLiteral("PhonicMarkerDrwainwRule_EN.json"), kRules);
        write(QStringLiteral("PhonicMarkerKeyMap_EN.json"), kKeyMap);
    }
    // Truncating lets a loop write the same name again, as the list test does with list.json. The
    // file closes when the function returns, so the content is on disk before a manager reads it.
    // A failed ASSERT leaves this helper only, not its caller.
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // The caller owns the manager. It is built over the fixture's defaults, so it must go before
    // the fixture does, which a local variable in the test body ensures.
    std::unique_ptr<ZNDetectionSymbolManager> make()
    {
        return std::make_unique<ZNDetectionSymbolManager>(defaults, dir.path());
    }

    QTemporaryDir dir;
    // A folder apart from dir keeps defaults.ini out of the pictogram set. It is declared before
    // defaults because the initialiser below asks it for a path, and being destroyed after
    // defaults it outlives the user of that file.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.ini"))};
};

// An element needs both a string key and a string name. In the first row {"name":"wide"} and
// {"key":"b"} drop out, a has no stretch and reads 0, and c's stretch of 2 counts as true, giving
// "a:tall:0 c:wide:1". A list that yields no element at all makes the load return false and
// changes nothing.
TEST_F(DetectionSymbolManagerTest, PictogramListsKeepCompleteElementsAndTheLaterOfTwoKeys)
{
    struct Case {
        const char* json;
        const char* expected; // "key:name:stretch" sorted, or "kept" when the list leaves the catalogue alone
    };
    const Case cases[] = {
        {R"([{"key":"a","name":"tall"},{"name":"wide"},{"key":"b"},{"key":"c","name":"wide","stretch":2}])",
         "a:tall:0 c:wide:1"},
        {R"([{"key":"a","name":"tall"},{"key":"a","name":"wide","stretch":true}])", "a:wide:1"},
        {R"([{"key":"a","name":"tall","stretch":false,"colour":"ignored"}])", "a:tall:0"},
        {R"([{"key":1,"name":"tall"}])", "kept"}, // nothing usable
        {R"([{"key":"a","name":"tall"})", "kept"}, // cannot be parsed
        {R"({"key":"a","name":"tall"})", "kept"}, // not a list
        {"", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new manager per row means a "kept" row is compared with the catalogue of kRules, not
        // with the list the previous row loaded.
        auto manager = make();
        write(QStringLiteral("list.json"), c.json);
        const bool replaced = manager->loadSymbolOptionsFrom(dir.filePath(QStringLiteral("list.json")));
        QStringList got;
        for (auto it = manager->images().cbegin(); it != manager->images().cend(); ++it)
            got << QStringLiteral("%1:%2:%3").arg(it.key(), it.value()->name()).arg(int(it.value()->shouldStretch()));
        // Sorting makes the comparison independent of the order in which the catalogue's container
        // is walked.
        got.sort();
        // Wrapped in QLatin1String the texts are compared; two bare const char pointers would
        // compare addresses.
        if (QLatin1String(c.expected) == QLatin1String("kept")) {
            EXPECT_FALSE(replaced);
            EXPECT_EQ(got.join(QLatin1Char(' ')),
                      QStringLiteral("breath:wide:1 hold:wide:1 mouth:tall:0 mouth_alt:tall:0"));
        } else {
            EXPECT_TRUE(replaced);
            EXPECT_EQ(got.join(QLatin1Char(' ')), QString::fromLatin1(c.expected));
        }
    }
}

// The typed text decides, not just the key code: "gh" and "G" both arrive with Key_G and find
// nothing. Backspace asks for a deletion while forward delete does not.
TEST_F(DetectionSymbolManagerTest, KeysPlaceTheirPictogramOrDeleteAndNothingElseDoes)
{
    auto manager = make();
    struct Case {
        const char* what;
        QString text;
        int key;
        bool alt;
        // The stored setting, as opposed to the Alt key held during the press. Either one alone
        // turns g from mouth into mouth_alt.
        bool alternativeChosen;
        const char* symbol; // null: none
        bool shouldDelete;
    };
    const Case cases[] = {
        {"g", QStringLiteral("g"), Qt::Key_G, false, false, "mouth", false},
        {"i is not a pictogram key", QStringLiteral("i"), Qt::Key_I, false, false, nullptr, false},
        {"shifted G", QStringLiteral("G"), Qt::Key_G, false, false, nullptr, false},
        {"function key", QString(), Qt::Key_F5, false, false, nullptr, false},
        {"two characters", QStringLiteral("gh"), Qt::Key_G, false, false, nullptr, false},
        {"backspace", QStringLiteral("\b"), Qt::Key_Backspace, false, false, nullptr, true},
        {"forward delete", QStringLiteral("\x7f"), Qt::Key_Delete, false, false, nullptr, false},
        {"Alt+g", QStringLiteral("g"), Qt::Key_G, true, false, "mouth_alt", false},
        {"g with the alternative keys chosen", QStringLiteral("g"), Qt::Key_G, false, true, "mouth_alt", false},
        {"h has no alternative entry", QStringLiteral("h"), Qt::Key_H, true, false, nullptr, false},
        {"b's alternative entry has no key", QStringLiteral("b"), Qt::Key_B, true, false, nullptr, false},
        {"b", QStringLiteral("b"), Qt::Key_B, false, false, "breath", false},
        {"j names no pictogram", QStringLiteral("j"), Qt::Key_J, false, false, nullptr, false},
        {"k is not in the map", QStringLiteral("k"), Qt::Key_K, false, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for every row, false included, because the defaults outlive the row; otherwise
        // the row that chooses the alternative keys would also affect h, b and the ones after it.
        defaults.setBool(QStringLiteral("zn_detection_alternative_selected"), c.alternativeChosen);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.alt ? Qt::AltModifier : Qt::NoModifier, c.text);
        const auto answer = manager->symbolForKeyDownEvent(event);
        EXPECT_EQ(answer.shouldDelete, c.shouldDelete);
        // A null symbol in the table becomes a null QString, which equals the QString() used when
        // the manager answers with no pictogram.
        EXPECT_EQ(answer.symbol ? answer.symbol->key() : QString(), QString::fromLatin1(c.symbol));
    }
}

// The tall picture is 20 x 40, so at a marker height of 20 it becomes 10 wide and covers x 10 to
// 20. A marker only 5 wide squeezes it to 10 to 15, and the stretching one fills the whole 10 to
// 90.
TEST_F(DetectionSymbolManagerTest, PictogramsKeepTheirAspectAtTheStartOrStretchOverTheMarker)
{
    auto manager = make();
    struct Case {
        const char* what;
        const char* key;
        QRectF rect;
        double inkFrom; // the x range drawn, in a 100 x 20 canvas
        double inkTo;
    };
    const Case cases[] = {
        {"aspect kept at the start", "mouth", QRectF(10, 0, 80, 20), 10, 20},
        {"narrow marker squeezes", "mouth", QRectF(10, 0, 5, 20), 10, 15},
        {"stretched over the marker", "hold", QRectF(10, 0, 80, 20), 10, 90},
        {"height 0 draws nothing", "mouth", QRectF(10, 0, 80, 0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage canvas(100, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The enclosing block ends the painter before the canvas is read back below.
            QPainter painter(&canvas);
            manager->detectionSymbolForKey(QString::fromLatin1(c.key))->drawInRect(painter, c.rect, QColor(Qt::green));
        }
        int first = -1, last = -1;
        // Row 10 is the middle of the canvas. Counting only alpha above 128 ignores faint edge
        // pixels, and last is one past the final inked column, so the range is half open like the
        // table's.
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, 10)) > 128) {
                if (first < 0)
                    first = x;
                last = x + 1;
            }
        // An inkTo of 0 marks a row that must stay blank. It has to leave here, since first is -1
        // and the colour check below would read outside the canvas.
        if (c.inkTo == 0) {
            EXPECT_EQ(first, -1);
            continue;
        }
        EXPECT_EQ(first, int(c.inkFrom));
        EXPECT_EQ(last, int(c.inkTo));
        EXPECT_EQ(QColor(canvas.pixel(first, 10)).rgb(), QColor(Qt::green).rgb()); // tinted
    }
}

// All rows run on one manager, so rebuilt is relative to the row before: 112 after 112 builds
// nothing, and going back to 56 builds again. The image side is the button size times 32 / 56, so
// 112 gives 64.
TEST_F(DetectionSymbolManagerTest, PaletteButtonsFollowTheButtonSize)
{
    auto manager = make();
    // A plain pointer into the catalogue, usable as long as the manager keeps this pictogram;
    // loading another list within this test could leave it dangling.
    ZNDetectionSymbolImage* wide = manager->images().value(QStringLiteral("hold")).get();
    struct Case {
        double size;
        int onePixels;
        bool rebuilt;
    };
    for (const Case c : {Case{56, 32, false}, Case{112, 64, true}, Case{112, 64, false}, Case{56, 32, true}}) {
        SCOPED_TRACE(c.size);
        const int builds = wide->buttonImageBuilds();
        defaults.setDouble(QStringLiteral("zn_detection_button_size"), c.size);
        // No event loop runs between the setting and this check, so a rebuild postponed to the
        // loop would fail the row.
        EXPECT_EQ(wide->buttonImageBuilds() > builds, c.rebuilt);
        const QImage one = wide->buttonImageForScale(1.0);
        const QImage two = wide->buttonImageForScale(2.0);
        EXPECT_EQ(one.size(), QSize(c.onePixels, c.onePixels));
        EXPECT_EQ(two.size(), QSize(2 * c.onePixels, 2 * c.onePixels));
        // The wide pictogram is centred: blank above and below, inked in the middle.
        EXPECT_EQ(qAlpha(one.pixel(c.onePixels / 2, 1)), 0);
        // Fitted into 32 x 32, the 40 x 20 picture is 32 x 16 at most and covers rows 8 to 23 when
        // centred, so row 1 is clear and row 16 is inked.
        EXPECT_GT(qAlpha(one.pixel(c.onePixels / 2, c.onePixels / 2)), 200);
    }
}

// An empty code, blanks and the unknown "xx" all fall back to index 0, which is the set "en".
TEST_F(DetectionSymbolManagerTest, TheChosenSetIsTheFirstUnlessItsCodeIsKnown)
{
    auto manager = make();
    const QString key = QStringLiteral("zn_detection_last_selected_code");
    for (const char* code : {"", "   \n", "xx", "en"}) {
        SCOPED_TRACE(code);
        defaults.setString(key, QString::fromLatin1(code));
        EXPECT_EQ(manager->indexOfSelectedConfiguration(), 0u);
        EXPECT_EQ(manager->selectedPhonicMarkerConfiguration().code, QStringLiteral("en"));
    }
    // What gets stored is the set's code, not its index. An index without a set, such as 7,
    // removes the user's value instead of storing something.
    manager->setIndexOfSelectedConfiguration(0);
    EXPECT_EQ(defaults.stringForKey(key), QStringLiteral("en"));
    manager->setIndexOfSelectedConfiguration(7);
    EXPECT_FALSE(defaults.hasUserValue(key));
}

TEST_F(DetectionSymbolManagerTest, AMissingOrBrokenKeyMapLeavesTheLoadedOne)
{
    auto manager = make();
    // Establishes that make() loaded a map, since the last check is about that map surviving two
    // failed loads.
    ASSERT_TRUE(manager->keyMapDict().has_value());
    write(QStringLiteral("broken.json"), "{\"key_g\":");
    EXPECT_FALSE(manager->loadProfile(dir.filePath(QStringLiteral("broken.json"))));
    EXPECT_FALSE(manager->loadProfile(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_EQ(manager->detectionSymbolForShortCutKey(QStringLiteral("key_g"), false)->key(), QStringLiteral("mouth"));
}

// Without a folder argument the manager uses the application's own set. A shortcut added to
// phonicMarkerShortcuts() therefore needs a pictogram with a loadable image in the plain and in
// the alternative assignment, or this fails.
TEST(DetectionSymbolCatalogue, TheApplicationsSetCoversEveryKeyInBothAssignments)
{
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.ini")));
    ZNDetectionSymbolManager manager(defaults);
    for (const ZNPhonicMarkerShortcut& key : phonicMarkerShortcuts()) {
        SCOPED_TRACE(key.name);
        for (const bool alt : {false, true}) {
            const ZNDetectionSymbolImage* image =
                manager.detectionSymbolForShortCutKey(QString::fromLatin1(key.name), alt);
            ASSERT_NE(image, nullptr);
            EXPECT_FALSE(image->image().isNull());
        }
    }
}

} // namespace
} // namespace zn::test
