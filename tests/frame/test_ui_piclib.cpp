// The picture library end to end through the real main window: drawing and
// selecting on a canvas with the mouse, storing the selection under a name
// typed into the naming dialog, previewing, arming by a double click,
// inserting with a click on the canvas, and deleting; messages answered by
// the scripted dialog port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/form5.h"
#include "frame/mainwindow.h"
#include "frame/pictureview.h"
#include "frame/piclib.h"
#include "frame/programfolder.h"
#include "tests/frame/support_mainwindow.h"

using diagram::ElementRecord;

namespace {

using mwtest::TypeText;

// Names holding double quotes and apostrophes, so storing, listing, looking up and deleting by
// name must cope with quote characters.
const QString kQuoted = QStringLiteral("变压器\"甲\"");
const QString kApostrophe = QStringLiteral("It's 'B'");

class PictureLibraryEndToEnd : public mwtest::MainWindowTest {
protected:
    // The library table is created in the program folder before the main window starts, so the
    // library opens without the missing-table message.
    void SetUp() override {
        CreatePictureLibraryTable(env.programFolder() + QStringLiteral("txgl.db"));
        MainWindowTest::SetUp();
    }

    QWidget* Surface() const { return Active()->GMovPan1; }

    void Drag(QPoint from, QPoint to) {
        MainWindowTest::Drag(Active(), from, to);
        Settle();
    }

    void Draw(const char* paletteButton, QPoint from, QPoint to) {
        Arm(paletteButton);
        Drag(from, to);
    }

    void ClickSurface(QPoint at) {
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, at);
        Settle();
    }

    std::vector<ElementRecord> Rows() { return BoundRows(); }
    // Counts elements marked ssSelected in the active document.
    int SelectedRows() {
        int n = 0;
        for (const ElementRecord& e : Rows()) n += e.xz == diagram::ssSelected;
        return n;
    }

    // Ctrl+T opens a library window and the global Form5 points at it; each call gives a new
    // window, as the last check of the first test shows.
    TForm5* OpenLibrary() {
        Ctrl(Qt::Key_T);
        EXPECT_TRUE(Form5);
        if (Form5) {
            EXPECT_TRUE(Form5->isVisible());
        }
        return Form5;
    }

    QStringList Entries(TForm5* lib) {
        QStringList out;
        for (int i = 0; i < lib->ListBox1->count(); ++i) out << lib->ListBox1->item(i)->text();
        return out;
    }

    QListWidgetItem* Entry(TForm5* lib, const QString& name) {
        const auto found = lib->ListBox1->findItems(name, Qt::MatchExactly);
        // When a name appears more than once in the list, the last match is used.
        return found.isEmpty() ? nullptr : found.last();
    }

    void ClickEntry(TForm5* lib, const QString& name) {
        QListWidgetItem* item = Entry(lib, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        lib->ListBox1->scrollToItem(item);
        QTest::mouseClick(lib->ListBox1->viewport(), Qt::LeftButton, {},
                          lib->ListBox1->visualItemRect(item).center());
        Settle();
    }

    void DoubleClickEntry(TForm5* lib, const QString& name) {
        QListWidgetItem* item = Entry(lib, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPoint at = lib->ListBox1->visualItemRect(item).center();
        // The single click comes first, so the double click falls on an item that is already
        // current.
        QTest::mouseClick(lib->ListBox1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(lib->ListBox1->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }

    // "建立", the name typed into the naming dialog, "确定". The dialog is
    // returned while still open (a refusal keeps it), else nullptr.
    TForm6* Store(TForm5* lib, const QString& name) {
        // Office97Button1 is "建立"; it opens the modal naming dialog kept in NamingDialog.
        QTest::mouseClick(lib->Office97Button1, Qt::LeftButton);
        Settle();
        TForm6* dialog = lib->NamingDialog;
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return nullptr;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isModal());
        TypeText(dialog->FlatEdit1, name);
        EXPECT_EQ(dialog->FlatEdit1->text(), name);
        QTest::mouseClick(dialog->Office97Button1, Qt::LeftButton);
        Settle();
        return lib->NamingDialog;
    }

    // A separate table on the file, so the checks see what was written to disk, rows of one name
    // only.
    std::vector<piclib::PictureRow> StoredRows(const QString& name) {
        cl::TTable t;
        t.SetTableName(env.programFolder() + QStringLiteral("txgl.db"));
        t.SetTableType(cl::ttParadox);
        t.Open();
        return piclib::PictureRows(t, name);
    }

    static int DarkPixels(TForm5* lib) {
        const QImage& img = lib->Image1->Picture().Image();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xffffff) != 0xffffff;
        return n;
    }

};

// ---------------------------------------------------------------------------

TEST_F(PictureLibraryEndToEnd, StorePreviewInsertAndDeleteNamedPictures) {
    Ctrl(Qt::Key_N);
    ASSERT_NE(Active(), nullptr);
    // The rectangle spans 100 by 60 from (120,100); the ellipse spans (240,110) to (300,190).
    Draw("SpeedButton2", {120, 100}, {220, 160});   // rectangle
    Draw("SpeedButton3", {240, 110}, {300, 190});   // ellipse
    Drag({60, 60}, {400, 300});                      // band around both
    ASSERT_EQ(SelectedRows(), 2);

    TForm5* lib = OpenLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(Entries(lib), QStringList{piclib::kNone});

    EXPECT_EQ(Store(lib, kQuoted), nullptr);
    EXPECT_EQ(Entries(lib), (QStringList{piclib::kNone, kQuoted}));
    auto stored = StoredRows(kQuoted);
    ASSERT_EQ(stored.size(), 2u);
    // Stored coordinates are relative to the selection's top-left (120,100): the rectangle becomes
    // 0,0 to 100,60 and the ellipse starts at 240-120 and 110-100, that is (120,10).
    EXPECT_EQ((std::array{stored[0].x1, stored[0].y1, stored[0].x2, stored[0].y2}), (std::array{0, 0, 100, 60}));
    EXPECT_EQ((std::array{stored[1].x1, stored[1].y1}), (std::array{120, 10}));

    // The same name again, and an empty one: refused, the dialog stays.
    env.script().expectMessage(cl::IDOK, piclib::NameTakenMessage(kQuoted));
    TForm6* again = Store(lib, kQuoted);
    ASSERT_NE(again, nullptr);
    again->FlatEdit1->clear();
    env.script().expectMessage(cl::IDOK, piclib::kEmptyName);
    QTest::mouseClick(again->Office97Button1, Qt::LeftButton);
    Settle();
    ASSERT_TRUE(lib->NamingDialog);
    QTest::mouseClick(again->Office97Button2, Qt::LeftButton);   // "取消"
    Settle();
    EXPECT_FALSE(lib->NamingDialog);
    EXPECT_EQ(StoredRows(kQuoted).size(), 2u);

    // A second picture of one element: click the rectangle alone.
    ClickSurface({500, 500});
    ClickSurface({120, 130});
    ASSERT_EQ(SelectedRows(), 1);
    EXPECT_EQ(Store(lib, kApostrophe), nullptr);
    EXPECT_EQ(StoredRows(kApostrophe).size(), 1u);

    // Preview: the chosen picture is drawn, "none" is white.
    ClickEntry(lib, kQuoted);
    EXPECT_EQ(lib->FlatEdit1->text(), kQuoted);
    EXPECT_GT(DarkPixels(lib), 100);
    ClickEntry(lib, piclib::kNone);
    EXPECT_EQ(DarkPixels(lib), 0);

    // Arm and insert at a click on the canvas.
    DoubleClickEntry(lib, kQuoted);
    EXPECT_TRUE(form->Placing);
    EXPECT_TRUE(form->LibraryInsert);
    // The click puts the picture's origin at (500,400): the rectangle becomes 500,400 to 600,460
    // and the ellipse starts at (620,410); both share one non-zero bing, are selected while the
    // old ones are deselected, and placing ends with the name box back at kNone.
    ClickSurface({500, 400});
    EXPECT_FALSE(form->Placing);
    EXPECT_EQ(lib->FlatEdit1->text(), piclib::kNone);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ((std::array{rows[2].x1, rows[2].y1, rows[2].x2, rows[2].y2}), (std::array{500, 400, 600, 460}));
    EXPECT_EQ((std::array{rows[3].x1, rows[3].y1}), (std::array{620, 410}));
    EXPECT_EQ(rows[2].bing, rows[3].bing);
    EXPECT_NE(rows[2].bing, 0);
    EXPECT_EQ(rows[2].xz, diagram::ssSelected);
    EXPECT_EQ(rows[3].xz, diagram::ssSelected);
    EXPECT_EQ(rows[0].xz, diagram::ssNotSelected);
    EXPECT_TRUE(Active()->Modified);

    // Delete the one-element picture by its name; the other stays whole.
    ClickEntry(lib, kApostrophe);
    // Office97Button2 deletes the picture whose name is in the name box.
    QTest::mouseClick(lib->Office97Button2, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(StoredRows(kApostrophe).empty());
    EXPECT_EQ(StoredRows(kQuoted).size(), 2u);
    EXPECT_EQ(Entries(lib), (QStringList{piclib::kNone, kQuoted}));

    // Nothing chosen: a clear message, nothing deleted.
    lib->FlatEdit1->clear();
    env.script().expectMessage(cl::IDOK, piclib::kNothingChosen);
    QTest::mouseClick(lib->Office97Button2, Qt::LeftButton);
    Settle();
    EXPECT_EQ(StoredRows(kQuoted).size(), 2u);

    // A new library window lists what the first stored.
    TForm5* second = OpenLibrary();
    ASSERT_NE(second, lib);
    EXPECT_EQ(Entries(second), (QStringList{piclib::kNone, kQuoted}));
}

TEST_F(PictureLibraryEndToEnd, PopupMenuStoresAndDeletes) {
    Ctrl(Qt::Key_N);
    // A single selected rectangle, so the popup menu's "新建" has something to store.
    Draw("SpeedButton2", {100, 100}, {180, 150});
    ASSERT_EQ(SelectedRows(), 1);
    TForm5* lib = OpenLibrary();
    ASSERT_NE(lib, nullptr);
    QAction* create = lib->PopupMenu1->findChild<QAction*>(QStringLiteral("N1"));
    QAction* remove = lib->PopupMenu1->findChild<QAction*>(QStringLiteral("N2"));
    ASSERT_TRUE(create && remove);
    EXPECT_EQ(create->text(), QStringLiteral("新建"));
    create->trigger();
    Settle();
    ASSERT_TRUE(lib->NamingDialog);
    TypeText(lib->NamingDialog->FlatEdit1, QStringLiteral("开关柜"));
    // Return in the name field triggers the dialog's default button, same as "确定".
    QTest::keyClick(lib->NamingDialog->FlatEdit1, Qt::Key_Return);   // the default button
    Settle();
    EXPECT_EQ(StoredRows(QStringLiteral("开关柜")).size(), 1u);
    ClickEntry(lib, QStringLiteral("开关柜"));
    remove->trigger();
    Settle();
    EXPECT_TRUE(StoredRows(QStringLiteral("开关柜")).empty());
}

TEST_F(PictureLibraryEndToEnd, ZoomedStoreAndArmAreRefused) {
    Ctrl(Qt::Key_N);
    Draw("SpeedButton2", {100, 100}, {180, 150});
    TForm5* lib = OpenLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(Store(lib, QStringLiteral("框")), nullptr);

    // A zoom level of 2 refuses storing before the naming dialog opens and refuses arming with
    // kZoomedInsert.
    form->ZoomLevel = 2;
    env.script().expectMessage(cl::IDOK, QStringLiteral("你现在是处于放大模式下，不能建立\n请还原为正常模式下再进行建立"));
    QTest::mouseClick(lib->Office97Button1, Qt::LeftButton);
    Settle();
    EXPECT_FALSE(lib->NamingDialog);

    env.script().expectMessage(cl::IDOK, piclib::kZoomedInsert);
    DoubleClickEntry(lib, QStringLiteral("框"));
    EXPECT_FALSE(form->LibraryInsert);
    // Back to level 1, double-clicking kNone still arms nothing, since no picture has that name.
    form->ZoomLevel = 1;

    // A name no picture has arms nothing.
    DoubleClickEntry(lib, piclib::kNone);
    EXPECT_FALSE(form->Placing);
    EXPECT_FALSE(form->LibraryInsert);
}

TEST_F(PictureLibraryEndToEnd, FlatPictureIsPreviewedWithoutDividingByZero) {
    Ctrl(Qt::Key_N);
    // 660 wide and 0 high, so a preview that scaled by height would divide by zero.
    Draw("SpeedButton1", {40, 300}, {700, 300});   // a straight line, 660 long, no height
    ASSERT_EQ(SelectedRows(), 1);
    TForm5* lib = OpenLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(Store(lib, QStringLiteral("导线")), nullptr);
    ClickEntry(lib, QStringLiteral("导线"));
    const QImage& img = lib->Image1->Picture().Image();
    // Scaled along its length, centred across it.
    EXPECT_NE(img.pixel(100, piclib::kPreviewHeight / 2) & 0xffffff, 0xffffffu);
    EXPECT_EQ(img.pixel(100, 10) & 0xffffff, 0xffffffu);
}

TEST_F(PictureLibraryEndToEnd, StoringWithoutADocumentOrSelectionIsRefused) {
    TForm5* lib = OpenLibrary();
    ASSERT_NE(lib, nullptr);
    // With no document the store is refused with kNoDocument; after Ctrl+N there is still no
    // selection, so kNoSelection follows and the list stays as it was.
    env.script().expectMessage(cl::IDOK, piclib::kNoDocument);
    EXPECT_EQ(Store(lib, QStringLiteral("无")), nullptr);

    Ctrl(Qt::Key_N);
    env.script().expectMessage(cl::IDOK, piclib::kNoSelection);
    EXPECT_EQ(Store(lib, QStringLiteral("无")), nullptr);
    EXPECT_EQ(Entries(lib), QStringList{piclib::kNone});
    EXPECT_TRUE(StoredRows(QStringLiteral("无")).empty());
}

TEST_F(PictureLibraryEndToEnd, AnOlderWindowArmsItsOwnPicture) {
    Ctrl(Qt::Key_N);
    Draw("SpeedButton2", {100, 100}, {180, 150});
    TForm5* first = OpenLibrary();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Store(first, QStringLiteral("甲")), nullptr);
    TForm5* second = OpenLibrary();
    ASSERT_NE(second, nullptr);
    // The newer window chooses kNone, yet the first window's double click still arms "甲".
    ClickEntry(second, piclib::kNone);

    DoubleClickEntry(first, QStringLiteral("甲"));
    ASSERT_TRUE(form->LibraryInsert);
    ClickSurface({400, 300});
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The 80 by 50 rectangle is placed with its origin at the click, (400,300).
    EXPECT_EQ((std::array{rows[1].x1, rows[1].y1, rows[1].x2, rows[1].y2}), (std::array{400, 300, 480, 350}));
}

TEST_F(PictureLibraryEndToEnd, MissingTableIsReportedAndNoWindowOpens) {
    // Without the table, Ctrl+T raises one message with some text and creates no library window.
    ASSERT_TRUE(QFile::remove(env.programFolder() + QStringLiteral("txgl.db")));
    env.script().expectMessage(cl::IDOK);
    Ctrl(Qt::Key_T);
    EXPECT_TRUE(form->findChildren<TForm5*>().isEmpty());
    ASSERT_EQ(env.script().asked().size(), 1u);
    EXPECT_FALSE(env.script().asked()[0].text.isEmpty());
}

}  // namespace
