#include "tests/frame/support_mainwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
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

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

diagram::ElementRecord FileElement(int dqh, int lx, int x1, int y1, int x2, int y2, int bing) {
    diagram::ElementRecord r;
    r.dqh = dqh, r.lx = lx, r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2, r.bing = bing;
    r.xz = diagram::ssNotSelected;
    r.hslx = 3, r.hblx = 1, r.cx = lx == diagram::ekText ? diagram::kNewTextSize : 1;
    r.hsys = QStringLiteral("clWhite"), r.hbys = QStringLiteral("clBlack");
    r.san = diagram::kNewText, r.key = diagram::kKeyMc, r.lj = diagram::kNoLink;
    return r;
}

void TypeText(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(w, ch.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(w, &commit);
        }
    }
}

// ---- MainWindowTest ---------------------------------------------------------

void MainWindowTest::SetUp() {
    form = std::make_unique<TForm1>();
    ShowActive(*form);
    form->ApplyRights(QStringLiteral("张三"), 10);
}

void MainWindowTest::TearDown() {
    if (!form) return;
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
    for (TForm2* w : docfiles::DocumentWindows(form->MdiClient)) w->Modified = false;
    form.reset();
    Settle();
    if (Form10) {
        Form10->CloseTables();
        Form10->ActiveCaption.clear();
    }
}

void MainWindowTest::Settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MainWindowTest::Ctrl(Qt::Key key) {
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), key, Qt::ControlModifier);
    Settle();
}

void MainWindowTest::Click(const char* button) {
    QToolButton* b = form->Button(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
    Settle();
}

TForm2* MainWindowTest::Active() const { return qobject_cast<TForm2*>(form->ActiveMDIChild()); }

TForm2* MainWindowTest::Window(const QString& caption) const {
    for (TForm2* w : docfiles::DocumentWindows(form->MdiClient))
        if (w->Caption() == caption && w->isVisible()) return w;
    return nullptr;
}

TForm2* MainWindowTest::NewDocument() {
    Ctrl(Qt::Key_N);
    return Active();
}

TForm2* MainWindowTest::Open(const QString& file) {
    env.script().expectOpen(file);
    Ctrl(Qt::Key_O);
    return Active();
}

TForm2* MainWindowTest::OpenRows(const std::vector<diagram::ElementRecord>& rows, const QString& name) {
    const QString file = docs.filePath(name);
    docfiles::WriteDocumentFile(file, rows, docfiles::FileOrder::FirstSave);
    return Open(file);
}

void MainWindowTest::Arm(const char* paletteButton) {
    QToolButton* button = form->Button(QString::fromLatin1(paletteButton));
    ASSERT_NE(button, nullptr) << paletteButton;
    QTest::mouseClick(button, Qt::LeftButton);
}

void MainWindowTest::Press(TForm2* w, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m) {
    QTest::mousePress(w->GMovPan1, b, m, p);
}

void MainWindowTest::Move(TForm2* w, QPoint p) { QTest::mouseEvent(QTest::MouseMove, w->GMovPan1, Qt::NoButton, {}, p); }

void MainWindowTest::Release(TForm2* w, QPoint p, Qt::MouseButton b) { QTest::mouseRelease(w->GMovPan1, b, {}, p); }

void MainWindowTest::Drag(TForm2* w, QPoint from, QPoint to) {
    Press(w, from);
    Move(w, from + (to - from) / 2);
    Move(w, to);
    Release(w, to);
}

void MainWindowTest::DrawRectangle(QPoint from, QPoint to) {
    Arm("SpeedButton2");
    TForm2* w = Active();
    ASSERT_NE(w, nullptr);
    Drag(w, from, to);
}

void MainWindowTest::Band(TForm2* w, QPoint from, QPoint to) {
    Drag(w, from, to);
    Settle();
}

bool MainWindowTest::Choose(TForm2* w, QAction* item, QPoint at) {
    QTest::mouseClick(w->GMovPan1, Qt::RightButton, {}, at);
    // The context-menu event the platform sends after a right click.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->GMovPan1->mapToGlobal(at));
    QApplication::sendEvent(w->GMovPan1, &event);
    Settle();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_NE(menu, nullptr);
    if (!menu) return false;
    if (!item->isEnabled()) {
        menu->close();
        Settle();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    Settle();
    return true;
}

std::vector<diagram::ElementRecord> MainWindowTest::BoundRows() {
    return docfiles::ReadElementRows(form->TableHolder().Table1);
}

std::vector<diagram::JournalRecord> MainWindowTest::Journal(cl::TTable& t) {
    std::vector<diagram::JournalRecord> out;
    t.SetFiltered(false);
    for (t.First(); !t.Eof(); t.Next()) out.push_back(diagram::ReadJournalRecord(t));
    return out;
}

std::vector<diagram::JournalRecord> MainWindowTest::UndoRows() { return Journal(form->TableHolder().Table2); }
std::vector<diagram::JournalRecord> MainWindowTest::RedoRows() { return Journal(form->TableHolder().Table3); }

QImage MainWindowTest::Pixels(TForm2* w) { return w->GMovPan1->Surface().copy(0, 0, 700, 500); }

QImage MainWindowTest::FreshPixels(TForm2* w) {
    w->RepaintDocument();
    w->RefreshSelectionMarks();
    return Pixels(w);
}

}  // namespace mwtest
