#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QColor>
#include <QMetaObject>
#include <QString>

namespace zn {

class UserDefaults;

// The fonts and text colours with which script-line text is drawn on coloured backgrounds
// (timeline items, marker labels), so that text stays readable on any background, and the two
// highlight styles whose colours the user picks in the preferences. Each set holds a font and a
// foreground colour only. Main thread.
class ZNScriptLineTextAttribute {
public:
    // Made on first use over the standard user defaults; lives for the process.
    static ZNScriptLineTextAttribute& sharedInstance();

    // Follows the highlight colours of defaults until destroyed.
    explicit ZNScriptLineTextAttribute(UserDefaults& defaults);
    ~ZNScriptLineTextAttribute();
    ZNScriptLineTextAttribute(const ZNScriptLineTextAttribute&) = delete;
    ZNScriptLineTextAttribute& operator=(const ZNScriptLineTextAttribute&) = delete;

    // Relative luminance (0.2126 R + 0.7152 G + 0.0722 B) below one half.
    static bool isDarkColour(const QColor& colour);

    ZNTextAttributes normalTextAttributesWithBackgroundColour(const QColor& background) const;
    ZNTextAttributes selectedTextAttributesWithBackgroundColour(const QColor& background) const;
    // A line the timeline shows as ready to play, and the text under the play head.
    ZNTextAttributes readyToPlayTextAttributes() const { return m_readyToPlayTextAttributes; }
    ZNTextAttributes playingTextAttributes() const { return m_playingTextAttributes; }

    ZNTextAttributes normalTextInDarkBG() const { return m_normalTextInDarkBG; }
    void setNormalTextInDarkBG(const ZNTextAttributes& a) { m_normalTextInDarkBG = a; }
    ZNTextAttributes normalTextInLightBG() const { return m_normalTextInLightBG; }
    void setNormalTextInLightBG(const ZNTextAttributes& a) { m_normalTextInLightBG = a; }
    ZNTextAttributes selectedTextInDarkBG() const { return m_selectedTextInDarkBG; }
    void setSelectedTextInDarkBG(const ZNTextAttributes& a) { m_selectedTextInDarkBG = a; }
    ZNTextAttributes selectedTextInLightBG() const { return m_selectedTextInLightBG; }
    void setSelectedTextInLightBG(const ZNTextAttributes& a) { m_selectedTextInLightBG = a; }
    void setReadyToPlayTextAttributes(const ZNTextAttributes& a) { m_readyToPlayTextAttributes = a; }
    void setPlayingTextAttributes(const ZNTextAttributes& a) { m_playingTextAttributes = a; }
    // Colour texts as read from the user defaults; null when the default had no value.
    QString playLineHighlightColourHex() const { return m_playLineHighlightColourHex; }
    void setPlayLineHighlightColourHex(const QString& hex) { m_playLineHighlightColourHex = hex; }
    QString playWordHighlightColourHex() const { return m_playWordHighlightColourHex; }
    void setPlayWordHighlightColourHex(const QString& hex) { m_playWordHighlightColourHex = hex; }

    // Takes over a highlight colour that changed in the user defaults.
    void syncUserDefaults();

private:
    UserDefaults& m_defaults;
    QMetaObject::Connection m_observation;
    ZNTextAttributes m_normalTextInDarkBG;
    ZNTextAttributes m_normalTextInLightBG;
    ZNTextAttributes m_selectedTextInDarkBG;
    ZNTextAttributes m_selectedTextInLightBG;
    ZNTextAttributes m_readyToPlayTextAttributes;
    ZNTextAttributes m_playingTextAttributes;
    QString m_playLineHighlightColourHex;
    QString m_playWordHighlightColourHex;
};

} // namespace zn
