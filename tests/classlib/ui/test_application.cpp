// The guarded application: exceptions from slots and event handlers are
// shown through the dialog port and the event loop goes on.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "classlib/data/ttable.h"
#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"

namespace {

cl::GuardedApplication& app() {
    static int argc = 1;
    static char name[] = "test_ui_application";
    static char* argv[] = {name, nullptr};
    static auto* a = new cl::GuardedApplication(argc, argv);
    return *a;
}

// A widget whose key handler raises, as a form's handler may.
class FailingEdit : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F2) throw std::runtime_error("按键处理失败");
        QLineEdit::keyPressEvent(e);
    }
};

class Guarded : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        cl::SetApplicationTitle(QStringLiteral("Ostrivel"));
        script = std::make_shared<cl::ScriptedDialogs>();
        script->onUnexpected = [](const QString& w) { ADD_FAILURE() << w.toStdString(); };
        previous = cl::setDialogPort(script);
    }
    void TearDown() override { cl::setDialogPort(previous); }

    std::shared_ptr<cl::ScriptedDialogs> script;
    std::shared_ptr<cl::DialogPort> previous;
};

TEST_F(Guarded, EngineErrorFromAClickedSlotIsShownAndTheWindowGoesOn) {
    QPushButton button(QStringLiteral("保存"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        if (clicks == 1) throw cl::EDBEngineError(0x2701, QStringLiteral("表已被锁定"));
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    script->expectMessage(cl::IDOK, QStringLiteral("表已被锁定"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(script->allAnswered());
    ASSERT_EQ(script->asked().size(), 1u);
    EXPECT_EQ(script->asked()[0].caption, QStringLiteral("Ostrivel"));

    // The button still works: no stuck pressed state, no second message.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(script->asked().size(), 1u);
}

TEST_F(Guarded, ExceptionFromAKeyHandlerIsShownAndTypingGoesOn) {
    FailingEdit edit;
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    script->expectMessage(cl::IDOK, QStringLiteral("按键处理失败"));
    QTest::keyClick(&edit, Qt::Key_A);
    QTest::keyClick(&edit, Qt::Key_F2);
    QTest::keyClick(&edit, Qt::Key_B);
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
    EXPECT_TRUE(script->allAnswered());
}

TEST_F(Guarded, EventLoopSurvivesAThrowingTimer) {
    script->expectMessage(cl::IDOK, QStringLiteral("计时器"));
    QTimer::singleShot(0, [] { throw cl::EDatabaseError(QStringLiteral("计时器里的错误")); });
    QTimer::singleShot(10, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_TRUE(script->allAnswered());
}

}  // namespace
