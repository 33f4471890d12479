// Preview and print end to end through the real main window: the four print
// commands, the choice dialog, the preview and a print into a PDF file whose
// first page, rendered to PNG, shows the diagram inside the page's margins.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "classlib/ui/printer.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/form19.h"
#include "frame/form3.h"
#include "frame/mainwindow.h"
#include "frame/pictureview.h"
#include "frame/printing.h"
#include "tests/frame/support_print.h"
#include "tests/frame/support_mainwindow.h"

namespace {

// A fresh main window for each test, with editing rights 10. The printer writes to a PDF in a
// temporary folder, at 1200 dpi on a page of 4800 x 6600 device pixels, which is 4 by 5.5 inches.
class PrintEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>();
        mwtest::ShowActive(*form);
        form->ApplyRights(QStringLiteral("张三"), 10);
        pdf = out.filePath(QStringLiteral("page.pdf"));
        // Tests detect a finished print by this file appearing.
        cl::Printer().SetOutputFileName(pdf);
        cl::Printer().SetResolution(1200);
        cl::Printer().SetPageSizePixels(4800, 6600);
    }

    // The form goes first and its deferred deletes run. Form10 outlives the form, so its tables
    // and caption are cleared so that they don't carry into the next test.
    void TearDown() override {
        form.reset();
        Settle();
        if (Form10) {
            Form10->CloseTables();
            Form10->ActiveCaption.clear();
        }
        cl::Printer().SetOutputFileName({});
    }

    // processEvents does not run DeferredDelete events, so they are sent explicitly. Windows
    // removed with deleteLater then vanish, and QPointers to them read null.
    static void Settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Ctrl(Qt::Key key) {
        // The key click goes to the active window, where the main window's shortcuts act.
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), key, Qt::ControlModifier);
        Settle();
    }

    TForm2* Active() const { return qobject_cast<TForm2*>(form->ActiveMDIChild()); }

    void Draw(const char* paletteButton, QPoint from, QPoint to) {
        QToolButton* button = form->Button(QString::fromLatin1(paletteButton));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* s = Active()->GMovPan1;
        QTest::mousePress(s, Qt::LeftButton, {}, from);
        // A move to the midpoint, then one to `to`, gives the surface an intermediate move before
        // the release.
        QTest::mouseEvent(QTest::MouseMove, s, Qt::NoButton, {}, (from + to) / 2);
        QTest::mouseEvent(QTest::MouseMove, s, Qt::NoButton, {}, to);
        QTest::mouseRelease(s, Qt::LeftButton, {}, to);
        Settle();
    }

    // The print choice the last command opened.
    TForm19* Choice() {
        // Hidden dialogs are skipped, so a dismissed choice does not count; the result is null
        // when none is visible.
        TForm19* last = nullptr;
        for (TForm19* c : form->findChildren<TForm19*>())
            if (c->isVisible()) last = c;
        return last;
    }
    TForm3* Preview() {
        TForm3* last = nullptr;
        for (TForm3* p : form->findChildren<TForm3*>())
            if (p->isVisible()) last = p;
        return last;
    }

    // A tool-bar-1 button by its form name, clicked with the mouse.
    void ClickToolButton(const char* name) {
        QAction* action = form->Item(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        // The click goes to the toolbar's button widget rather than QAction::trigger, so the mouse
        // path is what is tested.
        QWidget* button = form->ToolBar1->widgetForAction(action);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }

    // Print command, choice, preview.
    TForm3* OpenPreview(bool whole) {
        ClickToolButton("ToolButton6");
        // QPointer, because the choice may delete itself once answered; the check after Settle
        // accepts either deleted or hidden.
        QPointer<TForm19> choice = Choice();
        EXPECT_NE(choice, nullptr);
        if (!choice) return nullptr;
        // FlatRadioButton1 previews the whole diagram, FlatRadioButton2 only the selection;
        // Office97Button1 confirms.
        QTest::mouseClick(whole ? choice->FlatRadioButton1 : choice->FlatRadioButton2, Qt::LeftButton);
        QTest::mouseClick(choice->Office97Button1, Qt::LeftButton);
        Settle();
        EXPECT_TRUE(!choice || !choice->isVisible());
        return Preview();
    }

    static int DarkPixels(const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
        return n;
    }

    mwtest::Environment env;
    QTemporaryDir out;
    QString pdf;
    std::unique_ptr<TForm1> form;
};

}  // namespace

TEST_F(PrintEndToEnd, PrintedPdfShowsTheDiagramInsideTheMargins) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) GTEST_SKIP() << "pdftoppm missing";
    Ctrl(Qt::Key_N);
    Draw("SpeedButton2", {600, 600}, {2400, 2400});   // a rectangle

    TForm3* preview = OpenPreview(true);
    ASSERT_NE(preview, nullptr);
    // The surface's 3000 units map to the 773 x 518 bitmap. The drawn 600..2400 lands at
    // 154.6..618.4 across and 103.6..414.4 down, which is the box used below.
    EXPECT_DOUBLE_EQ(preview->PreviewScaleX, 773.0 / 3000);
    EXPECT_DOUBLE_EQ(preview->PreviewScaleY, 518.0 / 3000);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("打印预览"));
    EXPECT_TRUE(preview->isMaximized());

    env.script().expectPrint(true);
    QTest::mouseClick(preview->ToolButton1, Qt::LeftButton);
    Settle();
    ASSERT_TRUE(QFile::exists(pdf));

    // 4800 x 6600 device pixels at 1200 dpi, rendered at 300 dpi: a quarter.
    const QImage page = printtest::RenderFirstPage(pdf, 300);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1200, 1650));
    // Where the rectangle's frame must be: its box scaled into the 773 x 518
    // bitmap, the bitmap stretched into (200, 200)-(4500, 6300).
    const QRectF expected = printtest::ExpectedOnPage(QRect(QPoint(155, 104), QPoint(617, 413)), 0.25);
    const QRect found = printtest::DarkBounds(page);
    // The tolerance is 3 pixels at 300 dpi.
    EXPECT_NEAR(found.left(), expected.left(), 3);
    EXPECT_NEAR(found.top(), expected.top(), 3);
    EXPECT_NEAR(found.right(), expected.right(), 3);
    EXPECT_NEAR(found.bottom(), expected.bottom(), 3);
    // Inside the frame the page is white.
    EXPECT_GT(qGray(page.pixel(expected.center().toPoint())), 200);
}

TEST_F(PrintEndToEnd, SelectionPreviewAndAllFourCommands) {
    Ctrl(Qt::Key_N);
    Draw("SpeedButton2", {300, 300}, {900, 900});
    // Click on empty surface: nothing selected.
    QTest::mouseClick(Active()->GMovPan1, Qt::LeftButton, {}, QPoint(2000, 2000));
    Settle();

    TForm3* part = OpenPreview(false);
    ASSERT_NE(part, nullptr);
    // With nothing selected, the selection preview must hold no dark pixel.
    EXPECT_EQ(DarkPixels(part->Image1->Picture().Image()), 0);   // nothing selected: blank
    part->close();
    Settle();

    TForm3* whole = OpenPreview(true);
    ASSERT_NE(whole, nullptr);
    EXPECT_GT(DarkPixels(whole->Image1->Picture().Image()), 300);
    whole->close();
    Settle();

    // Every print command opens the choice and gives the document a bitmap.
    for (const char* name : {"N30", "N31", "ToolButton5", "ToolButton6"}) {
        SCOPED_TRACE(name);
        // Resetting the bitmap first means the check below proves that this command made a new
        // one.
        Active()->PrintBitmap.reset();
        // N30 and N31 are triggered as menu actions; the two tool buttons are clicked.
        if (QString::fromLatin1(name).startsWith(QLatin1Char('N')))
            form->Item(QString::fromLatin1(name))->trigger();
        else
            ClickToolButton(name);
        Settle();
        QPointer<TForm19> choice = Choice();
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->windowTitle(), QStringLiteral("提示"));
        // Every opening of the choice starts on the whole-diagram option.
        EXPECT_TRUE(choice->FlatRadioButton1->isChecked());
        EXPECT_NE(Active()->PrintBitmap, nullptr);
        QTest::mouseClick(choice->Office97Button2, Qt::LeftButton);   // "取消"
        Settle();
        EXPECT_TRUE(!choice || !choice->isVisible());
        // Cancelling must not open a preview.
        EXPECT_EQ(Preview(), nullptr);
    }
}

TEST_F(PrintEndToEnd, NoDocumentNoChoiceAndCancelledPrintWritesNothing) {
    // With no document open, this print command opens no choice.
    ClickToolButton("ToolButton5");
    EXPECT_EQ(Choice(), nullptr);

    Ctrl(Qt::Key_N);
    Draw("SpeedButton3", {100, 100}, {500, 400});
    TForm3* preview = OpenPreview(true);
    ASSERT_NE(preview, nullptr);
    // Scripts the print dialog as cancelled: no file may appear and the preview stays open.
    env.script().expectPrint(false);
    QTest::mouseClick(preview->ToolButton1, Qt::LeftButton);
    Settle();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(PrintEndToEnd, PreviewOutlivesItsDocument) {
    Ctrl(Qt::Key_N);
    Draw("SpeedButton2", {100, 100}, {900, 700});
    TForm3* preview = OpenPreview(true);
    ASSERT_NE(preview, nullptr);
    const int dark = DarkPixels(preview->Image1->Picture().Image());
    EXPECT_GT(dark, 0);
    ASSERT_NE(preview->Bitmap(), nullptr);
    // Opening the preview moves the bitmap from the document into it.
    EXPECT_EQ(Active()->PrintBitmap, nullptr);   // taken over by the preview

    // A choice left open for a document that is then closed.
    ClickToolButton("ToolButton5");
    TForm19* choice = Choice();
    ASSERT_NE(choice, nullptr);

    // Answers the save question with IDNO, so the document closes unsaved.
    env.script().expectMessage(cl::IDNO);   // do not save
    Active()->close();
    Settle();
    ASSERT_EQ(form->MDIChildCount(), 0);

    QTest::mouseClick(choice->Office97Button1, Qt::LeftButton);   // nothing left to preview
    Settle();
    // Confirming a choice whose document is gone opens no new preview; the earlier one is still
    // the last visible.
    EXPECT_EQ(Preview(), preview);

    // The preview still prints what it shows, and closes cleanly.
    env.script().expectPrint(true);
    QTest::mouseClick(preview->ToolButton1, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(QFile::exists(pdf));
    // The preview's image is unchanged by printing.
    EXPECT_EQ(DarkPixels(preview->Image1->Picture().Image()), dark);
    preview->close();
    Settle();
    EXPECT_EQ(Preview(), nullptr);
}

TEST_F(PrintEndToEnd, PreviewOfAnInactiveDocumentDrawsThatDocument) {
    Ctrl(Qt::Key_N);
    TForm2* first = Active();
    // The frame spans most of the bitmap, which is why more than 1000 dark pixels are expected
    // below.
    Draw("SpeedButton2", {100, 100}, {2900, 2900});   // covers most of the bitmap
    ClickToolButton("ToolButton6");
    TForm19* choice = Choice();
    ASSERT_NE(choice, nullptr);

    // Another document becomes active before "确定".
    Ctrl(Qt::Key_N);
    ASSERT_NE(Active(), first);
    QTest::mouseClick(choice->Office97Button1, Qt::LeftButton);
    Settle();
    TForm3* preview = Preview();
    ASSERT_NE(preview, nullptr);
    // The dark count proves the preview drew the first document's frame rather than the empty
    // active document.
    EXPECT_GT(DarkPixels(preview->Image1->Picture().Image()), 1000);   // the first document's frame
    EXPECT_EQ(first->PrintBitmap, nullptr);
}
