#pragma once

#include "Common/MarkDown/ZNMarkDownHelper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {

// Workbooks written into a folder of their own, with mark-up read as the application reads it.
class ColumnPickedWorkbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasOn = ZNMarkDownHelper::sharedHelper().markdownEnabled();
        ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
    }
    void TearDown() override { ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(wasOn); }

    QTemporaryDir dir;
    bool wasOn = false;
};

} // namespace zn::test
