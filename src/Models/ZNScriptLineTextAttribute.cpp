/*
 * Builds the text styles for script lines and picks between them by how dark the background is.
 * Four sets start out white or black, and bold when selected. The two highlight styles are made
 * from colour texts in the user defaults, which are kept beside them; each valueChanged signal
 * runs syncUserDefaults, which compares the texts and rebuilds a style where they differ.
 */
#include "Models/ZNScriptLineTextAttribute.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/UserDefaults.h"

namespace zn {

namespace {

constexpr double kPointSize = 12.0;

ZNTextAttributes attributes(bool bold, const QColor& colour)
{
    ZNTextAttributes a;
    a.font = ZNTextFont{QString(), kPointSize, bold, false};
    a.foregroundColour = colour;
    return a;
}

// A key without a value reads as a null text, which never equals what we hold, so that a
// highlight style is rebuilt rather than kept from a value that may no longer apply.
bool differs(const QString& stored, const QString& current)
{
    return stored.isNull() || current.isNull() || stored != current;
}

QString colourText(const UserDefaults& defaults, const QString& key)
{
    // Checking the object first turns an absent value into a null text, which differs relies on.
    return defaults.objectForKey(key).isValid() ? defaults.stringForKey(key) : QString();
}

} // namespace

ZNScriptLineTextAttribute& ZNScriptLineTextAttribute::sharedInstance()
{
    static ZNScriptLineTextAttribute instance(UserDefaults::standard());
    return instance;
}

ZNScriptLineTextAttribute::ZNScriptLineTextAttribute(UserDefaults& defaults)
    : m_defaults(defaults), m_normalTextInDarkBG(attributes(false, Qt::white)),
      m_normalTextInLightBG(attributes(false, Qt::black)), m_selectedTextInDarkBG(attributes(true, Qt::white)),
      m_selectedTextInLightBG(attributes(true, Qt::black)),
      m_playLineHighlightColourHex(colourText(defaults, kZNTimelineLineHighlightHexKey)),
      m_playWordHighlightColourHex(colourText(defaults, kZNTimelineWordHighlightHexKey))
{
    // Built in the body because the style members are declared before the texts they are made
    // from, and members are initialised in declaration order.
    m_readyToPlayTextAttributes = attributes(true, colorFromHexadecimalValue(m_playLineHighlightColourHex));
    m_playingTextAttributes = attributes(true, colorFromHexadecimalValue(m_playWordHighlightColourHex));
    // This class is no QObject, so no receiver ends the connection: the destructor must disconnect
    // it, or the lambda would run on a destroyed object.
    m_observation = QObject::connect(&defaults, &UserDefaults::valueChanged, [this] { syncUserDefaults(); });
}

ZNScriptLineTextAttribute::~ZNScriptLineTextAttribute()
{
    QObject::disconnect(m_observation);
}

bool ZNScriptLineTextAttribute::isDarkColour(const QColor& colour)
{
    // Alpha plays no part. Pure red gives 0.2126 and counts as dark, so text on it is white; pure
    // green gives 0.7152 and gets black text.
    const QColor rgb = colour.toRgb();
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF() < 0.5;
}

ZNTextAttributes ZNScriptLineTextAttribute::normalTextAttributesWithBackgroundColour(const QColor& background) const
{
    return isDarkColour(background) ? m_normalTextInDarkBG : m_normalTextInLightBG;
}

ZNTextAttributes ZNScriptLineTextAttribute::selectedTextAttributesWithBackgroundColour(const QColor& background) const
{
    return isDarkColour(background) ? m_selectedTextInDarkBG : m_selectedTextInLightBG;
}

void ZNScriptLineTextAttribute::syncUserDefaults()
{
    const QString line = colourText(m_defaults, kZNTimelineLineHighlightHexKey);
    // A style put in by its setter therefore survives a sync while the colour text is present and
    // unchanged.
    if (differs(m_playLineHighlightColourHex, line)) {
        m_playLineHighlightColourHex = line;
        m_readyToPlayTextAttributes = attributes(true, colorFromHexadecimalValue(line));
    }
    const QString word = colourText(m_defaults, kZNTimelineWordHighlightHexKey);
    if (differs(m_playWordHighlightColourHex, word)) {
        m_playWordHighlightColourHex = word;
        m_playingTextAttributes = attributes(true, colorFromHexadecimalValue(word));
    }
}

} // namespace zn
