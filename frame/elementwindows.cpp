/*
 * Non-modal, stay-on-top windows that show and change the selected elements of one document
 * window: line and fill style, colours and width (TForm7), text content, size and colour
 * (TForm12), and equipment fields (TForm8, TForm9). Every change goes through Elements(), which
 * brings the window's document forward and makes sure its tables are bound in the main window's
 * holder before anything is read or written. ApplyToSelection then walks the rows with xz=1 and
 * posts only the rows that differ, marking the document modified. The windows delete themselves on
 * close. The global pointers name the newest window of each kind, and ShowElementWindow creates,
 * places and fills a new one for each request.
 */
#include "frame/elementwindows.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/links.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/spinedit.h"

// Each is set by its constructor and cleared by its destructor only while it still points to that
// window, so closing an older window never clears a newer one.
TForm7* Form7 = nullptr;
TForm12* Form12 = nullptr;
TForm8* Form8 = nullptr;
TForm9* Form9 = nullptr;

namespace {

// A box that belongs to the window it is about: this window stays on top,
// and a box of no window would open behind it.
void Tell(QWidget* about, const QString& text) { cl::MessageBox(about, text, cl::ApplicationTitle(), cl::MB_OK); }

const QString kXz = QStringLiteral("xz");
const QString kDetails = QStringLiteral("详细资料");
const QString kModify = QStringLiteral("数据修改");
const QString kEnter = QStringLiteral("数据输入");
const QString kDocumentClosed = QStringLiteral("对不起，这个窗口所属的画面已经关闭，所做的修改没有写入");
const QString kNotBound = QStringLiteral("对不起，这个窗口所属的画面现在不能修改");
const QString kMissing = QStringLiteral("对不起，你还未填完所有的内容，请继续");

// Switches a table's filter off when a walk ends, also by an error.
struct Unfilter {
    // The filter is switched off in the destructor, so the table is unfiltered again even when a
    // Post raises in the middle of a walk.
    cl::TTable& t;
    ~Unfilter() { t.SetFiltered(false); }
};

bool SameValue(const cl::TField& f, const QVariant& v) {
    // An int variant compares and writes as an integer. Anything else, such as a colour text or a
    // text content, compares and writes as a string.
    if (v.typeId() == QMetaType::Int) return f.AsInteger() == v.toInt();
    return f.AsString() == v.toString();
}

void SetValue(cl::TField& f, const QVariant& v) {
    if (v.typeId() == QMetaType::Int) f.SetAsInteger(v.toInt());
    else f.SetAsString(v.toString());
}

QPushButton* ChangeButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(QStringLiteral("更改"), parent);
    b->setObjectName(QLatin1String(name));
    // Without autoDefault, pressing Enter in a field of the dialog does not click the button.
    b->setAutoDefault(false);
    return b;
}

// The colour an element field holds, for the colour dialog to start from;
// black when the text is no colour.
QColor StoredColour(cl::TTable& t, const QString& field) {
    // A text that StringToColor rejects (EConvertError) gives black.
    try {
        return cl::ToQColor(cl::StringToColor(t.FieldByName(field).AsString()));
    } catch (const cl::EConvertError&) {
        return Qt::black;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// What every element window shares

TElementWindow::TElementWindow(TForm1& main, TForm2* document)
    : QDialog(&main, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      main_(main), document_(document) {
    // Closing the window deletes it, and its destructor then clears the global pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

cl::TTable* TElementWindow::Elements() {
    // A window whose document is gone or hidden can no longer write: it says so and closes itself.
    if (!document_ || document_->isHidden()) {
        Tell(this, kDocumentClosed);
        close();
        return nullptr;
    }
    TForm10& holder = main_.TableHolder();
    if (holder.BoundWindow != document_ || !holder.Table1.Active()) {
        // Another document is active: this window's own comes forward and
        // its tables are bound before anything is written.
        main_.MdiClient->setActiveSubWindow(document_);
        // Activating the subwindow may bind its tables on its own, so binding is asked for only if
        // it has not already happened.
        if (holder.BoundWindow != document_ || !holder.Table1.Active()) main_.BindActiveDocument(document_);
    }
    // Checked a third time, because binding may fail. In that case the window stays open but
    // writes nothing.
    if (holder.BoundWindow != document_ || !holder.Table1.Active()) {
        Tell(this, kNotBound);
        return nullptr;
    }
    return &holder.Table1;
}

// Only rows with xz=1 are visited. With textOnly set, rows whose lx is not ekText are skipped.
// Rows already holding the value are not edited. Example: three selected rows with cx 2, 3 and 3,
// set to 3, give one Post and a true result. No selected row gives false, and Modified is set only
// when a row was posted.
bool TElementWindow::ApplyToSelection(const QString& field, const QVariant& value, bool textOnly) {
    cl::TTable* t = Elements();
    if (!t) return false;
    bool changed = false;
    t->SetFilter(QStringLiteral("xz=1"));
    t->SetFiltered(true);
    Unfilter unfilter{*t};
    if (t->RecordCount() == 0) return false;
    cl::TField& f = t->FieldByName(field);
    cl::TField& lx = t->FieldByName(QStringLiteral("lx"));
    for (t->First(); !t->Eof(); t->Next()) {
        if (textOnly && lx.AsInteger() != diagram::ekText) continue;
        if (SameValue(f, value)) continue;
        t->Edit();
        SetValue(f, value);
        t->Post();
        changed = true;
    }
    if (changed) document_->Modified = true;
    return changed;
}

void TElementWindow::RefreshDocument() {
    TForm2* w = document_;
    if (!w) return;
    // The whole document is repainted after the selection bounds are computed, then the selection
    // marks are drawn again over it.
    w->ComputeSelectionBounds(0);
    // Letters of a text and wide pens reach beyond the selection box: the
    // whole drawing is redrawn, so nothing of the old look stays behind.
    w->RepaintDocument();
    w->RefreshSelectionMarks();
}

bool TElementWindow::LocateFirstSelected(cl::TTable& t) {
    // The filter is switched off first so Locate searches every row. The table is left on the
    // first selected row when one exists.
    t.SetFiltered(false);
    return t.RecordCount() > 0 && t.Locate(kXz, diagram::ssSelected);
}

bool TElementWindow::CheckFits(cl::TTable& t, const QString& field, const QString& label, const QString& text) {
    const int size = t.FieldByName(field).Size();
    const int bytes = diagram::StoredTextBytes(text);
    // A negative count means StoredTextBytes could not store the text at all. A field size of 0
    // skips the length check.
    if (bytes < 0) {
        Tell(this, QStringLiteral("对不起，“%1”中有不能保存的字符").arg(label));
        return false;
    }
    // Example: a field of 20 bytes and a text of 25 bytes are refused with both numbers shown, and
    // the caller puts the focus back on the field.
    if (size > 0 && bytes > size) {
        Tell(this, QStringLiteral("对不起，“%1”的内容太长（%2 个字节），最多 %3 个字节")
                            .arg(label)
                            .arg(bytes)
                            .arg(size));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// TForm7: line and fill properties

TForm7::TForm7(TForm1& main, TForm2* document) : TElementWindow(main, document) {
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("属性"));
    auto* layout = new QFormLayout(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // The items are in code order, so the item at index i stands for code i + 1: codes 1 to 8 for
    // fill and 1 to 6 for line.
    for (int code = 1; code <= 8; ++code) ComboBox1->addItem(diagram::BrushStyleText(code));
    for (int code = 1; code <= 6; ++code) ComboBox2->addItem(diagram::PenStyleText(code));
    for (QComboBox* box : {ComboBox1, ComboBox2}) {
        // A name may be typed; it counts when the typing ends.
        box->setEditable(true);
        // A typed name is never added to the list; it is only matched against the existing items.
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    BitBtn1 = ChangeButton(this, "BitBtn1");
    BitBtn2 = ChangeButton(this, "BitBtn2");
    SpinEdit1 = new TSpinEdit(1, 10, 1, this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    layout->addRow(QStringLiteral("填充方式:"), ComboBox1);
    layout->addRow(QStringLiteral("线型:"), ComboBox2);
    layout->addRow(QStringLiteral("填充颜色:"), BitBtn1);
    layout->addRow(QStringLiteral("线色:"), BitBtn2);
    layout->addRow(QStringLiteral(" 线性宽度:"), SpinEdit1);
    setMinimumSize(187, 214);

    // Every handler runs inside cl::Guard rather than being called directly from the Qt signal.
    auto guarded = [this](void (TForm7::*handler)()) { return [this, handler] { cl::Guard([&] { (this->*handler)(); }); }; };
    connect(ComboBox1, &QComboBox::textActivated, this, guarded(&TForm7::ComboBox1Change));
    // Picking an item and finishing the typing can both fire for one change. The shown-text check
    // in ChangeStyle keeps the second call from writing again.
    connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, this, guarded(&TForm7::ComboBox1Change));
    connect(ComboBox2, &QComboBox::textActivated, this, guarded(&TForm7::ComboBox2Change));
    connect(ComboBox2->lineEdit(), &QLineEdit::editingFinished, this, guarded(&TForm7::ComboBox2Change));
    connect(BitBtn1, &QPushButton::clicked, this, guarded(&TForm7::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, guarded(&TForm7::BitBtn2Click));
    connect(SpinEdit1, &QSpinBox::valueChanged, this, guarded(&TForm7::SpinEdit1Change));
    Form7 = this;
}

TForm7::~TForm7() {
    if (Form7 == this) Form7 = nullptr;
}

void TForm7::FormShow() {
    cl::TTable* t = Elements();
    // The values come from the first selected row; without a document or a selection, the controls
    // keep their values.
    if (!t || !LocateFirstSelected(*t)) return;
    // Showing the values changes nothing.
    shownWidth_ = t->FieldByName(QStringLiteral("cx")).AsInteger();
    SpinEdit1->SetValueQuietly(shownWidth_);
    const int fill = t->FieldByName(QStringLiteral("hslx")).AsInteger();
    const int line = t->FieldByName(QStringLiteral("hblx")).AsInteger();
    const QString fillText = diagram::BrushStyleText(fill);
    // A fill code with no name is shown as its number, so 12 shows "12", and no list item is
    // chosen.
    shownFill_ = fillText.isEmpty() ? QString::number(fill) : fillText;
    const QSignalBlocker b1(ComboBox1), b2(ComboBox2);
    ComboBox1->setCurrentIndex(fillText.isEmpty() ? -1 : fill - 1);
    ComboBox1->setEditText(shownFill_);
    ComboBox2->setCurrentIndex(diagram::PenStyleText(line).isEmpty() ? -1 : line - 1);
    // The shown texts record what the boxes display, so an untouched box never counts as a change.
    shownLine_ = ComboBox2->currentText();
}

void TForm7::ChangeStyle(QComboBox* box, const QString& field, int count, QString (*name)(int),
                         const QString& refusal, QString& shown) {
    const QString text = box->currentText();
    // The names are searched from code 1 upward, and a name found writes its code, for example the
    // name of code 4 writes 4 to the field.
    if (text == shown) return;
    int code = 0;
    for (int c = 1; c <= count; ++c)
        if (name(c) == text) code = c;
    if (code == 0) {
        // Stored, an unknown name would leave the element drawn with
        // whatever style the element before it had.
        const QSignalBlocker blocker(box);
        // Signals are blocked while the previous text is put back, so restoring it does not start
        // another change.
        box->setEditText(shown);
        Tell(this, refusal.arg(text));
        return;
    }
    // The shown text moves on before the write, so the same name is not written again by the next
    // signal.
    shown = text;
    if (ApplyToSelection(field, code)) RefreshDocument();
}

void TForm7::ComboBox1Change() {
    ChangeStyle(ComboBox1, QStringLiteral("hslx"), 8, &diagram::BrushStyleText,
                QStringLiteral("对不起，没有“%1”这种填充方式，请从列表中选择"), shownFill_);
}

void TForm7::ComboBox2Change() {
    ChangeStyle(ComboBox2, QStringLiteral("hblx"), 6, &diagram::PenStyleText,
                QStringLiteral("对不起，没有“%1”这种线型，请从列表中选择"), shownLine_);
}

void TForm7::ChangeColour(const QString& field) {
    cl::TTable* t = Elements();
    if (!t) return;
    // The dialog starts at the first selected element's colour, or black when nothing is selected
    // or the stored text is no colour.
    const QColor initial = LocateFirstSelected(*t) ? StoredColour(*t, field) : QColor(Qt::black);
    t->SetFiltered(false);
    // While the colour dialog is open the document may close. ApplyToSelection asks Elements()
    // again, so a closed document is reported then.
    const auto chosen = cl::ColorDialog(this, initial);
    if (!chosen) return;
    if (ApplyToSelection(field, cl::ColorToString(cl::FromQColor(*chosen)))) RefreshDocument();
}

void TForm7::BitBtn1Click() { ChangeColour(QStringLiteral("hsys")); }
void TForm7::BitBtn2Click() { ChangeColour(QStringLiteral("hbys")); }

void TForm7::SpinEdit1Change() {
    const int width = SpinEdit1->value();
    // A value out of range is replaced quietly by the last accepted width and refused with the
    // range. Only an accepted width goes to the "cx" field.
    if (!SpinEdit1->InRange(width)) {
        SpinEdit1->SetValueQuietly(shownWidth_);
        Tell(this, QStringLiteral("对不起，线性宽度只能是 %1 到 %2").arg(SpinEdit1->MinValue()).arg(SpinEdit1->MaxValue()));
        return;
    }
    shownWidth_ = width;
    if (ApplyToSelection(QStringLiteral("cx"), width)) RefreshDocument();
}

// ---------------------------------------------------------------------------
// TForm12: text properties

TForm12::TForm12(TForm1& main, TForm2* document) : TElementWindow(main, document) {
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("属性"));
    auto* layout = new QFormLayout(this);
    MaskEdit1 = new QLineEdit(this);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    // The window's eventFilter sees this field's keys, so Enter, not each keystroke, commits the
    // content.
    MaskEdit1->installEventFilter(this);
    SpinEdit1 = new TSpinEdit(9, 999, 2, this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->SetValueQuietly(diagram::kNewTextSize);
    BitBtn1 = ChangeButton(this, "BitBtn1");
    layout->addRow(QStringLiteral("内容:"), MaskEdit1);
    layout->addRow(QStringLiteral("字体大小:"), SpinEdit1);
    layout->addRow(QStringLiteral("字体颜色:"), BitBtn1);
    setMinimumSize(202, 210);
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { cl::Guard([this] { SpinEdit1Change(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { cl::Guard([this] { BitBtn1Click(); }); });
    Form12 = this;
}

TForm12::~TForm12() {
    if (Form12 == this) Form12 = nullptr;
}

bool TForm12::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MaskEdit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cl::Guard([&] { MaskEdit1KeyPress(key); });
            // Returning true consumes Return and Enter, so the dialog never treats them as its
            // own. Other keys go on to the field as usual.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm12::FormShow() {
    cl::TTable* t = Elements();
    if (!t || !LocateFirstSelected(*t)) return;
    MaskEdit1->setText(t->FieldByName(QStringLiteral("san")).AsString());
    shownSize_ = t->FieldByName(QStringLiteral("cx")).AsInteger();
    SpinEdit1->SetValueQuietly(shownSize_);
}

void TForm12::MaskEdit1KeyPress(int) {
    const QString text = MaskEdit1->text();
    // An empty content is refused before the table is touched.
    if (text.isEmpty()) {
        Tell(this, QStringLiteral("对不起，第一个字不能为空格"));
        MaskEdit1->setFocus();
        return;
    }
    cl::TTable* t = Elements();
    if (!t) return;
    if (!CheckFits(*t, QStringLiteral("san"), QStringLiteral("内容"), text)) {
        MaskEdit1->setFocus();
        return;
    }
    // textOnly is set, so only text elements receive the content, even when other kinds are
    // selected too.
    if (ApplyToSelection(QStringLiteral("san"), text, true)) RefreshDocument();
}

void TForm12::SpinEdit1Change() {
    const int size = SpinEdit1->value();
    // Zero gets its own message; any other value outside the range gets the range message. Both
    // restore the last accepted size.
    if (size == 0 || !SpinEdit1->InRange(size)) {
        SpinEdit1->SetValueQuietly(shownSize_);
        Tell(this, size == 0 ? QStringLiteral("对不起,不能为零")
                                  : QStringLiteral("对不起，字体大小只能是 %1 到 %2")
                                        .arg(SpinEdit1->MinValue())
                                        .arg(SpinEdit1->MaxValue()));
        return;
    }
    shownSize_ = size;
    if (ApplyToSelection(QStringLiteral("cx"), size)) RefreshDocument();
}

void TForm12::BitBtn1Click() {
    cl::TTable* t = Elements();
    if (!t) return;
    const QColor initial = LocateFirstSelected(*t) ? StoredColour(*t, QStringLiteral("hbys")) : QColor(Qt::black);
    t->SetFiltered(false);
    const auto chosen = cl::ColorDialog(this, initial);
    if (!chosen) return;
    // The font colour goes to "hbys" of text elements only.
    if (ApplyToSelection(QStringLiteral("hbys"), cl::ColorToString(cl::FromQColor(*chosen)), true)) RefreshDocument();
}

// ---------------------------------------------------------------------------
// The equipment windows

namespace {
// One row per equipment field: the member that holds its edit, the object name, the label and the
// table field. The constructor, loading, checking and writing all walk this one table.
struct EquipmentRow {
    QLineEdit* TEquipmentWindow::*edit;
    const char* name;
    const char* label;
    const char* field;
};
// Top to bottom as the window shows them.
const EquipmentRow kEquipmentRows[] = {
    {&TEquipmentWindow::Edit10, "Edit10", "设备元件名:", "yjm"},
    {&TEquipmentWindow::Edit1, "Edit1", "设备名牌参数:", "mpcs"},
    {&TEquipmentWindow::Edit2, "Edit2", "线路名称:", "xlmc"},
    {&TEquipmentWindow::Edit3, "Edit3", "线路杆型:", "gx"},
    {&TEquipmentWindow::Edit4, "Edit4", "线路杆号:", "gh"},
    {&TEquipmentWindow::Edit5, "Edit5", "跨越地区:", "kjdq"},
    {&TEquipmentWindow::Edit6, "Edit6", "变压器技术参数:", "byqjscs"},
    {&TEquipmentWindow::Edit7, "Edit7", "变压器负荷:", "pdbyqfh"},
    {&TEquipmentWindow::Edit8, "Edit8", "变压器投运:", "pdbyqty"},
    {&TEquipmentWindow::Edit9, "Edit9", "检修记录:", "jxjl"},
};
// The order the checks visit them: Edit1 to Edit9, then Edit10.
constexpr int kCheckOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};

// The label without its trailing ":", so "线路名称:" becomes "线路名称" in messages.
QString LabelText(const EquipmentRow& r) { return QString::fromUtf8(r.label).chopped(1); }
}  // namespace

TEquipmentWindow::TEquipmentWindow(TForm1& main, TForm2* document, const QString& caption)
    : TElementWindow(main, document) {
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const EquipmentRow& r : kEquipmentRows) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(r.name));
        // Stores the new edit in the member named by the row.
        this->*r.edit = edit;
        form->addRow(QString::fromUtf8(r.label), edit);
    }
    outer->addLayout(form);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtn1, BitBtn2}) b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    outer->addLayout(buttons);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

// The edits are filled from the first selected row. With no selection they keep their text.
void TEquipmentWindow::LoadFromSelection() {
    cl::TTable* t = Elements();
    if (!t) return;
    t->SetFilter(QStringLiteral("xz=1"));
    t->SetFiltered(true);
    Unfilter unfilter{*t};
    if (t->RecordCount() == 0) return;
    t->First();
    for (const EquipmentRow& r : kEquipmentRows)
        (this->*r.edit)->setText(t->FieldByName(QString::fromLatin1(r.field)).AsString());
}

// The steps run in order: the operator confirms, every field must be filled, every field must fit
// its column, the tables are bound again, and then the rows are written. Any refusal puts the
// focus on the field concerned and leaves the window open. An empty Edit10 gets the caller's own
// message, and any other empty field gets kMissing.
void TEquipmentWindow::ConfirmAndWrite(const QString& lastMissing) {
    cl::TTable* t = Elements();
    if (!t) return;
    if (cl::MessageBox(this, QStringLiteral("这些数据你确定吗?"), QStringLiteral("Ostrivel"),
                       cl::MB_YESNO | cl::MB_ICONQUESTION) != cl::IDYES)
        return;
    for (int i : kCheckOrder) {
        QLineEdit* edit = this->*kEquipmentRows[i].edit;
        if (!edit->text().isEmpty()) continue;
        edit->setFocus();
        Tell(this, i == 0 ? lastMissing : kMissing);
        return;
    }
    for (int i : kCheckOrder) {
        const EquipmentRow& r = kEquipmentRows[i];
        QLineEdit* edit = this->*r.edit;
        if (CheckFits(*t, QString::fromLatin1(r.field), LabelText(r), edit->text())) continue;
        edit->setFocus();
        return;
    }
    // The window's document may have been closed while the question was up.
    t = Elements();
    if (!t) return;
    bool changed = false;
    t->SetFilter(QStringLiteral("xz=1"));
    t->SetFiltered(true);
    {
        Unfilter unfilter{*t};
        for (t->First(); !t->Eof(); t->Next()) {
            bool same = true;
            for (const EquipmentRow& r : kEquipmentRows)
                same = same && t->FieldByName(QString::fromLatin1(r.field)).AsString() == (this->*r.edit)->text();
            if (same) continue;
            t->Edit();
            for (const EquipmentRow& r : kEquipmentRows)
                t->FieldByName(QString::fromLatin1(r.field)).SetAsString((this->*r.edit)->text());
            t->Post();
            changed = true;
        }
    }
    if (changed) document_->Modified = true;
    // The window closes after writing, also when no row differed.
    close();
}

TForm8::TForm8(TForm1& main, TForm2* document, const QString& caption) : TEquipmentWindow(main, document, caption) {
    setObjectName(QStringLiteral("Form8"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { cl::Guard([this] { BitBtn1Click(); }); });
    Form8 = this;
}

TForm8::~TForm8() {
    if (Form8 == this) Form8 = nullptr;
}

void TForm8::FormShow() {
    LoadFromSelection();
    // Only the details title makes the fields read-only; the modify title leaves them editable.
    if (windowTitle() != kDetails) return;
    for (const EquipmentRow& r : kEquipmentRows) (this->*r.edit)->setEnabled(false);
}

void TForm8::BitBtn1Click() {
    // With any other title the button does nothing.
    if (windowTitle() == kDetails) close();
    else if (windowTitle() == kModify) ConfirmAndWrite(QStringLiteral("对不起，你还未填完所有内容，请继续"));
}

// A data-entry window starts with empty fields: ShowElementWindow never loads the selection into
// it.
TForm9::TForm9(TForm1& main, TForm2* document) : TEquipmentWindow(main, document, kEnter) {
    setObjectName(QStringLiteral("Form9"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { cl::Guard([this] { BitBtn1Click(); }); });
    Form9 = this;
}

TForm9::~TForm9() {
    if (Form9 == this) Form9 = nullptr;
}

void TForm9::BitBtn1Click() { ConfirmAndWrite(QStringLiteral("对不起，你还未填完所内容，请继续")); }

// ---------------------------------------------------------------------------

void ShowElementWindow(TForm1& main, diagram::DocumentHost::ElementWindow which, TForm2* document) {
    using W = diagram::DocumentHost::ElementWindow;
    // Each request makes a new window. The property windows are moved to the left edge and keep
    // their height. Every window is shown before FormShow, so a missing document is reported over
    // a visible window.
    switch (which) {
    case W::LineFill: {
        auto* w = new TForm7(main, document);
        w->move(0, w->y());
        w->show();
        w->FormShow();
        break;
    }
    case W::Text: {
        auto* w = new TForm12(main, document);
        w->move(0, w->y());
        w->show();
        w->FormShow();
        break;
    }
    case W::EquipmentView:
    case W::EquipmentModify: {
        auto* w = new TForm8(main, document, which == W::EquipmentView ? kDetails : kModify);
        w->show();
        w->FormShow();
        break;
    }
    case W::EquipmentEnter: (new TForm9(main, document))->show(); break;
    }
}
