// The automation rules without a bus: the class map's order, the most
// derived wrapper, name lookup, dotted paths, enumerations and the indexed
// members' errors, on a small window of real Qt controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "classlib/data/ttable.h"
#include "wizard/automation.h"
#include "wizard/automation_internal.h"

using namespace wizard::automation;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "automation_test";
    static char* argv[] = {name, nullptr};
    static auto* a = new QApplication(argc, argv);
    return *a;
}

DispError failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DispFailure& e) {
        return e.code;
    }
    ADD_FAILURE() << "no failure";
    return DispError::NotImpl;
}

TEST(ClassMap, RegisteringTMenuTwiceIsRefusedByName) {
    TClassMap map;
    RegisterStandardEnablers(map);
    try {
        map.RegisterEnabler(QStringLiteral("TMenu"), QStringLiteral("TIMenuDispatch"));
        FAIL() << "accepted twice";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Automation enabler for class TMenu is already registered");
    }
}

TEST(ClassMap, AClassStandsBeforeItsRegisteredAncestors) {
    TClassMap map;
    map.RegisterEnabler(QStringLiteral("TObject"), QStringLiteral("TIObjectDispatch"));
    map.RegisterEnabler(QStringLiteral("TCustomGrid"), QStringLiteral("TICustomGridDispatch"));
    map.RegisterEnabler(QStringLiteral("TStringGrid"), QStringLiteral("TIStringGridDispatch"));
    map.RegisterEnabler(QStringLiteral("TMenu"), QStringLiteral("TIMenuDispatch"));
    QStringList order;
    for (const auto& e : map.entries()) order << e.first;
    EXPECT_EQ(order, (QStringList{"TStringGrid", "TCustomGrid", "TMenu", "TObject"}));
}

TEST(ClassMap, TheMostDerivedWrapperWins) {
    app();
    struct Case {
        std::function<QObject*(QWidget*)> make;
        const char* wrapper;
    };
    const Case cases[] = {
        {[](QWidget* p) { return new QTableWidget(p); }, "TIStringGridDispatch"},
        {[](QWidget* p) { return new QListWidget(p); }, "TICustomListboxDispatch"},
        {[](QWidget* p) { return new QPushButton(p); }, "TIWinControlDispatch"},
        {[](QWidget* p) { return new QObject(p); }, "TIComponentDispatch"},
        {[](QWidget*) { return new QWidget; }, "TIWinControlDispatch"},
    };
    Registry reg;
    QWidget window;
    for (const Case& c : cases) {
        std::unique_ptr<QObject> o(c.make(&window));
        const quint32 h = reg.WrapObject(o.get());
        EXPECT_EQ(reg.find(h)->wrapperClass(), QLatin1String(c.wrapper)) << c.wrapper;
        reg.Release(h);
    }
    EXPECT_EQ(reg.liveCount(), 0);
}

// Every registered wrapper class has its member table, its chain ends in
// TIObjectDispatch, and within a chain a name has one identifier and an
// identifier one name (an override keeps its base's).
TEST(ClassMap, EveryWrapperClassHasItsMembersUnderTheirIdentifiers) {
    for (const auto& [cls, wrapper] : GetClassMap().entries()) {
        SCOPED_TRACE(wrapper.toStdString());
        ASSERT_NE(FindWrapperClass(wrapper), nullptr);
        const QStringList chain = WrapperAncestry(wrapper);
        EXPECT_EQ(chain.last(), "TIObjectDispatch");
        QHash<QString, int> idOf;
        QHash<int, QString> nameOf;
        for (const QString& w : chain)
            for (const MemberDef& m : FindWrapperClass(w)->members) {
                const QString name = QLatin1String(m.name);
                EXPECT_EQ(idOf.value(name, m.id), m.id) << m.name;
                EXPECT_EQ(nameOf.value(m.id, name), name) << m.name;
                idOf.insert(name, m.id);
                nameOf.insert(m.id, name);
                EXPECT_NE(m.fn, nullptr) << m.name;
            }
    }
    struct Case {
        const char* wrapper;
        const char* member;
        int id;
    };
    const Case cases[] = {{"TIObjectDispatch", "InheritsFrom", 6},   {"TIComponentDispatch", "FindComponent", 12},
                          {"TIWinControlDispatch", "ControlAtPos", 21}, {"TIApplicationDispatch", "GetDispFromHandle", 16},
                          {"TITreeNodeDispatch", "Level", 17},       {"TIHeaderSectionDispatch", "Width", 14},
                          {"TIStringGridDispatch", "Cells", 29},     {"TIDBGridDispatch", "SelectedIndex", 30},
                          {"TIBitmapDispatch", "Width", 13},         {"TIDBTextDispatch", "Caption", 17},
                          {"TIDBImageDispatch", "Picture", 22},      {"TICheckListBoxDispatch", "State", 23}};
    for (const Case& c : cases) {
        int id = -1;
        for (const MemberDef& m : FindWrapperClass(QLatin1String(c.wrapper))->members)
            if (QLatin1String(m.name) == QLatin1String(c.member)) id = m.id;
        EXPECT_EQ(id, c.id) << c.wrapper << "." << c.member;
    }
}

TEST(Switches, MouseButtonNames) {
    EXPECT_EQ(MouseButtonName(0), "mbLeft");
    EXPECT_EQ(MouseButtonName(1), "mbRight");
    EXPECT_EQ(MouseButtonName(2), "mbMiddle");
}

// A window with a button, a grid, a list and a label.
class Rules : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        form_ = std::make_unique<QWidget>();
        form_->setObjectName(QStringLiteral("Form"));
        form_->setWindowTitle(QStringLiteral("Tarvesk"));
        ok_ = new QPushButton(QStringLiteral("&Next >"), form_.get());
        ok_->setObjectName(QStringLiteral("NextBtn"));
        ok_->setGeometry(10, 20, 80, 24);
        QFont f = ok_->font();
        f.setFamily(QStringLiteral("Serif"));
        ok_->setFont(f);
        grid_ = new QTableWidget(2, 3, form_.get());
        grid_->setObjectName(QStringLiteral("ModTablesGrid"));
        grid_->horizontalHeader()->hide();
        grid_->verticalHeader()->hide();
        grid_->setItem(1, 2, new QTableWidgetItem(QStringLiteral("orders")));
        list_ = new QListWidget(form_.get());
        list_->setObjectName(QStringLiteral("SrcAliasLBox"));
        list_->addItems({QStringLiteral("SRC"), QStringLiteral("TGT")});
        auto* unnamed = new QLabel(QStringLiteral("x"), form_.get());
        (void)unnamed;
        formH_ = reg_.WrapObject(form_.get());
    }
    Wrapper& form() { return *reg_.find(formH_); }
    Wrapper& of(const QVariant& v) {
        EXPECT_EQ(v.userType(), qMetaTypeId<WrappedRef>());
        return *reg_.find(v.value<WrappedRef>().handle);
    }

    Registry reg_;
    std::unique_ptr<QWidget> form_;
    QPushButton* ok_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QListWidget* list_ = nullptr;
    quint32 formH_ = 0;
};

TEST_F(Rules, ComponentsByNameAndIndexAndTheirErrors) {
    EXPECT_EQ(form().Call(QStringLiteral("ClassName"), {}).toString(), "TForm");
    EXPECT_EQ(form().Call(QStringLiteral("ComponentCount"), {}).toInt(), 3);
    EXPECT_EQ(of(form().Call(QStringLiteral("Components"), {1})).object(), grid_);
    EXPECT_EQ(of(form().Call(QStringLiteral("NextBtn"), {})).object(), ok_);
    EXPECT_EQ(of(form().Call(QStringLiteral("FindComponent"), {QStringLiteral("srcaliaslbox")})).object(), list_);
    EXPECT_EQ(failureOf([&] { form().Call(QStringLiteral("Components"), {-1}); }), DispError::BadIndex);
    EXPECT_EQ(failureOf([&] { form().Call(QStringLiteral("Components"), {3}); }), DispError::BadIndex);
    EXPECT_EQ(failureOf([&] { form().Call(QStringLiteral("Controls"), {4}); }), DispError::BadIndex);
    EXPECT_EQ(failureOf([&] { form().Call(QStringLiteral("FindComponent"), {QStringLiteral("Nope")}); }),
              DispError::UnknownName);
    EXPECT_EQ(failureOf([&] { form().Call(QStringLiteral("NoSuchThing"), {}); }), DispError::UnknownName);
    EXPECT_EQ(form().Call(QStringLiteral("ControlCount"), {}).toInt(), 4);
    Wrapper& btn = of(form().Call(QStringLiteral("Controls"), {0}));
    EXPECT_EQ(of(btn.Call(QStringLiteral("Owner"), {})).object(), form_.get());
    EXPECT_EQ(btn.Call(QStringLiteral("ComponentIndex"), {}).toInt(), 0);
    EXPECT_TRUE(btn.Call(QStringLiteral("InheritsFrom"), {QStringLiteral("twincontrol")}).toBool());
    EXPECT_FALSE(btn.Call(QStringLiteral("InheritsFrom"), {QStringLiteral("TCustomGrid")}).toBool());
}

TEST_F(Rules, DottedPathsReadThroughObjectsOnly) {
    EXPECT_EQ(form().GetProperty(QStringLiteral("NextBtn.Font.Name")).toString(), "Serif");
    EXPECT_EQ(form().GetProperty(QStringLiteral("NextBtn.Left")).toInt(), 10);
    EXPECT_EQ(form().GetProperty(QStringLiteral("NextBtn.Text")).toString(), "&Next >");
    EXPECT_EQ(failureOf([&] { form().GetProperty(QStringLiteral("NextBtn.Left.X")); }), DispError::MemberNotFound);
    EXPECT_EQ(failureOf([&] { form().GetProperty(QStringLiteral("NextBtn.Nope")); }), DispError::UnknownName);
    EXPECT_EQ(form().GetProperty(QStringLiteral("SrcAliasLBox.Items.Count")).toInt(), 2);
    EXPECT_EQ(form().GetProperty(QStringLiteral("SrcAliasLBox.Items.Count")).toInt(), 2);
    // Intermediate wrappers of a path are let go.
    EXPECT_EQ(reg_.liveCount(), 1);
}

TEST_F(Rules, EnumerationsReadByNameAndWriteByOrdinal) {
    Wrapper& btn = of(form().Call(QStringLiteral("NextBtn"), {}));
    ok_->setFocusPolicy(Qt::StrongFocus);
    EXPECT_EQ(btn.Call(QStringLiteral("focusPolicy"), {}).toString(), "StrongFocus");
    btn.Call(QStringLiteral("focusPolicy"), {0}, true);
    EXPECT_EQ(ok_->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(btn.Call(QStringLiteral("focusPolicy"), {}).toString(), "NoFocus");
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("focusPolicy"), {77}, true); }), DispError::TypeMismatch);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("focusPolicy"), {QStringLiteral("x")}, true); }),
              DispError::TypeMismatch);
    // A disabled control takes no input, from a user or a client.
    ok_->setEnabled(false);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("Caption"), {QStringLiteral("y")}, true); }),
              DispError::Exception);
    EXPECT_EQ(ok_->text(), "&Next >");
}

TEST_F(Rules, GridCellsListItemsAndClickCodes) {
    Wrapper& grid = of(form().Call(QStringLiteral("ModTablesGrid"), {}));
    EXPECT_EQ(grid.wrapperClass(), "TIStringGridDispatch");
    EXPECT_EQ(grid.Call(QStringLiteral("Cells"), {2, 1}).toString(), "orders");
    EXPECT_EQ(grid.Call(QStringLiteral("Cells"), {9, 9}).toString(), "");
    EXPECT_EQ(grid.Call(QStringLiteral("RowCount"), {}).toInt(), 2);
    EXPECT_EQ(grid.Call(QStringLiteral("ColCount"), {}).toInt(), 3);
    grid_->setCurrentCell(1, 2);
    EXPECT_EQ(grid.Call(QStringLiteral("GetClickCode"), {0, false}).toString(), "CellClick('ModTablesGrid', 1, 2);");

    Wrapper& list = of(form().Call(QStringLiteral("SrcAliasLBox"), {}));
    EXPECT_EQ(list.Call(QStringLiteral("Items"), {1}).toString(), "TGT");
    EXPECT_EQ(failureOf([&] { list.Call(QStringLiteral("Items"), {2}); }), DispError::BadIndex);
    Wrapper& strings = of(list.Call(QStringLiteral("Items"), {}));
    EXPECT_EQ(strings.wrapperClass(), "TIStringsDispatch");
    EXPECT_EQ(strings.Call(QStringLiteral("Strings"), {0}).toString(), "SRC");
    EXPECT_EQ(strings.Call(QStringLiteral("Strings"), {-1}).toString(), "");
    EXPECT_FALSE(strings.Call(QStringLiteral("Objects"), {-1}).isValid());
    EXPECT_EQ(list.Call(QStringLiteral("GetClickCode"), {1, false}).toString(), "Click('SrcAliasLBox', mbRight);");
    list_->setCurrentRow(1);
    EXPECT_EQ(list.Call(QStringLiteral("GetClickCode"), {0, false}).toString(), "ItemClick('SrcAliasLBox', 'TGT');");

    Wrapper& label = of(form().Call(QStringLiteral("Controls"), {3}));
    EXPECT_EQ(label.Call(QStringLiteral("GetClickCode"), {2, false}).toString(),
              "Click(GetComponent('Form').Components[-1], mbMiddle);");
}

TEST_F(Rules, AButtonIsClickedThroughItsAutomatedMemberAndNoOtherSlotIsCallable) {
    int clicks = 0;
    QObject::connect(ok_, &QPushButton::clicked, [&] { ++clicks; });
    Wrapper& btn = of(form().Call(QStringLiteral("NextBtn"), {}));
    btn.Call(QStringLiteral("Click"), {});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("Click"), {1}); }), DispError::BadParamCount);
    ok_->setEnabled(false);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("click"), {}); }), DispError::Exception);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ok_->isEnabled());

    // The public slots of the Qt classes are no members: not the button's,
    // not the window's, not the application's.
    Wrapper& app = *reg_.find(reg_.applicationHandle());
    const std::pair<Wrapper*, const char*> qtSlots[] = {
        {&btn, "setEnabled"}, {&btn, "animateClick"}, {&btn, "setStyleSheet"}, {&form(), "close"},
        {&form(), "hide"},    {&app, "quit"},         {&app, "aboutQt"},       {&app, "closeAllWindows"},
    };
    for (const auto& [w, name] : qtSlots) {
        EXPECT_EQ(failureOf([&] { w->Call(QLatin1String(name), {}); }), DispError::UnknownName) << name;
        for (const auto& m : w->Members()) EXPECT_NE(m.name, QLatin1String(name));
    }
    EXPECT_EQ(app.Call(QStringLiteral("ClassName"), {}).toString(), "TApplication");
}

TEST_F(Rules, LookupOrderPutsPropertiesThenComponentsThenOwnMembers) {
    // A component named like a member of the wrapper hides the member; a
    // published property hides the component.
    auto* shadow = new QLabel(form_.get());
    shadow->setObjectName(QStringLiteral("ClassName"));
    auto* hidden = new QLabel(form_.get());
    hidden->setObjectName(QStringLiteral("Width"));
    EXPECT_EQ(of(form().Call(QStringLiteral("ClassName"), {})).object(), shadow);
    EXPECT_EQ(form().Call(QStringLiteral("Width"), {}).toInt(), form_->width());
    EXPECT_GE(form().Lookup(QStringLiteral("Width")), 65535);
    EXPECT_EQ(form().Lookup(QStringLiteral("ClassName")), 512 + 3);
    EXPECT_EQ(form().Lookup(QStringLiteral("ComponentCount")), 8);
    const int click = reg_.find(reg_.WrapObject(ok_))->Lookup(QStringLiteral("click"));
    EXPECT_GE(click, 255);
    EXPECT_LT(click, 512);
}

TEST_F(Rules, TreeNodesByIndexAndAnIndexOutOfRangeIsEmpty) {
    auto* tree = new QTreeWidget(form_.get());
    tree->setObjectName(QStringLiteral("Tree"));
    auto* root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("root")});
    new QTreeWidgetItem(root, QStringList{QStringLiteral("leaf")});
    tree->setCurrentItem(root);
    Wrapper& t = of(form().Call(QStringLiteral("Tree"), {}));
    EXPECT_EQ(t.wrapperClass(), "TICustomTreeViewDispatch");
    Wrapper& node = of(t.Call(QStringLiteral("Selected"), {}));
    EXPECT_EQ(node.wrapperClass(), "TITreeNodeDispatch");
    EXPECT_EQ(node.Call(QStringLiteral("Text"), {}).toString(), "root");
    EXPECT_TRUE(node.Call(QStringLiteral("HasChildren"), {}).toBool());
    EXPECT_FALSE(node.Call(QStringLiteral("Item"), {-1}).isValid());
    EXPECT_FALSE(node.Call(QStringLiteral("Item"), {1}).isValid());
    Wrapper& leaf = of(node.Call(QStringLiteral("Item"), {0}));
    EXPECT_EQ(leaf.Call(QStringLiteral("Level"), {}).toInt(), 1);
    EXPECT_EQ(form().GetProperty(QStringLiteral("Tree.Items.Count")).toInt(), 2);
    delete root;
    EXPECT_EQ(failureOf([&] { leaf.Call(QStringLiteral("Text"), {}); }), DispError::Exception);
}

// A row of GetProperties: name, value, type kind number.
QVariantList rowNamed(const QVariant& rows, const QString& name) {
    for (const QVariant& r : rows.toList())
        if (r.toList().value(0).toString() == name) return r.toList();
    return {};
}

TEST_F(Rules, PropertyRowsCarryTheirTypeKindsAndTheAutomatedMembersFollow) {
    ok_->setEnabled(true);
    Wrapper& btn = of(form().Call(QStringLiteral("NextBtn"), {}));
    const QVariant rows = btn.Call(QStringLiteral("GetProperties"), {});
    struct Case {
        const char* name;
        QVariant value;
        int kind;
    };
    const Case cases[] = {
        {"Name", QStringLiteral("NextBtn"), 10},       {"Left", 10, 1},
        {"Caption", QStringLiteral("&Next >"), 10},    {"Font", QStringLiteral("(TFont)"), 7},
        {"enabled", QStringLiteral("True"), 3},        {"focusPolicy", QStringLiteral("StrongFocus"), 3},
        {"Click", QStringLiteral("(Method)"), -1},
    };
    ok_->setFocusPolicy(Qt::StrongFocus);
    const QVariant again = btn.Call(QStringLiteral("GetProperties"), {});
    for (const Case& c : cases) {
        const QVariantList r = rowNamed(again, QLatin1String(c.name));
        ASSERT_EQ(r.size(), 3) << c.name;
        EXPECT_EQ(r[1], c.value) << c.name;
        EXPECT_EQ(r[2].toInt(), c.kind) << c.name;
    }
    // A type automation does not carry is not published.
    EXPECT_TRUE(rowNamed(rows, QStringLiteral("geometry")).isEmpty());
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("geometry"), {}); }), DispError::UnknownName);
    // Listing did not click.
    int clicks = 0;
    QObject::connect(ok_, &QPushButton::clicked, [&] { ++clicks; });
    btn.Call(QStringLiteral("GetProperties"), {});
    EXPECT_EQ(clicks, 0);
    // GetObjects: the class-typed ones only.
    for (const QVariant& r : btn.Call(QStringLiteral("GetObjects"), {}).toList()) EXPECT_EQ(r.toList()[2].toInt(), 7);
    EXPECT_FALSE(rowNamed(btn.Call(QStringLiteral("GetObjects"), {}), QStringLiteral("Font")).isEmpty());
    // Every member is listed once, properties marked.
    QStringList names;
    for (const auto& m : btn.Members()) {
        EXPECT_FALSE(names.contains(m.name, Qt::CaseInsensitive)) << m.name.toStdString();
        names << m.name;
        if (m.name == QLatin1String("GetClickCode")) {
            EXPECT_EQ(m.args, "ib");
        }
        if (m.name == QLatin1String("Caption")) {
            EXPECT_TRUE(m.property);
        }
    }
    for (const char* n : {"ClassName", "GetProperty", "Controls", "ControlAtPos", "Click", "Name"})
        EXPECT_TRUE(names.contains(QLatin1String(n))) << n;
}

// Lists, grids' header sections, status panels, pictures, data sets, data
// controls, check lists and tabs, each through its own wrapper.
TEST_F(Rules, EachControlKindAnswersThroughItsWrapper) {
    QPixmap pm(6, 4);
    pm.fill(Qt::red);
    auto* view = new QListView(form_.get());
    view->setObjectName(QStringLiteral("View"));
    auto* model = new QStandardItemModel(2, 2, view);
    model->setItem(0, 0, new QStandardItem(QStringLiteral("one")));
    model->setItem(0, 1, new QStandardItem(QStringLiteral("1st")));
    model->setItem(1, 0, new QStandardItem(QStringLiteral("two")));
    view->setModel(model);
    view->setCurrentIndex(model->index(1, 0));
    auto* table = new QTableView(form_.get());
    table->setObjectName(QStringLiteral("Report"));
    auto* tm = new QStandardItemModel(1, 2, table);
    tm->setHorizontalHeaderLabels({QStringLiteral("Table"), QStringLiteral("Status")});
    table->setModel(tm);
    table->horizontalHeader()->resizeSection(1, 77);
    auto* bar = new QStatusBar(form_.get());
    bar->setObjectName(QStringLiteral("Bar"));
    bar->showMessage(QStringLiteral("Ready"));
    auto* image = new QLabel(form_.get());
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(pm);
    auto* group = new QGroupBox(form_.get());
    group->setObjectName(QStringLiteral("Kind"));
    group->setProperty("DataField", QStringLiteral("KIND"));
    new QRadioButton(QStringLiteral("a"), group);
    (new QRadioButton(QStringLiteral("b"), group))->setChecked(true);
    auto* dbText = new QLabel(QStringLiteral("row text"), form_.get());
    dbText->setObjectName(QStringLiteral("DbText"));
    dbText->setProperty("DataField", QStringLiteral("NAME"));
    auto* memo = new QPlainTextEdit(QStringLiteral("l1\nl2"), form_.get());
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setProperty("DataField", QStringLiteral("NOTE"));
    auto* checks = new QListWidget(form_.get());
    checks->setObjectName(QStringLiteral("Checks"));
    for (auto st : {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked}) {
        auto* it = new QListWidgetItem(QStringLiteral("c"), checks);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(st);
    }
    auto* tabs = new QTabWidget(form_.get());
    tabs->setObjectName(QStringLiteral("Pages"));
    tabs->addTab(new QWidget, QStringLiteral("First"));
    tabs->addTab(new QWidget, QStringLiteral("Second"));
    auto* tabSet = new QTabBar(form_.get());
    tabSet->setObjectName(QStringLiteral("TabSet"));
    tabSet->addTab(QStringLiteral("x"));
    QTemporaryDir dir;
    cl::TTable data;
    data.SetTableType(cl::ttParadox);
    data.SetTableName(dir.filePath(QStringLiteral("data.db")));
    data.FieldDefs.Add(QStringLiteral("NAME"), cl::ftString, 10, false);
    data.CreateTable();
    new TableComponent(&data, QStringLiteral("Data"), form_.get());

    struct Case {
        const char* path;
        QVariant value;
    };
    const Case cases[] = {
        {"View.ClassName", QStringLiteral("TListView")},
        {"View.Items.Count", 2},
        {"View.GetClickCode", QVariant()},
        {"Bar.Panels.Count", 1},
        {"Image.Picture.Width", 6},
        {"Image.Picture.Bitmap.Height", 4},
        {"Image.Picture.Bitmap.HandleType", QStringLiteral("bmDIB")},
        {"Image.Picture.Bitmap.TransparentColor", 0x0000FF},
        {"Kind.ClassName", QStringLiteral("TDBRadioGroup")},
        {"Kind.ItemIndex", 1},
        {"DbText.Caption", QStringLiteral("row text")},
        {"Memo.Lines.Count", 2},
        {"Checks.ClassName", QStringLiteral("TCheckListBox")},
        {"Pages.Tabs.Count", 2},
        {"TabSet.Tabs.Count", 1},
        {"TabSet.FirstIndex", 0},
        {"Data.State", QStringLiteral("dsInactive")},
        {"Data.FieldCount", 0},
    };
    for (const Case& c : cases) {
        if (!c.value.isValid()) continue;
        EXPECT_EQ(form().GetProperty(QLatin1String(c.path)), c.value) << c.path;
    }
    Wrapper& items = of(form().GetProperty(QStringLiteral("View.Items")));
    EXPECT_EQ(items.wrapperClass(), "TIListItemsDispatch");
    Wrapper& second = of(items.Call(QStringLiteral("Item"), {1}));
    EXPECT_EQ(second.wrapperClass(), "TIListItemDispatch");
    EXPECT_EQ(second.Call(QStringLiteral("Caption"), {}).toString(), "two");
    EXPECT_EQ(second.Call(QStringLiteral("Index"), {}).toInt(), 1);
    EXPECT_FALSE(items.Call(QStringLiteral("Item"), {2}).isValid());
    Wrapper& first = of(items.Call(QStringLiteral("Item"), {0}));
    EXPECT_EQ(first.GetProperty(QStringLiteral("SubItems.Count")).toInt(), 1);
    EXPECT_EQ(of(first.Call(QStringLiteral("SubItems"), {})).Call(QStringLiteral("Strings"), {0}).toString(), "1st");
    EXPECT_EQ(of(form().Call(QStringLiteral("View"), {})).Call(QStringLiteral("GetClickCode"), {0, false}).toString(),
              "ItemClick('View', 'two');");

    // The grid's column header is one of its controls.
    Wrapper& grid = of(form().Call(QStringLiteral("Report"), {}));
    Wrapper* header = nullptr;
    for (int i = 0; i < grid.Call(QStringLiteral("ControlCount"), {}).toInt() && !header; ++i) {
        Wrapper& c = of(grid.Call(QStringLiteral("Controls"), {i}));
        if (c.object() == table->horizontalHeader()) header = &c;
    }
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Call(QStringLiteral("ClassName"), {}).toString(), "THeaderControl");
    EXPECT_EQ(header->GetProperty(QStringLiteral("Sections.Count")).toInt(), 2);
    Wrapper& sections = of(header->Call(QStringLiteral("Sections"), {}));
    EXPECT_EQ(sections.wrapperClass(), "TICollectionDispatch");
    Wrapper& status = of(sections.Call(QStringLiteral("Items"), {1}));
    EXPECT_EQ(status.wrapperClass(), "TIHeaderSectionDispatch");
    EXPECT_EQ(status.Call(QStringLiteral("Text"), {}).toString(), "Status");
    EXPECT_EQ(status.Call(QStringLiteral("Width"), {}).toInt(), 77);
    EXPECT_EQ(status.Call(QStringLiteral("Index"), {}).toInt(), 1);
    EXPECT_EQ(status.Call(QStringLiteral("Style"), {}).toString(), "hsText");
    EXPECT_FALSE(sections.Call(QStringLiteral("Items"), {2}).isValid());
    Wrapper& panel = of(of(form().GetProperty(QStringLiteral("Bar.Panels"))).Call(QStringLiteral("Items"), {0}));
    EXPECT_EQ(panel.wrapperClass(), "TIStatusPanelDispatch");
    EXPECT_EQ(panel.Call(QStringLiteral("Text"), {}).toString(), "Ready");
    EXPECT_EQ(panel.Call(QStringLiteral("Alignment"), {}).toString(), "taLeftJustify");

    Wrapper& checkList = of(form().Call(QStringLiteral("Checks"), {}));
    EXPECT_EQ(checkList.Call(QStringLiteral("Checked"), {0}).toBool(), true);
    EXPECT_EQ(checkList.Call(QStringLiteral("State"), {2}).toString(), "cbGrayed");
    EXPECT_EQ(checkList.Call(QStringLiteral("State"), {3}).toString(), "");
    EXPECT_FALSE(checkList.Call(QStringLiteral("Checked"), {-1}).isValid());

    data.Open();
    Wrapper& ds = of(form().Call(QStringLiteral("Data"), {}));
    EXPECT_EQ(ds.wrapperClass(), "TIDBDataSetDispatch");
    EXPECT_EQ(ds.Call(QStringLiteral("State"), {}).toString(), "dsBrowse");
    EXPECT_EQ(ds.Call(QStringLiteral("FieldCount"), {}).toInt(), 1);
    EXPECT_EQ(ds.GetProperty(QStringLiteral("ClassName")).toString(), "TTable");
    EXPECT_EQ(of(ds.Call(QStringLiteral("Fields"), {0})).Call(QStringLiteral("FieldName"), {}).toString(), "NAME");
    EXPECT_FALSE(ds.Call(QStringLiteral("Fields"), {1}).isValid());
    data.Close();
}

TEST_F(Rules, MenusAndTheirItemsByIndexCommandAndParent) {
    auto* bar = new QMenuBar(form_.get());
    bar->setObjectName(QStringLiteral("MainMenu"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open"));
    open->setObjectName(QStringLiteral("N1"));
    QMenu* recent = file->addMenu(QStringLiteral("&Recent"));
    QAction* last = recent->addAction(QStringLiteral("last.db"));
    int opened = 0;
    QObject::connect(open, &QAction::triggered, [&] { ++opened; });

    Wrapper& menu = of(form().Call(QStringLiteral("MainMenu"), {}));
    EXPECT_EQ(menu.wrapperClass(), "TIMenuDispatch");
    Wrapper& root = of(menu.Call(QStringLiteral("Items"), {}));
    EXPECT_EQ(root.wrapperClass(), "TIMenuItemDispatch");
    EXPECT_EQ(root.Call(QStringLiteral("Count"), {}).toInt(), 1);
    EXPECT_FALSE(root.Call(QStringLiteral("Parent"), {}).isValid());
    Wrapper& fileItem = of(root.Call(QStringLiteral("Items"), {0}));
    EXPECT_EQ(fileItem.Call(QStringLiteral("Count"), {}).toInt(), 2);
    EXPECT_EQ(fileItem.Call(QStringLiteral("Caption"), {}).toString(), "&File");
    Wrapper& recentItem = of(fileItem.Call(QStringLiteral("Items"), {1}));
    EXPECT_EQ(recentItem.Call(QStringLiteral("MenuItemIndex"), {}).toInt(), 1);
    Wrapper& lastItem = of(recentItem.Call(QStringLiteral("Items"), {0}));
    EXPECT_EQ(of(lastItem.Call(QStringLiteral("Parent"), {})).object(), recent->menuAction());
    EXPECT_EQ(lastItem.object(), last);
    EXPECT_FALSE(recentItem.Call(QStringLiteral("Items"), {5}).isValid());
    // The command number finds the item again through the menu.
    const int command = of(fileItem.Call(QStringLiteral("Items"), {0})).Call(QStringLiteral("Command"), {}).toInt();
    Wrapper& found = of(menu.Call(QStringLiteral("FindItem"), {command}));
    EXPECT_EQ(found.object(), open);
    EXPECT_FALSE(menu.Call(QStringLiteral("FindItem"), {-5}).isValid());
    found.Call(QStringLiteral("Click"), {});
    EXPECT_EQ(opened, 1);
}

TEST_F(Rules, AnObjectGoneIsAnErrorNotACrash) {
    Wrapper& btn = of(form().Call(QStringLiteral("NextBtn"), {}));
    delete ok_;
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("Text"), {}); }), DispError::Exception);
}

}  // namespace
