/*
 * Lets the user switch on a scene range and choose its first and last scene from two lists. The
 * first list shows m_allScenes; the second shows m_endScenes, the part of it from the chosen first
 * scene onward, so the last scene on offer cannot precede the first. A list's index is turned into
 * a scene through the matching vector, which therefore has to change together with the list. User
 * changes pass through the DidChange methods to the delegate, while refilling a list is kept
 * silent by m_filling.
 */
#include "ScriptEditor/Pickers/ZNContinuousSceneSelectionViewController.h"

#include "Models/ZNScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

#include <algorithm>

namespace zn {

namespace {

QString sceneTitle(const ZNScene* scene)
{
    // Collapses line breaks and runs of spaces, so a script of several lines fits one list entry.
    const QString text = scene->scriptText().simplified();
    return QStringLiteral("%1  %2").arg(scene->startTimeCode(), text.isEmpty() ? QObject::tr("(untitled)") : text);
}

ZNScene* sceneAt(const std::vector<ZNScene*>& scenes, int index)
{
    // A combo box without a selection reports -1, which gives null here. The sign is tested first
    // because the cast would turn -1 into a huge number.
    return index >= 0 && std::size_t(index) < scenes.size() ? scenes[std::size_t(index)] : nullptr;
}

int indexOf(const std::vector<ZNScene*>& scenes, const ZNScene* scene)
{
    const auto it = std::find(scenes.begin(), scenes.end(), scene);
    return it == scenes.end() ? -1 : int(it - scenes.begin());
}

} // namespace

ZNContinuousSceneSelectionViewController::ZNContinuousSceneSelectionViewController(QWidget* parent)
    : QWidget(parent), m_switch(new QCheckBox(tr("Export a range of scenes"), this)), m_firstList(new QComboBox(this)),
      m_lastList(new QComboBox(this))
{
    auto* layout = new QFormLayout(this);
    layout->addRow(m_switch);
    layout->addRow(tr("From scene:"), m_firstList);
    layout->addRow(tr("To scene:"), m_lastList);
    // Matches the unticked switch, as toggled does not fire for the initial state.
    m_firstList->setEnabled(false);
    m_lastList->setEnabled(false);
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        m_firstList->setEnabled(on);
        m_lastList->setEnabled(on);
        shouldSelectSceneRangeDidChange();
    });
    connect(m_firstList, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            selectedFirstSceneDidChange();
    });
    connect(m_lastList, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            selectedLastSceneDidChange();
    });
}

void ZNContinuousSceneSelectionViewController::setAllScenes(std::vector<ZNScene*> scenes)
{
    // Read before the vector is replaced, since the list's index refers to the old scenes. The
    // delegate is not told of the refill.
    ZNScene* first = selectedFirstScene();
    m_allScenes = std::move(scenes);
    fill(m_firstList, m_allScenes, first);
    updateEndScenes();
}

bool ZNContinuousSceneSelectionViewController::shouldSelectSceneRange() const
{
    return m_switch->isChecked();
}

void ZNContinuousSceneSelectionViewController::setShouldSelectSceneRange(bool select)
{
    // With the signal blocked the delegate is not told, but the toggled handler does not run
    // either, so the lists are enabled by hand.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(select);
    m_firstList->setEnabled(select);
    m_lastList->setEnabled(select);
}

ZNScene* ZNContinuousSceneSelectionViewController::selectedFirstScene() const
{
    return sceneAt(m_allScenes, m_firstList->currentIndex());
}

ZNScene* ZNContinuousSceneSelectionViewController::selectedLastScene() const
{
    return sceneAt(m_endScenes, m_lastList->currentIndex());
}

void ZNContinuousSceneSelectionViewController::selectFirstScene(ZNScene* scene)
{
    // A scene that is not in the list gives -1 and clears the selection. The signal is not blocked
    // here, so a changed index reaches the delegate.
    m_firstList->setCurrentIndex(indexOf(m_allScenes, scene));
}

void ZNContinuousSceneSelectionViewController::selectLastScene(ZNScene* scene)
{
    // Searches only the scenes from the first one onward, so choose the first scene before the
    // last.
    m_lastList->setCurrentIndex(indexOf(m_endScenes, scene));
}

void ZNContinuousSceneSelectionViewController::selectLastSceneForEndScene()
{
    if (!m_endScenes.empty())
        selectLastScene(m_endScenes.back());
}

void ZNContinuousSceneSelectionViewController::updateEndScenes()
{
    ZNScene* first = selectedFirstScene();
    // Has to be read before m_endScenes is reassigned, because the same scene gets a different
    // index. With scenes A, B, C, D and the range B to C, choosing A as first moves C from index 1
    // to 2; choosing D leaves only D, which becomes the last scene.
    ZNScene* last = selectedLastScene();
    const int i = indexOf(m_allScenes, first);
    if (!first || i < 0)
        return;
    m_endScenes.assign(m_allScenes.begin() + i, m_allScenes.end());
    // The last scene stays when it still follows the first, else the range is the first scene.
    fill(m_lastList, m_endScenes, last);
}

void ZNContinuousSceneSelectionViewController::shouldSelectSceneRangeDidChange()
{
    if (m_delegate)
        m_delegate->continuousSceneSelectionViewControllerDidChangeShouldSelectSceneRange(this,
                                                                                          shouldSelectSceneRange());
    // The range follows the switch state in a second call, and is reported even when the switch
    // was turned off.
    tellRange();
}

void ZNContinuousSceneSelectionViewController::selectedFirstSceneDidChange()
{
    // The end list must be rebuilt first, or the delegate would get a last scene that belongs to
    // the previous first one.
    updateEndScenes();
    tellRange();
}

void ZNContinuousSceneSelectionViewController::selectedLastSceneDidChange()
{
    tellRange();
}

void ZNContinuousSceneSelectionViewController::fill(QComboBox* list, const std::vector<ZNScene*>& scenes,
                                                    const ZNScene* kept)
{
    // Clearing, adding the first entry and setting the index can each emit currentIndexChanged;
    // the flag keeps these passing states from the handlers.
    m_filling = true;
    list->clear();
    for (const ZNScene* scene : scenes)
        list->addItem(sceneTitle(scene));
    const int index = indexOf(scenes, kept);
    // Falls back to the first entry when the kept scene is null or no longer listed, and to no
    // selection for an empty list.
    list->setCurrentIndex(index >= 0 ? index : (scenes.empty() ? -1 : 0));
    m_filling = false;
}

void ZNContinuousSceneSelectionViewController::tellRange()
{
    if (m_delegate)
        m_delegate->continuousSceneSelectionViewControllerDidChangeSelectedSceneRange(this, selectedFirstScene(),
                                                                                      selectedLastScene());
}

} // namespace zn
