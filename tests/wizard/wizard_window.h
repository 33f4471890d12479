#pragma once
// What the wizard's window tests share: one application object, and the
// wizard window shown with every dialog answered from a script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "wizard/upsizingform.h"

namespace wizardtest {

// Declares an alias of the given type over a path in the session's configuration.
inline void SetAlias(engine::ConfigTree& cfg, const std::string& alias, const std::string& type, const std::string& path) {
    const std::string node = "\\DATABASES\\" + alias + "\\DB INFO";
    cfg.setValue(node, "TYPE", type);
    cfg.setValue(node, "PATH", path);
}

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "wizard_test";
    static char* argv[] = {name, nullptr};
    static auto* a = new cl::GuardedApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *a;
}

// For a fixture's SetUp: a question nobody scripted fails the test.
inline void ShowWizard(std::shared_ptr<cl::ScriptedDialogs>& script, std::unique_ptr<cl::DialogPortScope>& scope,
                       std::unique_ptr<wizard::TUpsizingForm>& form) {
    script = std::make_shared<cl::ScriptedDialogs>();
    script->onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    scope = std::make_unique<cl::DialogPortScope>(script);
    form = std::make_unique<wizard::TUpsizingForm>();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

// For a fixture's TearDown: every scripted answer was asked for.
inline void CloseWizard(std::shared_ptr<cl::ScriptedDialogs>& script, std::unique_ptr<cl::DialogPortScope>& scope,
                        std::unique_ptr<wizard::TUpsizingForm>& form) {
    form.reset();
    scope.reset();
    EXPECT_TRUE(script->allAnswered());
}

}  // namespace wizardtest
