#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/TimelineLog.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

// The pictograms and key maps live in this static library's resources: registered by hand.
static void initPhonicMarkerResources()
{
    Q_INIT_RESOURCE(PhonicMarker);
}

namespace zn {
namespace {

const QString kButtonSizeKey = QStringLiteral("zn_detection_button_size");
const QString kAlternativeKey = QStringLiteral("zn_detection_alternative_selected");
const QString kSelectedCodeKey = QStringLiteral("zn_detection_last_selected_code");
const QString kInputProfileKey = QStringLiteral("zn_detection_input_profile");

double buttonSizeIn(const UserDefaults& defaults)
{
    // Read in single precision, as the setting is stored.
    return double(float(defaults.doubleForKey(kButtonSizeKey)));
}

QString abbreviatedPath(const QString& path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size()) : path;
}

// The file as JSON of the wanted shape (an array or an object); none, logged, otherwise.
std::optional<QJsonDocument> readJson(const QString& path, bool array)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcTimeline, "Failed to load data from %s", qUtf8Printable(abbreviatedPath(path)));
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcTimeline, "%s", qUtf8Printable(error.errorString()));
        return std::nullopt;
    }
    if (array ? !document.isArray() : !document.isObject()) {
        qCWarning(lcTimeline, "%s is not a JSON %s", qUtf8Printable(abbreviatedPath(path)), array ? "array" : "object");
        return std::nullopt;
    }
    return document;
}

} // namespace

const std::array<ZNPhonicMarkerShortcut, 13>& phonicMarkerShortcuts()
{
    static const std::array<ZNPhonicMarkerShortcut, 13> keys{{
        {QLatin1Char('g'), "key_g", "G"},
        {QLatin1Char('h'), "key_h", "H"},
        {QLatin1Char('j'), "key_j", "J"},
        {QLatin1Char('k'), "key_k", "K"},
        {QLatin1Char('l'), "key_l", "L"},
        {QLatin1Char(';'), "key_;", ";"},
        {QLatin1Char('\''), "key_'", "'"},
        {QLatin1Char('b'), "key_b", "B"},
        {QLatin1Char('n'), "key_n", "N"},
        {QLatin1Char('m'), "key_m", "M"},
        {QLatin1Char(','), "key_,", ","},
        {QLatin1Char('.'), "key_.", "."},
        {QLatin1Char('/'), "key_/", "/"},
    }};
    return keys;
}

// ---- ZNDetectionSymbolImage ----------------------------------------------------------------------

ZNDetectionSymbolImage::ZNDetectionSymbolImage(QString key, QString name, bool stretch, QString directory,
                                               UserDefaults& defaults)
    : m_key(std::move(key)), m_name(std::move(name)), m_stretch(stretch), m_directory(std::move(directory)),
      m_defaults(defaults), m_buttonSize(buttonSizeIn(defaults))
{
}

QImage ZNDetectionSymbolImage::image() const
{
    QImage fine(m_directory + QLatin1Char('/') + m_name + QStringLiteral("@2x.png"));
    if (!fine.isNull()) {
        fine.setDevicePixelRatio(2);
        return fine;
    }
    return QImage(m_directory + QLatin1Char('/') + m_name + QStringLiteral(".png"));
}

QImage ZNDetectionSymbolImage::imageWithTintColor(const QColor& tint) const
{
    QImage tinted = image();
    if (tinted.isNull())
        return tinted;
    tinted = tinted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), tinted.deviceIndependentSize()), tint);
    return tinted;
}

void ZNDetectionSymbolImage::drawInRect(QPainter& painter, const QRectF& rect, const QColor& tint) const
{
    const QImage picture = tint.isValid() ? imageWithTintColor(tint) : image();
    if (picture.isNull())
        return;
    const QRectF target = RhythmoBand::markerPictureRect(rect, picture.deviceIndependentSize(), m_stretch);
    if (target.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(target, picture);
    painter.restore();
}

QImage ZNDetectionSymbolImage::buttonImage(int scale) const
{
    const QImage picture = image();
    const QSizeF size = picture.deviceIndependentSize();
    if (picture.isNull() || size.width() <= 0 || size.height() <= 0)
        return {};
    const double side = buttonImageSide();
    const int pixels = std::max(1, int(std::lround(side * scale)));
    QImage button(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    button.fill(Qt::transparent);
    button.setDevicePixelRatio(scale);
    QPainter painter(&button);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double factor = std::min(side / size.width(), side / size.height());
    const QSizeF drawn = size * factor;
    painter.drawImage(QRectF(QPointF((side - drawn.width()) / 2, (side - drawn.height()) / 2), drawn), picture);
    return button;
}

void ZNDetectionSymbolImage::prepareImageForButton()
{
    m_button1x = buttonImage(1);
    m_button2x = m_button1x.isNull() ? QImage() : buttonImage(2);
    ++m_buttonBuilds;
}

QImage ZNDetectionSymbolImage::buttonImageForScale(double scale)
{
    QImage& wanted = std::lround(scale) == 2 ? m_button2x : m_button1x;
    if (wanted.isNull())
        prepareImageForButton();
    return wanted;
}

void ZNDetectionSymbolImage::syncButtonSize()
{
    const double size = buttonSizeIn(m_defaults);
    if (size == m_buttonSize)
        return;
    m_buttonSize = size;
    m_button1x = QImage();
    m_button2x = QImage();
    prepareImageForButton();
}

// ---- ZNDetectionSymbolManager --------------------------------------------------------------------

ZNDetectionSymbolManager::ZNDetectionSymbolManager(UserDefaults& defaults, QString resources)
    : m_defaults(defaults), m_resources(std::move(resources))
{
    static const bool registered = (initPhonicMarkerResources(), true);
    Q_UNUSED(registered);
    loadAllSymbolOptions();
    reloadKeyMappings();
    m_defaultsConnection = QObject::connect(&m_defaults, &UserDefaults::valueChanged, [this](const QString& key) {
        if (key == kButtonSizeKey)
            for (const auto& image : std::as_const(m_images))
                image->syncButtonSize();
    });
}

ZNDetectionSymbolManager::~ZNDetectionSymbolManager()
{
    QObject::disconnect(m_defaultsConnection);
    if (ZNPhonicMarkerCatalogue::shared() == this)
        withdrawPart(kZNPhonicMarkerCatalogue);
}

ZNDetectionSymbolManager& ZNDetectionSymbolManager::sharedInstance()
{
    static ZNDetectionSymbolManager manager(UserDefaults::standard());
    return manager;
}

const std::vector<ZNPhonicMarkerSetConfig>& ZNDetectionSymbolManager::allPossibleConfigurations()
{
    static const std::vector<ZNPhonicMarkerSetConfig> sets{
        {QStringLiteral("en"), QCoreApplication::translate("ZNDetectionSymbolManager", "Default"),
         QStringLiteral("PhonicMarkerDrwainwRule_EN.json"), QStringLiteral("PhonicMarkerKeyMap_EN.json")},
    };
    return sets;
}

unsigned ZNDetectionSymbolManager::indexOfSelectedConfiguration() const
{
    const QString code = m_defaults.stringForKey(kSelectedCodeKey).trimmed();
    if (code.isEmpty())
        return 0;
    const auto& sets = allPossibleConfigurations();
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i].code == code)
            return unsigned(i);
    return 0;
}

void ZNDetectionSymbolManager::setIndexOfSelectedConfiguration(unsigned index)
{
    const auto& sets = allPossibleConfigurations();
    if (index < sets.size())
        m_defaults.setString(kSelectedCodeKey, sets[index].code);
    else
        m_defaults.removeObject(kSelectedCodeKey);
}

const ZNPhonicMarkerSetConfig& ZNDetectionSymbolManager::selectedPhonicMarkerConfiguration() const
{
    const auto& sets = allPossibleConfigurations();
    const unsigned index = indexOfSelectedConfiguration();
    return index < sets.size() ? sets[index] : sets.front();
}

void ZNDetectionSymbolManager::loadAllSymbolOptions()
{
    QHash<QString, std::shared_ptr<ZNDetectionSymbolImage>> all;
    for (const ZNPhonicMarkerSetConfig& set : allPossibleConfigurations()) {
        const QString path = m_resources + QLatin1Char('/') + set.symbolRenderingConfigFilename;
        if (!QFileInfo::exists(path))
            continue;
        m_images.clear();
        loadSymbolOptionsFrom(path);
        for (auto it = m_images.cbegin(); it != m_images.cend(); ++it)
            all.insert(it.key(), it.value());
    }
    m_images = std::move(all);
}

bool ZNDetectionSymbolManager::loadSymbolOptionsFrom(const QString& path)
{
    const std::optional<QJsonDocument> document = readJson(path, true);
    if (!document)
        return false;
    const QString directory = m_resources + QStringLiteral("/images");
    QHash<QString, std::shared_ptr<ZNDetectionSymbolImage>> images;
    for (const QJsonValue& value : document->array()) {
        const QJsonObject element = value.toObject();
        const QJsonValue key = element.value(QStringLiteral("key"));
        const QJsonValue name = element.value(QStringLiteral("name"));
        if (!key.isString() || !name.isString())
            continue;
        const QJsonValue stretch = element.value(QStringLiteral("stretch"));
        const bool stretched = stretch.isBool() ? stretch.toBool() : (stretch.isDouble() && stretch.toDouble() != 0);
        auto image =
            std::make_shared<ZNDetectionSymbolImage>(key.toString(), name.toString(), stretched, directory, m_defaults);
        image->prepareImageForButton();
        images.insert(key.toString(), std::move(image)); // a later element wins
    }
    if (images.isEmpty())
        return false;
    m_images = std::move(images);
    return true;
}

void ZNDetectionSymbolManager::reloadKeyMappings()
{
    loadProfile(m_resources + QLatin1Char('/') + selectedPhonicMarkerConfiguration().keyMappingFilename);
}

bool ZNDetectionSymbolManager::loadProfile(const QString& path)
{
    const std::optional<QJsonDocument> document = readJson(path, false);
    if (!document)
        return false;
    m_keyMap = document->object();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kDetectionSymbolKeyMapDidChangeNotification), this);
    if (!path.startsWith(QLatin1Char(':')))
        m_defaults.setString(kInputProfileKey, abbreviatedPath(QFileInfo(path).absoluteFilePath()));
    return true;
}

const ZNDetectionSymbolImage* ZNDetectionSymbolManager::detectionSymbolForKey(const QString& key) const
{
    const auto it = m_images.constFind(key);
    return it == m_images.cend() ? nullptr : it.value().get();
}

const ZNDetectionSymbolImage* ZNDetectionSymbolManager::detectionSymbolForShortCutKey(const QString& name,
                                                                                      bool alt) const
{
    if (name.isEmpty() || !m_keyMap)
        return nullptr;
    const QJsonValue entry = m_keyMap->value(alt ? QStringLiteral("alt_") + name : name);
    const QJsonValue key = entry.toObject().value(QStringLiteral("key"));
    return key.isString() ? detectionSymbolForKey(key.toString()) : nullptr;
}

QString ZNDetectionSymbolManager::shortcutNameForText(const QString& text)
{
    if (text.size() != 1)
        return {};
    for (const ZNPhonicMarkerShortcut& s : phonicMarkerShortcuts())
        if (s.character == text.front())
            return QString::fromLatin1(s.name);
    return {};
}

ZNDetectionSymbolManager::KeyAnswer ZNDetectionSymbolManager::symbolForKey(const QString& text, int key, bool alt) const
{
    KeyAnswer answer;
    if (text.size() != 1)
        return answer;
    const QString name = shortcutNameForText(text);
    if (name.isEmpty()) {
        // Backspace deletes; forward delete (which also types DEL here) does not.
        answer.shouldDelete = key == Qt::Key_Backspace;
        return answer;
    }
    answer.symbol = detectionSymbolForShortCutKey(name, alt || m_defaults.boolForKey(kAlternativeKey));
    return answer;
}

ZNDetectionSymbolManager::KeyAnswer ZNDetectionSymbolManager::symbolForKeyDownEvent(const QKeyEvent& event) const
{
    return symbolForKey(event.text(), event.key(), event.modifiers().testFlag(Qt::AltModifier));
}

} // namespace zn
