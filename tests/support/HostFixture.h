#pragma once

// Fills the host objects with a fake session and fake messages for one test, and empties them
// afterwards.

#include "FakeMessages.h"
#include "FakeSession.h"
#include "mqHost.h"

#include <gtest/gtest.h>

class FakeUser final : public IHostUser
{
public:
    int Number() const override { return FNumber; }
    QString Name() const override { return QStringLiteral("USER,TEST"); }
    std::optional<QStringList> Keys() const override { return FKeys; }
    int FNumber = 1;
    std::optional<QStringList> FKeys; // none: every key
};

class HostFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mqHost() = {};
        mqHost().Session = &Session;
        mqHost().Messages = &Messages;
        mqHost().User = &User;
    }
    void TearDown() override { mqHost() = {}; }

    FakeSession Session;
    FakeMessages Messages;
    FakeUser User;
};
