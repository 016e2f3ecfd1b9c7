#pragma once

#include "Platform/NotificationCenter.h"

#include <QMetaObject>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QToolButton;

namespace zn {

class TimelineNode;
class UserDefaults;
class ZNDetectionSymbol;
class ZNDetectionSymbolEditing;
class ZNDetectionSymbolManager;
class ZNTimelineItemViewForDetectionSymbol;

// What the palette asks of the timeline editor beyond the marker views' questions.
class ZNPhonicMarkerPaletteOwner {
public:
    virtual ~ZNPhonicMarkerPaletteOwner() = default;
    virtual void selectPrevSymbolIfPossible() = 0;
    virtual void selectNextSymbolIfPossible() = 0;
    virtual void addNewDetectionSymbolAfter(ZNDetectionSymbol* symbol) = 0;
    virtual void deleteSymbol(ZNDetectionSymbol* symbol) = 0;
};

// The phonic marker palette: for the marker being edited (its target) a button per key with the
// pictogram that key places, Delete and Append, the set and the normal or alternative keys.
// Holding Alt shows the alternative pictograms while it is held. Floats above the document.
class ZNPhonicMarkerWindowController final : public QWidget {
    Q_OBJECT
public:
    ZNPhonicMarkerWindowController(ZNPhonicMarkerPaletteOwner& owner, ZNDetectionSymbolManager& manager,
                                   UserDefaults& defaults, QWidget* parent = nullptr);
    ~ZNPhonicMarkerWindowController() override;

    ZNDetectionSymbol* targetSymbol() const;
    void setTargetSymbol(ZNDetectionSymbol* symbol);
    void setTargetSymbolView(ZNTimelineItemViewForDetectionSymbol* view);
    ZNTimelineItemViewForDetectionSymbol* targetSymbolView() const;

    // 0 normal, 1 alternative; stored in the defaults.
    unsigned indexOfSelectedMarkerSet() const { return m_markerSet; }
    void setIndexOfSelectedMarkerSet(unsigned index);
    unsigned indexOfSelectedConfiguration() const;
    void setIndexOfSelectedConfiguration(unsigned index);
    bool isAlternativeImageSetSelected() const;
    void showImages(bool alt);
    void updateByKeyFlags() { showImages(isAlternativeImageSetSelected()); }
    double buttonSize() const { return m_buttonSize; }
    void syncButtonSize();

    const std::array<QToolButton*, 13>& keyButtons() const { return m_buttons; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* appendButton() const { return m_append; }
    // Pressing a button: Append, Delete or a key's pictogram for the target.
    void addSymbol(QToolButton* button);
    // Tests hold Alt through this; the keyboard's state otherwise.
    void setModifiersSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool altHeld() const;
    void redrawTarget();
    ZNPhonicMarkerPaletteOwner& m_owner;
    ZNDetectionSymbolManager& m_manager;
    UserDefaults& m_defaults;
    QString m_targetKey; // the target's uuid; the marker is looked up so that a deleted one is none
    ZNDetectionSymbol* m_target = nullptr;
    std::weak_ptr<TimelineNode> m_targetView;
    std::array<QToolButton*, 13> m_buttons{};
    QToolButton* m_delete = nullptr;
    QToolButton* m_append = nullptr;
    QComboBox* m_setChooser = nullptr;
    QComboBox* m_assignmentChooser = nullptr;
    unsigned m_markerSet = 0;
    double m_buttonSize = 56;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    ScopedObserver m_keyMapObserver;
    QMetaObject::Connection m_defaultsConnection;
};

} // namespace zn
