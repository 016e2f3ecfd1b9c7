#pragma once

#include "RecordWindowInTheApplication.h"
#include "Support/AudioServer.h"

#include <gtest/gtest.h>

namespace zn::test {

// The launched application with its Record window open, on the test audio server; a fixture
// opens it as options() says.
class RecordWindowOnTheServer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testMicrophone())
            GTEST_SKIP() << kNoAudioServer;
        ZN_REQUIRE_TOOL("ffmpeg");
        const std::optional<QString> failed = booth.open(options());
        ASSERT_FALSE(failed) << failed->toStdString();
    }
    virtual RecordWindowInTheApplication::Options options() const { return {}; }

    RecordWindowInTheApplication booth;
};

} // namespace zn::test
