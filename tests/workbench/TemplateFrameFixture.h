#pragma once
// A shown template editor frame with a new, unmodified template, for the frame's tests.

#include "support/ScriptedPrompter.h"
#include "uOvAdmin.h"
#include "uTemplateFrame.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class TTemplateFrameFixture : public ::testing::Test {
protected:
    TScriptedPrompter Prompter;
    TfrmTemplate Frame;
    QTemporaryDir Dir;

    void SetUp() override
    {
        Frame.show();
        Frame.New();
        TemplateModified = false;
    }
    THostApp* App() { return Frame.Manager()->App(); }
};
