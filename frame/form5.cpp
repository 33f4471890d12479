#include "frame/form5.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/pictureview.h"
#include "frame/piclib.h"
#include "frame/programfolder.h"

QPointer<TForm5> Form5;

namespace {

// A box that belongs to the window it is about: this window stays on top,
// and a box of no window would open behind it.
void Tell(QWidget* about, const QString& text) { cl::MessageBox(about, text, cl::ApplicationTitle(), cl::MB_OK); }

template <class Widget, class Handler>
void OnClick(QPushButton* button, Widget* self, Handler handler) {
    QObject::connect(button, &QPushButton::clicked, self, [self, handler] { cl::Guard([self, handler] { (self->*handler)(); }); });
}

}  // namespace

// ---------------------------------------------------------------------------
// TForm5

TForm5::TForm5(TForm1& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("图象管理"));
    // A tool window of its own: single border, minimise and system menu, on top.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(365, 238);

    auto* label = new QLabel(QStringLiteral("图象名："), this);
    label->setGeometry(8, 10, 56, 20);
    FlatEdit1 = new QLineEdit(this);
    FlatEdit1->setObjectName(QStringLiteral("FlatEdit1"));
    FlatEdit1->setGeometry(64, 8, 140, 22);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 38, 132, 192);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);

    Image1 = new TPictureView(piclib::kPreviewWidth, piclib::kPreviewHeight, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(148, 38);

    Office97Button1 = new QPushButton(QStringLiteral("建立"), this);
    Office97Button1->setObjectName(QStringLiteral("Office97Button1"));
    Office97Button1->setGeometry(148, 210, 96, 24);
    Office97Button2 = new QPushButton(QStringLiteral("删除"), this);
    Office97Button2->setObjectName(QStringLiteral("Office97Button2"));
    Office97Button2->setGeometry(261, 210, 96, 24);
    OnClick(Office97Button1, this, &TForm5::Office97Button1Click);
    OnClick(Office97Button2, this, &TForm5::Office97Button2Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* create = PopupMenu1->addAction(QStringLiteral("新建"));
    create->setObjectName(QStringLiteral("N1"));
    QAction* remove = PopupMenu1->addAction(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("N2"));
    connect(create, &QAction::triggered, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });
    connect(remove, &QAction::triggered, this, [this] { cl::Guard([this] { Office97Button2Click(); }); });
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });

    // A click or a move of the selection with the keys chooses an entry.
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { cl::Guard([this] { ListBox1Click(); }); });
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0) cl::Guard([this] { ListBox1Click(); });
    });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { cl::Guard([this] { ListBox1DblClick(); }); });

    Image1->Canvas()->Brush()->SetColor(cl::clWhite);
    Image1->Canvas()->FillRect({0, 0, piclib::kPreviewWidth, piclib::kPreviewHeight});
}

TForm5::~TForm5() = default;

void TForm5::FormCreate() { Table1 = piclib::OpenPictureTable(ProgramFile(QStringLiteral("txgl.db"))); }

void TForm5::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;   // coming back from minimised
    cl::Guard([this] { FormShow(); });
}

void TForm5::FormShow() {
    const QStringList entries = piclib::ListEntries(*Table1);
    filling_ = true;
    ListBox1->clear();
    ListBox1->addItems(entries);
    filling_ = false;
}

void TForm5::ListBox1Click() {
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item) return;
    const QString name = item->text();
    FlatEdit1->setText(name);
    const std::vector<piclib::PictureRow> rows =
        name == piclib::kNone ? std::vector<piclib::PictureRow>{} : piclib::PictureRows(*Table1, name);
    try {
        piclib::DrawPreview(*Image1->Canvas(), rows);
    } catch (...) {
        Image1->update();   // what was drawn before the bad row stays visible
        throw;
    }
    Image1->update();
}

void TForm5::ListBox1DblClick() {
    if (main_.ZoomLevel != 1) {
        Tell(this, piclib::kZoomedInsert);
        return;
    }
    if (!main_.DocumentOpen()) return;
    main_.Placing = false;
    main_.LibraryInsert = false;
    if (TForm2* doc = main_.ActiveDocumentWindow()) doc->HasSelection = false;
    Table1->SetFiltered(false);
    if (Table1->Locate(QStringLiteral("lxname"), FlatEdit1->text(), cl::loCaseInsensitive)) {
        main_.Placing = true;
        main_.LibraryInsert = true;
        // The insert reads the arming window's name, also when a newer
        // library window is open.
        Form5 = this;
    }
}

void TForm5::Office97Button1Click() {
    if (main_.ZoomLevel != 1) {
        Tell(this, piclib::kZoomedStore);
        return;
    }
    auto* dialog = new TForm6(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    NamingDialog = dialog;
    dialog->open();
}

void TForm5::Office97Button2Click() {
    const QString name = FlatEdit1->text();
    if (name.isEmpty()) {
        Tell(this, piclib::kNothingChosen);
        return;
    }
    piclib::DeletePicture(*Table1, name);
    // Every entry of that name: a name stored in two runs was listed twice.
    filling_ = true;
    for (int i = ListBox1->count() - 1; i >= 1; --i)
        if (ListBox1->item(i)->text() == name) delete ListBox1->takeItem(i);
    filling_ = false;
    QListWidgetItem* selected = ListBox1->currentItem();
    FlatEdit1->setText(selected && selected->isSelected() ? selected->text() : QString());
}

void TForm5::AddEntry(const QString& name) { ListBox1->addItem(name); }

// ---------------------------------------------------------------------------
// TForm6

TForm6::TForm6(TForm5& library) : QDialog(&library), library_(library) {
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("输入图象名称"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(260, 96);
    auto* label = new QLabel(QStringLiteral("对象名："), this);
    label->setGeometry(12, 16, 56, 20);
    FlatEdit1 = new QLineEdit(this);
    FlatEdit1->setObjectName(QStringLiteral("FlatEdit1"));
    FlatEdit1->setGeometry(70, 14, 176, 22);
    Office97Button1 = new QPushButton(QStringLiteral("确定"), this);
    Office97Button1->setObjectName(QStringLiteral("Office97Button1"));
    Office97Button1->setGeometry(40, 56, 80, 26);
    Office97Button1->setDefault(true);
    Office97Button2 = new QPushButton(QStringLiteral("取消"), this);
    Office97Button2->setObjectName(QStringLiteral("Office97Button2"));
    Office97Button2->setGeometry(140, 56, 80, 26);
    OnClick(Office97Button1, this, &TForm6::Office97Button1Click);
    OnClick(Office97Button2, this, &TForm6::Office97Button2Click);
    FlatEdit1->setFocus();
}

void TForm6::Office97Button1Click() {
    TForm1& main = library_.MainWindow();
    const QString name = FlatEdit1->text();
    TForm2* doc = main.DocumentOpen() ? main.ActiveDocumentWindow() : nullptr;
    if (!doc) {
        Tell(this, piclib::kNoDocument);
        close();
        return;
    }
    if (auto refusal = piclib::StoreRefusal(*library_.Table1, name)) {
        Tell(this, *refusal);
        FlatEdit1->setFocus();
        FlatEdit1->selectAll();
        return;
    }
    const int stored = piclib::StorePicture(main.TableHolder().Table1, *library_.Table1, name, main.CurrentKind);
    if (stored == 0) {
        Tell(this, piclib::kNoSelection);
        close();
        return;
    }
    library_.AddEntry(name);
    close();
}

void TForm6::Office97Button2Click() { close(); }

// ---------------------------------------------------------------------------
// The main window's "图象管理": a new library window each time.

void TForm1::ShowPictureLibrary() {
    auto window = std::make_unique<TForm5>(*this, this);
    window->FormCreate();
    Form5 = window.get();
    window.release()->show();
}
