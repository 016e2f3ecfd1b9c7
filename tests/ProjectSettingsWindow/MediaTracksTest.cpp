/*
 * Drives the audio track table, its drag and drop and the waveform preview through a single view
 * controller. A test starts with two tracks on one media file, the first being the default, and an
 * empty undo stack; it then edits through the table model or the table's selection and reads the
 * result back from the track objects. Dragged languages and tracks travel as object URIs under
 * MIME types that the language table model declares, so both tables must agree on that format.
 */
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ProjectFixture.h"
#include "ProjectSettingsWindow/ZNMediaTrackManagementViewController.h"
#include "ProjectSettingsWindow/ZNMediaTrackTableModel.h"
#include "ProjectSettingsWindow/ZNProjectLanguageTableModel.h"
#include "ProjectSettingsWindow/ZNWaveformPreviewView.h"
#include "Support/TestUtil.h"

#include <QImage>
#include <QMimeData>
#include <QTableView>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The fixture's media file with a second track.
class MediaTracks : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = f.project->mediaFile().front();
        first = file->waveData().front();
        // The second track is made with registration off, and pending changes are processed before
        // it is turned on again, so a test's undo() can't take back part of the setup.
        f.context.undoManager()->disableUndoRegistration();
        second = f.context.insert<ZNWaveFormData>();
        second->setMediaFile(file);
        second->setOrder(1.0);
        second->setDuration(90.0);
        first->setOrder(0.0);
        first->setIsDefault(true);
        f.context.processPendingChanges();
        f.context.undoManager()->enableUndoRegistration();
        f.context.undoManager()->removeAllActions();
        // Set last, when both tracks have their order: 0.0 puts the first in row 0 and 1.0 the
        // second in row 1, the rows the tests use.
        tab.setMediaFile(file);
    }

    std::unique_ptr<QMimeData> languageDrag(std::initializer_list<ZNLanguage*> languages)
    {
        QStringList uris;
        for (ZNLanguage* l : languages)
            uris << l->objectId().uriRepresentation();
        auto data = std::make_unique<QMimeData>();
        data->setData(QLatin1String(ZNProjectLanguageTableModel::kDnDLanaugeType), uris.join(u'\n').toUtf8());
        return data;
    }

    ProjectFixture f;
    ZNMediaFile* file = nullptr;
    ZNWaveFormData* first = nullptr;
    ZNWaveFormData* second = nullptr;
    ZNMediaTrackManagementViewController tab;
};

TEST_F(MediaTracks, TheDefaultTrackIsOneAndOneUndoStep)
{
    ZNMediaTrackTableModel* model = tab.model();
    ASSERT_EQ(model->rowCount(), 2);
    model->setData(model->index(1, ZNMediaTrackTableModel::DefaultColumn), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(first->isDefault(), false);
    EXPECT_EQ(second->isDefault(), true);
    // A single undo() must restore both flags, so clearing the old default and setting the new one
    // have to share an undo step.
    f.context.undoManager()->undo();
    EXPECT_EQ(first->isDefault(), true);
    // The second track's flag was not set in SetUp, so undo may bring back an unset value;
    // comparing against true accepts unset as well as false.
    EXPECT_NE(second->isDefault(), true);
}

TEST_F(MediaTracks, ALanguageDroppedOnATrackLinksTheFirstDraggedOnly)
{
    ZNMediaTrackTableModel* model = tab.model();
    ZNLanguage* en = f.language("en_US");
    ZNLanguage* fr = f.language("fr");
    const auto drag = languageDrag({fr, en});
    EXPECT_FALSE(model->dropMimeData(drag.get(), Qt::LinkAction, 1, 0, QModelIndex())); // between rows
    // Qt reports a drop on an item as row -1 with that item as parent, and a drop between items as
    // a row with an invalid parent.
    EXPECT_TRUE(model->dropMimeData(drag.get(), Qt::LinkAction, -1, 0, model->index(1, 0)));
    EXPECT_EQ(second->language(), fr);
    EXPECT_EQ(model->index(1, ZNMediaTrackTableModel::LanguageColumn).data().toString(), QStringLiteral("French"));
    tab.audioTrackTableView()->selectRow(1);
    tab.unlinkSelectedLanguage();
    EXPECT_EQ(second->language(), nullptr);

    // A track dragged from here carries what the language list takes.
    std::unique_ptr<QMimeData> tracks(model->mimeData({model->index(0, 0)}));
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(QString::fromUtf8(tracks->data(QLatin1String(ZNProjectLanguageTableModel::kDnDWaveFormDataType))),
              first->objectId().uriRepresentation());
}

TEST_F(MediaTracks, ThePreviewIsTenPointsPerSecondAndRedForMissingMedia)
{
    tab.audioTrackTableView()->selectRow(1);
    ZNWaveformPreviewView* preview = tab.waveformPreviewView();
    // The duration of 90.0 seconds at ten points a second gives 900.
    EXPECT_EQ(preview->width(), 900);
    EXPECT_EQ(preview->waveformData(), second);

    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        // The check is replaced so that both outcomes can be drawn without a media file on disk.
        preview->setFileExistsCheck([present](const ZNWaveFormData&) { return present; });
        QImage image(preview->size(), QImage::Format_ARGB32);
        preview->render(&image);
        // Column 450 is halfway along the 900 points and not a multiple of 100, so no grid line
        // covers the pixel.
        const QColor middle = image.pixelColor(450, preview->height() / 2);
        EXPECT_EQ(middle, present ? QColor(Qt::green) : QColor(Qt::red));
        // The grid every 100 points.
        EXPECT_EQ(image.pixelColor(100, 2), QColor(Qt::lightGray));
    }

    tab.audioTrackTableView()->clearSelection();
    EXPECT_EQ(preview->width(), 0);
    EXPECT_EQ(preview->waveformData(), nullptr);
}

} // namespace
} // namespace zn::test
