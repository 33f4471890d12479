#include "tests/frame/support_mainwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "frame/programfolder.h"

namespace mwtest {

void EnsureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_ui_mainwindow";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

Environment::Environment() {
    EnsureApplication();
    hadHome_ = qEnvironmentVariableIsSet("CORVANE_HOME");
    oldHome_ = qgetenv("CORVANE_HOME");
    qputenv("CORVANE_HOME", home_.path().toUtf8());
    QDir(home_.path()).mkdir(QStringLiteral("temp"));
    CreateClipboardTable(programFolder() + QStringLiteral("zt.db"));
    CreateOpenDocumentsTable(programFolder() + QStringLiteral("mc.db"));

    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(cwd_.path());

    script_ = std::make_shared<cl::ScriptedDialogs>();
    script_->onUnexpected = [](const QString& what) { ADD_FAILURE() << "unexpected dialog: " << what.toStdString(); };
    port_ = std::make_unique<cl::DialogPortScope>(script_);
    oldLauncher_ = cl::SetHelpLauncher([this](const QUrl& url) {
        urls_ << url;
        return true;
    });
}

Environment::~Environment() {
    EXPECT_TRUE(script_->allAnswered()) << script_->pending() << " scripted answers left";
    cl::SetHelpLauncher(oldLauncher_);
    port_.reset();
    QDir::setCurrent(oldCwd_);
    if (hadHome_) qputenv("CORVANE_HOME", oldHome_);
    else qunsetenv("CORVANE_HOME");
}

void ProbeForm::AlignSelection(AlignSide side) {
    static const char* const names[] = {"AlignTop", "AlignBottom", "AlignLeft", "AlignRight"};
    record(QString::fromLatin1(names[side]));
}

void ProbeForm::BindActiveDocument(QMdiSubWindow* w) {
    record(QStringLiteral("Bind ") + w->windowTitle());
    ActiveCaption = w->windowTitle();
}

void ProbeForm::record(const QString& name) {
    calls << name;
    if (onCall) onCall(name);
}

void ShowActive(TForm1& form) {
    form.setWindowState(Qt::WindowNoState);
    form.resize(1500, 900);
    form.show();
    QApplication::setActiveWindow(&form);
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}

QMdiSubWindow* AddDocument(TForm1& form, const QString& caption) {
    auto* body = new QWidget;
    body->setMinimumSize(120, 90);
    QMdiSubWindow* w = form.MdiClient->addSubWindow(body);
    w->setWindowTitle(caption);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->resize(300, 200);
    w->show();
    form.MdiClient->setActiveSubWindow(w);
    return w;
}

}  // namespace mwtest
