// The automation rules without a bus: the class map's order, the most
// derived wrapper, name lookup, dotted paths, enumerations and the indexed
// members' errors, on a small window of real Qt controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "wizard/automation.h"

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

TEST_F(Rules, AButtonIsClickedThroughItsAutomatedMember) {
    int clicks = 0;
    QObject::connect(ok_, &QPushButton::clicked, [&] { ++clicks; });
    Wrapper& btn = of(form().Call(QStringLiteral("NextBtn"), {}));
    btn.Call(QStringLiteral("click"), {});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("click"), {1}); }), DispError::BadParamCount);
    ok_->setEnabled(false);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("click"), {}); }), DispError::Exception);
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("setEnabled"), {true}); }), DispError::Exception);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ok_->isEnabled());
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

TEST_F(Rules, AnObjectGoneIsAnErrorNotACrash) {
    Wrapper& btn = of(form().Call(QStringLiteral("NextBtn"), {}));
    delete ok_;
    EXPECT_EQ(failureOf([&] { btn.Call(QStringLiteral("Text"), {}); }), DispError::Exception);
}

}  // namespace
