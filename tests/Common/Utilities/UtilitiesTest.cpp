/*
 * Checks small value helpers that turn colours, order numbers, JSON trees, object lists, strings,
 * paths and times into other values. The table-driven tests put a text from the current case into
 * SCOPED_TRACE, so that a failure names its row. The tests share no fixture and keep their data
 * local, so they can run in any order. Most expected values are exact literals, which pins down
 * rounding and edge handling: a changed formula in a helper shows up here as a differing number.
 */
#include "Common/Utilities/ClassFilters.h"
#include "Common/Utilities/ColorText.h"
#include "Common/Utilities/MD5.h"
#include "Common/Utilities/NNOrder.h"
#include "Common/Utilities/NullRemoval.h"
#include "Common/Utilities/StringTrimming.h"
#include "Common/Utilities/ZNFormatHelper.h"
#include "Common/Utilities/ZNURLHelper.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace zn {
namespace {

TEST(ColorText, WritesOpaqueColoursWithoutAlphaAndOthersAlphaFirst)
{
    struct Case {
        QColor colour;
        const char* text;
    };
    const Case cases[] = {
        {QColor::fromRgbF(1, 0, 0), "#ff0000"},
        {QColor(255, 0, 0, 127), "#7fff0000"},
        {QColor(255, 0, 0, 128), "#80ff0000"},
        // Fractions are truncated after scaling by just under 256, although QColor keeps 0.5 as
        // 32768/65535, a hair above it:
        {QColor::fromRgbF(1, 0, 0, 0.5), "#7fff0000"},
        {QColor::fromRgbF(0.5, 0.25, 0.75), "#7f3fbf"},
        {QColor::fromRgbF(1.0 / 256, 255.0 / 256, 0.999), "#00feff"}, // the first and last steps
        {QColor::fromRgbF(0.2, 0.4, 0.6), "#336699"}, // 51.2, 102.4, 153.6
        {QColor::fromRgbF(128.0 / 255, 1.0 / 255, 0), "#800100"}, // byte-valued fractions keep their byte
        {QColor::fromRgbF(1, 0, 0, 0.999), "#ffff0000"}, // not opaque, so the alpha is written
        {QColor::fromRgbF(0, 0, 0, 0), "#00000000"},
        {QColor::fromHsvF(0.0, 1.0, 1.0), "#ff0000"}, // converted to RGB first
        {QColor(0x12, 0xab, 0xef), "#12abef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hexadecimalValueOfAnNSColor(c.colour).toStdString(), c.text);
    }
    for (int byte = 0; byte < 256; ++byte) { // colours made from bytes keep every byte
        SCOPED_TRACE(byte);
        // QColor takes the alpha last while the text puts it first, hence the different argument
        // order. Alpha 255 would be opaque and lose its two digits, so the last round uses 0
        // instead. Byte 16, for example, makes the colour (16, 239, 16) with alpha 16 and the text
        // #1010ef10.
        EXPECT_EQ(hexadecimalValueOfAnNSColor(QColor(byte, 255 - byte, byte, byte == 255 ? 0 : byte)).toStdString(),
                  QString::asprintf("#%02x%02x%02x%02x", byte == 255 ? 0 : byte, byte, 255 - byte, byte).toStdString());
    }
    // A default-constructed QColor is invalid. It must give a null string, which isNull() tells
    // apart from a merely empty one.
    EXPECT_TRUE(hexadecimalValueOfAnNSColor(QColor()).isNull());
}

TEST(ColorText, ReadsColourText)
{
    struct Case {
        const char* text;
        QColor colour;
    };
    // Unreadable text still yields a colour, and what is wrong with it decides which one. In the
    // last case reading stops at the first z with 0xff00; taken as a six-digit number that is
    // 00ff00, so the result is green rather than red.
    const Case cases[] = {
        {"#FF0000", QColor(255, 0, 0, 255)},
        {"#ff0000", QColor(255, 0, 0, 255)},
        {"#80FF0000", QColor(255, 0, 0, 128)},
        {"#12abef", QColor(0x12, 0xab, 0xef)},
        {"FF0000", QColor(0, 0, 0, 0)}, // no "#": transparent
        {"", QColor(0, 0, 0, 0)},
        {"#GG0000", QColor(255, 0, 0, 255)}, // no digits: red
        {"#", QColor(255, 0, 0, 255)},
        {"#FFF", QColor(0, 0, 0, 255)}, // other lengths: opaque black
        {"#FF00001", QColor(0, 0, 0, 255)},
        {"#ff00zz", QColor(0, 0xff, 0, 255)}, // the leading digits 0xff00 are the number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // QColor's comparison includes the alpha, so transparent black and opaque black count as
        // different answers here.
        EXPECT_EQ(colorFromHexadecimalValue(QString::fromLatin1(c.text)), c.colour);
    }
    // Round trip: the texts are in lower case because that is how they are written. Eight-digit
    // text starting with ff is not in the list, since an opaque colour is written without its
    // alpha and would come back shorter.
    for (const char* text : {"#00000000", "#7f123456", "#abcdef"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(hexadecimalValueOfAnNSColor(colorFromHexadecimalValue(QString::fromLatin1(text))),
                  QString::fromLatin1(text));
    }
}

TEST(NNOrder, InsertsStrictlyBetweenNeighbours)
{
    struct Case {
        std::vector<double> existing;
        std::int64_t index;
        std::int64_t count;
        QList<double> expected;
        const char* why;
    };
    // For n values between neighbours a and b the step is (b - a) / (n + 1): three values between
    // 1 and 2 are 0.25 apart. The results at the ends match a missing neighbour placed 2 away from
    // the present one: in front of 1 the range is -1 to 1, so three values are -0.5, 0 and 0.5. An
    // empty list behaves like the range 0 to 2.
    const Case cases[] = {
        {{1, 2}, 1, 3, {1.25, 1.5, 1.75}, "between two"},
        {{1, 3, 5}, 3, 1, {6}, "append after the last"},
        {{1, 3, 5}, 99, 1, {6}, "an index past the end appends"},
        {{1, 3}, 0, 1, {0}, "front"},
        {{1, 3}, -4, 3, {-0.5, 0, 0.5}, "negative index is the front"},
        {{}, 0, 1, {1}, "empty list"},
        {{}, 5, 3, {0.5, 1, 1.5}, "empty list, several"},
        {{1, 2}, 1, 0, {}, "nothing to insert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Exact comparison of doubles works because the steps in the table are 0.25, 0.5 and 1,
        // which binary fractions hold without rounding. A case with a step of 1/3 would need a
        // tolerance.
        EXPECT_EQ(NNOrderGetOrderValuesForInsert(c.existing, c.index, c.count), c.expected);
    }
    // With no values the answer is 1; with values ending in 7 it is one more, 8.
    EXPECT_EQ(NNOrderGetLastOrderValueForInsert({}), 1.0);
    const std::vector<double> values{2.5, 7};
    EXPECT_EQ(NNOrderGetLastOrderValueForInsert(values), 8.0);
}

TEST(NNOrder, SetsValuesOnNewObjects)
{
    struct Item {
        double order = 0;
    };
    const std::vector<Item> siblings{{1}, {2}};
    std::vector<Item> added(3);
    // The two lambdas are the helper's access to the items: one reads the order of a sibling, the
    // other writes it to a new object, so the item type needs no common base. Three objects at
    // index 1 get 1.25, 1.5 and 1.75.
    NNOrderSetOrderValuesForInsert(
        siblings, [](const Item& i) { return i.order; }, 1, added, [](Item& i, double v) { i.order = v; });
    EXPECT_EQ(added[0].order, 1.25);
    EXPECT_EQ(added[2].order, 1.75);
}

TEST(NullRemoval, RemovesNullsAtEveryDepth)
{
    // A null member takes its key with it, and a null element closes the gap in its array.
    // Containers emptied that way stay, so "g" becomes an empty array instead of disappearing.
    const QJsonObject input = QJsonDocument::fromJson(R"({"a": null, "b": [1, null, {"c": null, "d": 2}],
                                                         "e": {"f": null, "g": [null]}, "h": "x"})")
                                  .object();
    const QJsonObject expected = QJsonDocument::fromJson(R"({"b": [1, {"d": 2}], "e": {"g": []}, "h": "x"})").object();
    EXPECT_EQ(nullRemovedDictionary(input), expected);
    EXPECT_EQ(nullRemovedDictionary(input.toVariantMap()), expected.toVariantMap());
    // Zero and false are values, not nulls, and have to survive.
    EXPECT_EQ(nullRemovedArray(QJsonArray{QJsonValue::Null, 0, false}), (QJsonArray{0, false}));
}

// Variants: the copies made on the way to a null must not change the input, and what holds no
// null is answered without a copy (a whole project is read through this).
TEST(NullRemoval, VariantsCopyOnlyTheWayToANull)
{
    // "a" holds no null and can be passed on as it is. The nulls in "d" lie two levels down, so
    // both "d" and "c" need a copy, and the object around "h" is emptied but remains as {}.
    const QVariantMap input = QJsonDocument::fromJson(R"({"a": [1, 2, {"b": 3}], "c": {"d": [null, 4, null], "e": 5},
                                                         "f": [{"g": 6}, null, {"h": null}, 7]})")
                                  .object()
                                  .toVariantMap();
    // Qt containers share their data until one of them is written to. If the helper detaches
    // properly before it writes, this second handle and the input still agree at the end.
    const QVariantMap before = input;
    const QVariantMap cleaned = nullRemovedDictionary(input);
    EXPECT_EQ(cleaned, QJsonDocument::fromJson(R"({"a": [1, 2, {"b": 3}], "c": {"d": [4], "e": 5},
                                                   "f": [{"g": 6}, {}, 7]})")
                           .object()
                           .toVariantMap());
    EXPECT_EQ(input, before);
    // isSharedWith compares the storage, not the content: the list has to be the same one although
    // the map around it was rebuilt.
    EXPECT_TRUE(cleaned.value(QStringLiteral("a")).toList().isSharedWith(input.value(QStringLiteral("a")).toList()));

    const QVariantMap clean = QJsonDocument::fromJson(R"({"a": [1, {"b": [2]}], "c": "x"})").object().toVariantMap();
    EXPECT_TRUE(nullRemovedDictionary(clean).isSharedWith(clean));
    const QVariantList list = clean.value(QStringLiteral("a")).toList();
    EXPECT_TRUE(nullRemovedArray(list).isSharedWith(list));
    // QVariant::fromValue(nullptr) is also what Qt makes of a JSON null, so lists built by hand
    // and lists converted from JSON are treated alike.
    EXPECT_EQ(nullRemovedArray(QVariantList{QVariant::fromValue(nullptr), 1, QVariant::fromValue(nullptr)}),
              (QVariantList{1}));
}

struct Base {
    // The virtual function makes the type polymorphic, which a dynamic_cast down from Base
    // requires, and lets unique_ptr<Base> destroy the derived objects correctly.
    virtual ~Base() = default;
};
struct Derived : Base { };
struct Other : Base { };

TEST(ClassFilters, MatchClassesAndSubclasses)
{
    std::vector<std::unique_ptr<Base>> mixed;
    mixed.push_back(std::make_unique<Base>());
    mixed.push_back(std::make_unique<Derived>());
    mixed.push_back(std::make_unique<Other>());
    // One Derived element satisfies the first question, while the plain Base and the Other make
    // the second fail. Asked for Base, subclasses count as matches.
    EXPECT_TRUE(containsObjectsWithKindOfClass<Derived>(mixed));
    EXPECT_FALSE(containsObjectsOnlyKindOfClass<Derived>(mixed));
    EXPECT_TRUE(containsObjectsOnlyKindOfClass<Base>(mixed));
    // The result holds raw pointers to elements that the vector goes on owning, so it must not
    // outlive the vector.
    EXPECT_EQ(subarrayWithKindOfClass<Derived>(mixed), QList<Derived*>{static_cast<Derived*>(mixed[1].get())});
    const std::vector<std::unique_ptr<Base>> none;
    // For an empty list "only" is true, as nothing contradicts it, and "contains" is false. A
    // caller who needs at least one match has to ask for that separately.
    EXPECT_TRUE(containsObjectsOnlyKindOfClass<Derived>(none));
    EXPECT_FALSE(containsObjectsWithKindOfClass<Derived>(none));
}

TEST(StringTrimming, TrimsOneSideByCodePoint)
{
    // The emoji is one code point, U+1F600, but two UTF-16 units, D83D and DE00. The string is
    // therefore four units long, and mid(2) is the emoji alone.
    const QString emoji = QString::fromUtf8("ab\xF0\x9F\x98\x80");
    // The no-break space U+00A0 counts as whitespace too.
    EXPECT_EQ(stringByTrimmingTrailingWhitespaceAndNewlineCharacters(emoji + QString::fromUtf16(u" \t\n\u00a0")),
              emoji);
    EXPECT_EQ(stringByTrimmingLeadingWhitespaceAndNewlineCharacters(u"\n  x y "), QStringLiteral("x y "));
    EXPECT_EQ(stringByTrimmingTrailingWhitespaceAndNewlineCharacters(u" \n "), QString());
    // A set that holds the emoji drops both of its UTF-16 units, never half of it.
    const ZNCharacterSet smileys = [](char32_t c) { return c == U'\U0001F600'; };
    EXPECT_EQ(stringByTrimmingTrailingCharactersInSet(emoji + emoji.mid(2), smileys), QStringLiteral("ab"));
    EXPECT_EQ(stringByTrimmingLeadingCharactersInSet(emoji.mid(2) + QStringLiteral("z"), smileys), QStringLiteral("z"));
    // The set is asked about whole code points. DE00 alone is not one of them in this string, so
    // nothing matches and the pair stays together.
    const ZNCharacterSet lowSurrogate = [](char32_t c) { return c == 0xDE00; };
    EXPECT_EQ(stringByTrimmingTrailingCharactersInSet(emoji, lowSurrogate), emoji);
}

TEST(MD5, LowerCaseHexDigest)
{
    EXPECT_EQ(MD5HashString(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(MD5HashString("The quick brown fox jumps over the lazy dog"),
              QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
}

TEST(ZNURLHelper, NetworkVolumesFromTheMountTable)
{
    // The lines follow Linux's mountinfo layout: the fifth field is the mount point, and the file
    // system type comes after the lone "-". Optional fields such as shared:1 may or may not
    // precede that dash, so the type has no fixed column. Blanks separate the fields, which is why
    // one inside a path is written as octal 040.
    const QString table = QStringLiteral("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                         "40 22 0:45 / /mnt/share rw,relatime shared:20 - nfs4 server:/export rw\n"
                                         "41 40 8:17 / /mnt/share/local rw - ext4 /dev/sdb1 rw\n"
                                         "42 22 0:46 / /media/my\\040films rw - cifs //nas/films rw\n"
                                         "43 22 0:47 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
                                         "44 22 0:48 / /mnt/sharex rw - ext4 /dev/sdc1 rw\n"
                                         "broken line\n");
    struct Case {
        const char* path;
        bool remote;
    };
    // The innermost mount point around the path decides. /mnt/share/local/film.mov lies below /,
    // /mnt/share and /mnt/share/local; the last is ext4, so the file is local although the share
    // around it is nfs4.
    const Case cases[] = {
        {"/mnt/share/film.mov", true},        {"/mnt/share", true},
        {"/mnt/sharex/film.mov", false}, // a longer name is not inside /mnt/share
        {"/mnt/share/local/film.mov", false}, // a local disk mounted inside the share
        {"/media/my films/a.wav", true}, // escaped blank in the mount point
        {"/home/u/remote/x", true},           {"/home/u/film.mov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZNURLHelper::isPathOnNetworkVolume(QString::fromUtf8(c.path), table), c.remote);
    }
    // The table above plays no part in this call; the test expects the root directory of the
    // machine it runs on to be local.
    EXPECT_FALSE(ZNURLHelper::isURLRemoteFileURL(QUrl::fromLocalFile(QStringLiteral("/"))));
    // Only file URLs can qualify, so a web address is refused however remote its host is.
    EXPECT_FALSE(ZNURLHelper::isURLRemoteFileURL(QUrl(QStringLiteral("https://example.com/a.mov"))));
}

TEST(ZNFormatHelper, CountsFramesFromOne)
{
    EXPECT_EQ(ZNFormatHelper::timeCodeFromTimeValue(0.0), QStringLiteral("00:00:00:01"));
    // The last field is the frame within the second, floor(fraction * rate) + 1. Here 3661 s is 1
    // h, 1 min and 1 s, and the remaining half second gives frame 13. At 30 frames, 0.999 * 30 =
    // 29.97 gives 29 + 1 = 30, so the field does not run past the rate.
    EXPECT_EQ(ZNFormatHelper::timeCodeFromTimeValue(3661.5), QStringLiteral("01:01:01:13"));
    EXPECT_EQ(ZNFormatHelper::timeCodeFromTimeValue(0.999, 30), QStringLiteral("00:00:00:30"));
    // Hours are not wrapped or cut to two digits: 360000 s is 100 h.
    EXPECT_EQ(ZNFormatHelper::timeCodeFromDuration(360000.5, 25), QStringLiteral("100:00:00:13"));
}

// Times and rates no report can show give a text anyway; the table says which.
TEST(ZNFormatHelper, UnusableTimesAndRates)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Half a second reveals the rate in use: 0.5 * 25 = 12.5 gives frame 13, while a million
    // frames give 500000 + 1. Unusable times are replaced by 0 s, hence frame 1. Converting
    // infinity, NaN or an out-of-range double to an integer is undefined in C++, so such values
    // have to be replaced before any conversion.
    const struct {
        double time;
        double fps;
        const char* text;
        const char* why;
    } cases[] = {
        {0.5, kInf, "00:00:00:13", "an infinite rate counts at 25"},
        {0.5, -kInf, "00:00:00:13", "so does minus infinity"},
        {0.5, std::nan(""), "00:00:00:13", "and NaN"},
        {0.5, 1e300, "00:00:00:13", "a rate past a million frames a second too"},
        {0.0, kInf, "00:00:00:01", "a whole second is frame 1 whatever the rate"},
        {0.5, 1e6, "00:00:00:500001", "a million frames a second is still counted"},
        {kInf, 25, "00:00:00:01", "an infinite time reads as 0 s"},
        {std::nan(""), 25, "00:00:00:01", "NaN too"},
        {1e300, 25, "00:00:00:01", "and a time past 9e15 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ZNFormatHelper::timeCodeFromTimeValue(c.time, c.fps).toStdString(), c.text);
    }
}

} // namespace
} // namespace zn
