#pragma once

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;

namespace zn {

class ZNContinuousSceneSelectionViewController;
class ZNScene;

class ZNContinuousSceneSelectionViewControllerDelegate {
public:
    virtual ~ZNContinuousSceneSelectionViewControllerDelegate() = default;
    virtual void continuousSceneSelectionViewControllerDidChangeShouldSelectSceneRange(
        ZNContinuousSceneSelectionViewController* picker, bool shouldSelect) = 0;
    virtual void
    continuousSceneSelectionViewControllerDidChangeSelectedSceneRange(ZNContinuousSceneSelectionViewController* picker,
                                                                      ZNScene* first, ZNScene* last) = 0;
};

// A run of consecutive scenes, first to last, behind a switch that turns the range on or off.
// The last scene is never earlier than the first: the last-scene list holds the first scene and
// those after it.
class ZNContinuousSceneSelectionViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNContinuousSceneSelectionViewController(QWidget* parent = nullptr);

    ZNContinuousSceneSelectionViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZNContinuousSceneSelectionViewControllerDelegate* delegate) { m_delegate = delegate; }

    // In the order in which the scenes follow each other.
    const std::vector<ZNScene*>& allScenes() const { return m_allScenes; }
    void setAllScenes(std::vector<ZNScene*> scenes);
    const std::vector<ZNScene*>& endScenes() const { return m_endScenes; }

    bool shouldSelectSceneRange() const;
    // Tells the delegate nothing.
    void setShouldSelectSceneRange(bool select);

    ZNScene* selectedFirstScene() const;
    ZNScene* selectedLastScene() const;
    void selectFirstScene(ZNScene* scene);
    void selectLastScene(ZNScene* scene);
    void selectLastSceneForEndScene();
    void updateEndScenes();

    // The actions of the switch and the two lists.
    void shouldSelectSceneRangeDidChange();
    void selectedFirstSceneDidChange();
    void selectedLastSceneDidChange();

    QCheckBox* rangeSwitch() const { return m_switch; }
    QComboBox* firstSceneList() const { return m_firstList; }
    QComboBox* lastSceneList() const { return m_lastList; }

private:
    // Selects kept again when the list still holds it, else the list's first scene.
    void fill(QComboBox* list, const std::vector<ZNScene*>& scenes, const ZNScene* kept);
    void tellRange();

    ZNContinuousSceneSelectionViewControllerDelegate* m_delegate = nullptr;
    std::vector<ZNScene*> m_allScenes;
    std::vector<ZNScene*> m_endScenes;
    QCheckBox* m_switch = nullptr;
    QComboBox* m_firstList = nullptr;
    QComboBox* m_lastList = nullptr;
    bool m_filling = false;
};

} // namespace zn
