#pragma once

#include "VideoOverlays/RhythmoBand/ZNRhythmoBandLayers.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QPainter;

namespace zn {

class UserDefaults;

inline constexpr const char* kDetectionSymbolKeyMapDidChangeNotification = "symbolKeyMapChangedNoti";

// One phonic marker set: its pictogram list and keyboard map among the application's resources.
struct ZNPhonicMarkerSetConfig {
    QString code;
    QString name; // localised
    QString symbolRenderingConfigFilename;
    QString keyMappingFilename;
};

// One of the thirteen keys that place pictograms: its character, shortcut name and button title.
struct ZNPhonicMarkerShortcut {
    QChar character;
    const char* name;
    const char* title;
};
const std::array<ZNPhonicMarkerShortcut, 13>& phonicMarkerShortcuts();

// One pictogram: the image that shows a symbol key, drawn at a marker's start in proportion or
// stretched over the marker.
class ZNDetectionSymbolImage final : public ZNPhonicMarkerImage {
public:
    // directory: where "<name>.png" and "<name>@2x.png" are found.
    ZNDetectionSymbolImage(QString key, QString name, bool stretch, QString directory, UserDefaults& defaults);

    const QString& key() const { return m_key; }
    const QString& name() const { return m_name; }
    bool shouldStretch() const override { return m_stretch; }
    // The finest image there is (the 2x one, device pixel ratio 2), null when none.
    QImage image() const override;
    // The pictogram's opaque pixels in tint, keeping their alpha.
    QImage imageWithTintColor(const QColor& tint) const override;
    // Invalid tint: untinted.
    void drawInRect(QPainter& painter, const QRectF& rect, const QColor& tint = QColor()) const;

    double buttonSize() const { return m_buttonSize; }
    // The side of the palette's button image: buttonSize × 32 / 56.
    double buttonImageSide() const { return m_buttonSize * 32.0 / 56.0; }
    // scale rounds to 2: the 2x button image; else the 1x one. Null without image.
    QImage buttonImageForScale(double scale);
    void prepareImageForButton();
    // After a change of the defaults: rebuilds the button images when the size changed.
    void syncButtonSize();
    int buttonImageBuilds() const { return m_buttonBuilds; }

private:
    QImage buttonImage(int scale) const;
    QString m_key;
    QString m_name;
    bool m_stretch;
    QString m_directory;
    UserDefaults& m_defaults;
    double m_buttonSize;
    QImage m_button1x;
    QImage m_button2x;
    int m_buttonBuilds = 0;
};

// The catalogue of phonic marker pictograms and the keyboard map of the chosen set: which
// pictogram a symbol key names, and which a key press places. One per process in the
// application; tests make their own over their own files. Main thread.
class ZNDetectionSymbolManager final : public ZNPhonicMarkerCatalogue {
public:
    // resources: the folder holding the sets' JSON files and an "images" folder.
    explicit ZNDetectionSymbolManager(UserDefaults& defaults, QString resources = QStringLiteral(":/PhonicMarker"));
    ~ZNDetectionSymbolManager() override;
    // Made on first use over the application's resources and the standard defaults.
    static ZNDetectionSymbolManager& sharedInstance();

    static const std::vector<ZNPhonicMarkerSetConfig>& allPossibleConfigurations();
    unsigned indexOfSelectedConfiguration() const;
    void setIndexOfSelectedConfiguration(unsigned index);
    const ZNPhonicMarkerSetConfig& selectedPhonicMarkerConfiguration() const;

    void loadAllSymbolOptions();
    // True when the list gave at least one pictogram and so replaced the catalogue.
    bool loadSymbolOptionsFrom(const QString& path);
    void reloadKeyMappings();
    bool loadProfile(const QString& path);

    const ZNDetectionSymbolImage* detectionSymbolForKey(const QString& key) const override;
    const ZNDetectionSymbolImage* detectionSymbolForShortCutKey(const QString& name, bool alt) const;

    struct KeyAnswer {
        const ZNDetectionSymbolImage* symbol = nullptr;
        bool shouldDelete = false;
    };
    // text: what the key types (QKeyEvent::text()); key: its Qt key code; alt: Alt is held.
    KeyAnswer symbolForKey(const QString& text, int key, bool alt) const;
    KeyAnswer symbolForKeyDownEvent(const QKeyEvent& event) const;
    // The shortcut name ("key_g") of a typed character, or empty.
    static QString shortcutNameForText(const QString& text);

    const QHash<QString, std::shared_ptr<ZNDetectionSymbolImage>>& images() const { return m_images; }
    const std::optional<QJsonObject>& keyMapDict() const { return m_keyMap; }
    QString resourceFolder() const { return m_resources; }

private:
    UserDefaults& m_defaults;
    QString m_resources;
    QHash<QString, std::shared_ptr<ZNDetectionSymbolImage>> m_images;
    std::optional<QJsonObject> m_keyMap;
    QMetaObject::Connection m_defaultsConnection;
};

} // namespace zn
