/*
 * Builds a shell document for a test out of makers registered in SetUp(), and takes it apart again
 * in TearDown(). A test calls newProject() first, because the accessors dereference shell, which
 * is null until then. The makers are withdrawn last, after the document has closed and its pending
 * events have run.
 */
#pragma once

// A new project of the application's shell, its transport and video window made as the
// application's start registers them.

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/PartRegistry.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNTimelinePlayController.h"
#include "Support/PlayerSupport.h"
#include "Support/TestUtil.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace zn::test {

class ShellProjectTest : public ::testing::Test {
protected:
    const ScopedPlayer programsPlayer;
    void SetUp() override
    {
        // What the application's start does first.
        ZNPreferenceExportManager(UserDefaults::standard()).registerFactoryDefaults();
        ZNDocumentTransport::registerMaker();
        registerVideoWindowManager();
    }
    void TearDown() override
    {
        // The test may have failed before a project existed, and TearDown() runs even then, so
        // shell can be null.
        if (shell)
            shell->close();
        shell.reset();
        drainEvents();
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNVideoWindowExtension));
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTransportExtension));
        withdrawPart(kZNTransportVideoWindowManagerMaker);
    }
    // A failed ASSERT leaves just this function, so a caller that must not go on with a null shell
    // checks HasFatalFailure().
    void newProject()
    {
        ZNShellDocumentFactory factory;
        auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
        ASSERT_TRUE(made);
        // release() gives up ownership so that shell can hold the derived type; a document of
        // another class casts to null, which the next line catches.
        shell.reset(dynamic_cast<ZNShellDocument*>(made->release()));
        ASSERT_TRUE(shell);
        shell->makeWindowControllers();
        shell->showWindows();
    }
    ZNTimelinePlayController* transport() const
    {
        return shell->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    }
    ZNVideoWindowManager* videoWindowManager() const
    {
        return dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
    }
    // Window ▸ Show/Hide Video Window.
    ZNMainWindowVideoWindow* videoWindowMenu() const
    {
        return shell->extension<ZNMainWindowVideoWindow>(QString::fromLatin1(kZNVideoWindowExtension));
    }

    std::unique_ptr<ZNShellDocument> shell;
};

} // namespace zn::test
