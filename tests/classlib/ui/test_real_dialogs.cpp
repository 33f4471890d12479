// The real Qt dialogs behind the port, answered by clicking their buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "classlib/ui/dialogs.h"

namespace {

void ensureApp() {
    static int argc = 1;
    static char name[] = "test_ui_real_dialogs";
    static char* argv[] = {name, nullptr};
    // This program shows real dialogs on purpose.
    qunsetenv("CORVANE_NO_REAL_DIALOGS");
    static auto* app = new QApplication(argc, argv);
    (void)app;
}

// Runs `answer` on the next modal dialog once it is shown. A dialog still
// open after a few seconds is rejected, so a wrong path fails instead of
// hanging.
void whenModalShown(std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, answer = std::move(answer)] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            poll->stop();
            poll->deleteLater();
            answer(w);
            return;
        }
        if (started->elapsed() > 5000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no modal dialog appeared";
        }
    });
    poll->start(10);
    QTimer::singleShot(8000, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open: " << d->windowTitle().toStdString();
            d->reject();
        }
    });
}

struct BoxCase {
    unsigned flags;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton click;
    int result;
};

TEST(RealMessageBox, ButtonsIconsCaptionsAndAnswers) {
    ensureApp();
    const BoxCase cases[] = {
        {cl::MB_OK, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, cl::IDOK},
        {cl::MB_YESNO | cl::MB_ICONQUESTION, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Question, QMessageBox::No, cl::IDNO},
        {cl::MB_YESNO, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon, QMessageBox::Yes,
         cl::IDYES},
        {cl::MB_YESNOCANCEL | cl::MB_ICONQUESTION,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question,
         QMessageBox::Cancel, cl::IDCANCEL},
        {cl::MB_OKCANCEL | cl::MB_ICONWARNING, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Warning, QMessageBox::Ok, cl::IDOK},
        {cl::MB_OK | cl::MB_ICONINFORMATION, QMessageBox::Ok, QMessageBox::Information,
         QMessageBox::Ok, cl::IDOK},
        {cl::MB_OK | cl::MB_ICONERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok,
         cl::IDOK},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.flags);
        QString title, text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButton deflt = QMessageBox::NoButton;
        whenModalShown([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                ADD_FAILURE() << "not a message box";
                return;
            }
            title = box->windowTitle();
            text = box->text();
            buttons = box->standardButtons();
            icon = box->icon();
            if (box->defaultButton()) deflt = box->standardButton(box->defaultButton());
            QTest::mouseClick(box->button(c.click), Qt::LeftButton);
        });
        const int r = cl::MessageBox(nullptr, QStringLiteral("你确定吗?"), QStringLiteral("Kelvarin"),
                                     c.flags);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(title, QStringLiteral("Kelvarin"));
        EXPECT_EQ(text, QStringLiteral("你确定吗?"));
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(icon, c.icon);
        // The first button is the default one.
        EXPECT_EQ(deflt, (c.flags & 0x0F) >= cl::MB_YESNOCANCEL ? QMessageBox::Yes : QMessageBox::Ok);
    }
}

TEST(RealMessageBox, ShowMessageCarriesTheApplicationTitle) {
    ensureApp();
    cl::SetApplicationTitle(QStringLiteral("Ostrivel"));
    QString title;
    whenModalShown([&](QWidget* w) {
        title = w->windowTitle();
        static_cast<QDialog*>(w)->accept();
    });
    cl::ShowMessage(QStringLiteral("对不起，请在正常模式下保存"));
    EXPECT_EQ(title, QStringLiteral("Ostrivel"));
}

TEST(RealFileDialog, SaveUsesTheConvertedFilterAndDefaultExtension) {
    ensureApp();
    QTemporaryDir dir;
    QStringList filters;
    whenModalShown([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) {
            ADD_FAILURE() << "not a file dialog";
            return;
        }
        filters = fd->nameFilters();
        fd->selectFile(dir.filePath(QStringLiteral("图1")));
        static_cast<QDialog*>(fd)->accept();
    });
    cl::FileDialogOptions o;
    o.filter = QStringLiteral("图画库|*.pic");
    o.initialDir = dir.path();
    o.defaultExt = QStringLiteral("pic");
    const auto name = cl::SaveFileDialog(nullptr, o);
    EXPECT_EQ(filters, QStringList{QStringLiteral("图画库 (*.[pP][iI][cC])")});
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, dir.filePath(QStringLiteral("图1.pic")));
}

TEST(RealFileDialog, CancelledOpenGivesNothing) {
    ensureApp();
    whenModalShown([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(cl::OpenFileDialog(nullptr, {}).has_value());
}

TEST(RealColorDialog, ChosenColourComesBack) {
    ensureApp();
    whenModalShown([](QWidget* w) {
        auto* cd = qobject_cast<QColorDialog*>(w);
        if (!cd) {
            ADD_FAILURE() << "not a colour dialog";
            return;
        }
        cd->setCurrentColor(QColor(0x12, 0x34, 0x56));
        static_cast<QDialog*>(cd)->accept();
    });
    EXPECT_EQ(cl::ColorDialog(nullptr, Qt::white), QColor(0x12, 0x34, 0x56));
}

}  // namespace
