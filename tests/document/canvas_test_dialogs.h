#pragma once
// A scripted dialog answerer for a test's lifetime, failing the test on any
// question it was not told about.
#include <gtest/gtest.h>

#include <memory>

#include "classlib/ui/dialogs.h"

// Installs a scripted dialog answerer that fails the test on any question it
// was not told about.
struct ScriptedDialogsScope {
    ScriptedDialogsScope() : script(std::make_shared<cl::ScriptedDialogs>()), scope(script) {
        script->onUnexpected = [](const QString& what) { ADD_FAILURE() << "unexpected dialog: " << what.toStdString(); };
    }
    std::shared_ptr<cl::ScriptedDialogs> script;
    cl::DialogPortScope scope;
};
