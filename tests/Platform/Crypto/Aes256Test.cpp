/*
 * Seals text under a pass phrase and checks that opening gives back either the exact original or
 * an error. The cases open the sealed result as it was, under another phrase, with a byte changed
 * or cut short. Text round trips use the string calls; damage to single bytes uses the data calls.
 */
#include "Platform/Crypto/Aes256.h"

#include <gtest/gtest.h>

using namespace zn;

namespace {
const QString kPhrase = QStringLiteral("Qm7pVtR2xLwH9dKcN4sBj6YgF1zE8uTo3aWy_Xn");
}

TEST(Aes256, StringsComeBackExactly)
{
    for (const QString& text :
         {QString(), QString("AIzaSyD-example-key_0123456789"), QString("Zoë · 日本語 · 🎬"), QString(5000, u'k')}) {
        SCOPED_TRACE(text.left(20).toStdString());
        const Expected<QString> sealed = Aes256::encryptString(text, kPhrase);
        ASSERT_TRUE(sealed.has_value());
        // Every string contains the empty one, so the empty text looks for a control character
        // instead.
        EXPECT_FALSE(sealed->contains(text.isEmpty() ? QString("\x01") : text));
        const Expected<QString> opened = Aes256::decryptString(*sealed, kPhrase);
        ASSERT_TRUE(opened.has_value()) << opened.error().message.toStdString();
        EXPECT_EQ(*opened, text);
    }
}

TEST(Aes256, TheSameTextSealsDifferentlyEachTime)
{
    const Expected<QString> a = Aes256::encryptString("same key", kPhrase);
    const Expected<QString> b = Aes256::encryptString("same key", kPhrase);
    ASSERT_TRUE(a.has_value() && b.has_value());
    // Equal texts can therefore not be recognised by comparing their sealed forms.
    EXPECT_NE(*a, *b);
}

TEST(Aes256, AWrongPassPhraseIsRefused)
{
    const Expected<QString> sealed = Aes256::encryptString("secret", kPhrase);
    ASSERT_TRUE(sealed.has_value());
    const Expected<QString> opened = Aes256::decryptString(*sealed, kPhrase + "x");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, Aes256::Refused);
}

TEST(Aes256, EveryAlteredByteIsRefusedNeverOpenedAsGarbage)
{
    const Expected<QByteArray> sealed = Aes256::encryptData("API key text", kPhrase);
    ASSERT_TRUE(sealed.has_value());
    for (qsizetype i = 0; i < sealed->size(); ++i) {
        SCOPED_TRACE(i);
        QByteArray altered = *sealed;
        // Flipping one bit guarantees a different byte at every position, for example 0x41 becomes
        // 0x61.
        altered[i] = static_cast<char>(altered[i] ^ 0x20);
        EXPECT_FALSE(Aes256::decryptData(altered, kPhrase).has_value());
    }
}

TEST(Aes256, MalformedInputIsRefused)
{
    const Expected<QByteArray> sealed = Aes256::encryptData("x", kPhrase);
    ASSERT_TRUE(sealed.has_value());
    // Nothing at all, a short beginning, and everything but the final byte.
    for (const QByteArray& input : {QByteArray(), sealed->left(20), sealed->left(sealed->size() - 1)}) {
        EXPECT_FALSE(Aes256::decryptData(input, kPhrase).has_value());
    }
    // The second text is valid base64 for three bytes, so it must fail on what it decodes to, not
    // on its characters.
    for (const QString& text : {QString("not base64 at all!"), QString("AAAA"), QString("ÿÿ")}) {
        SCOPED_TRACE(text.toStdString());
        const Expected<QString> opened = Aes256::decryptString(text, kPhrase);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().code, Aes256::Malformed);
    }
}
