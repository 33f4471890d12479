// The fields page (4) and the index page (5) of the wizard window, and the
// status page's modify button that opens them. Every edit goes straight
// into the mapping of the table shown.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

#include "classlib/ui/dialogs.h"
#include "wizard/databases.h"
#include "wizard/indexes.h"
#include "wizard/mappings.h"
#include "wizard/strings.h"
#include "wizard/upsizingform.h"

namespace wizard {
namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

QLabel* label(QWidget* page, const QRect& r, const char* name) {
    auto* l = new QLabel(page);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(r);
    return l;
}
QLineEdit* edit(QWidget* page, const QRect& r, const char* name, bool readOnly) {
    auto* e = new QLineEdit(page);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(r);
    if (readOnly) {
        e->setReadOnly(true);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        e->setPalette(p);
    }
    return e;
}
QPushButton* button(QWidget* page, const QRect& r, const char* name, const QString& text) {
    auto* b = new QPushButton(text, page);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(r);
    return b;
}
void setGrey(QWidget* w, bool grey) {
    QPalette p = w->palette();
    p.setColor(QPalette::Text, grey ? Qt::gray : Qt::black);
    w->setPalette(p);
}

// dBASE tables name their indexes by tag, so the index page reads and writes tagName for them and
// name for every other table type.
bool isDbase(const TableMapping& m) { return q(m.SourceProps.tableType).compare(QLatin1String("DBASE"), Qt::CaseInsensitive) == 0; }

// What a typed name may be: not empty and within the bytes its record
// keeps; the text of the refusal, or empty when the name is fine.
QString nameProblem(const QString& name, std::size_t size) {
    // The size counts the terminating byte, and the length is measured in UTF-8 bytes. With size
    // 32, a name of 20 two-byte characters is 40 bytes, which is over 31 and is refused.
    if (name.trimmed().isEmpty()) return Str(5310);
    // %d is replaced before %s, so a "%d" inside the typed name stays as typed.
    if (name.toUtf8().size() > static_cast<int>(size) - 1)
        return Str(5311).replace(QLatin1String("%d"), QString::number(size - 1)).replace(QLatin1String("%s"), name);
    return {};
}

// The target driver's valid form of a typed name (kind: table or index).
QString validForTarget(const QString& name, svc::NameKind kind) {
    const DatabaseState& d = Db();
    // A desktop file target (category 1) is checked against its table type, such as PARADOX or
    // DBASE. Any other target is checked against its driver type.
    const QString driver = d.TargetDriverCategory == 1 ? d.TargetTableType : d.TargetDriverType;
    char out[svc::kTableNameSize] = {};
    // A non-zero status means the driver gave no answer, so the name comes back unchanged. An
    // empty answer comes back empty, and callers treat an empty result as "keep what was typed".
    if (svc::api().validName(driver.toStdString().c_str(), name.toStdString().c_str(), kind,
                             d.TargetLangDriverName.toStdString().c_str(), out, sizeof out) != 0)
        return name;
    return q(out);
}

void refuse(QWidget* parent, const QString& text) {
    cl::MessageBox(parent, text, cl::ApplicationTitle(), cl::MB_OK | cl::MB_ICONWARNING);
}

}  // namespace

// Lays out the source field list on the left, then three columns: labels, read-only source values,
// and editable target values. Only the target controls are wired to handlers.
void TUpsizingForm::buildPage4(QWidget* page) {
    FldHelpLbl = label(page, QRect(8, 2, 476, 46), "FldHelpLbl");
    FldHelpLbl->setWordWrap(true);
    FldSrcFldsLbl = label(page, QRect(8, 50, 140, 16), "FldSrcFldsLbl");
    FldNameLBox = new QListWidget(page);
    FldNameLBox->setObjectName(QStringLiteral("FldNameLBox"));
    FldNameLBox->setGeometry(8, 68, 140, 204);
    FldSourceLbl = label(page, QRect(240, 50, 110, 16), "FldSourceLbl");
    FldTargetLbl = label(page, QRect(360, 50, 120, 16), "FldTargetLbl");
    // These are the x positions and widths of the label, source and target columns. Rows are 27
    // pixels apart, starting at y 68.
    const int lx = 156, sx = 240, tx = 360, w1 = 110, w2 = 124, h = 21;
    FldTblNameLbl = label(page, QRect(lx, 68, 80, h), "FldTblNameLbl");
    FldFldNameLbl = label(page, QRect(lx, 95, 80, h), "FldFldNameLbl");
    FldFldTypeLbl = label(page, QRect(lx, 122, 80, h), "FldFldTypeLbl");
    FldReqLbl = label(page, QRect(lx, 149, 80, h), "FldReqLbl");
    FldMinValLbl = label(page, QRect(lx, 176, 80, h), "FldMinValLbl");
    FldMaxValLbl = label(page, QRect(lx, 203, 80, h), "FldMaxValLbl");
    FldDefaultLbl = label(page, QRect(lx, 230, 80, h), "FldDefaultLbl");
    FldSrcTblNameEdit = edit(page, QRect(sx, 68, w1, h), "FldSrcTblNameEdit", true);
    FldSrcNameEdit = edit(page, QRect(sx, 95, w1, h), "FldSrcNameEdit", true);
    FldSrcTypeEdit = edit(page, QRect(sx, 122, w1, h), "FldSrcTypeEdit", true);
    FldSrcReqEdit = edit(page, QRect(sx, 149, w1, h), "FldSrcReqEdit", true);
    FldSrcMinEdit = edit(page, QRect(sx, 176, w1, h), "FldSrcMinEdit", true);
    FldSrcMaxEdit = edit(page, QRect(sx, 203, w1, h), "FldSrcMaxEdit", true);
    FldSrcDefEdit = edit(page, QRect(sx, 230, w1, h), "FldSrcDefEdit", true);
    FldTgtTblNameEdit = edit(page, QRect(tx, 68, w2, h), "FldTgtTblNameEdit", false);
    FldTgtNameEdit = edit(page, QRect(tx, 95, w2, h), "FldTgtNameEdit", false);
    FldTgtTypeCBox = new QComboBox(page);
    FldTgtTypeCBox->setObjectName(QStringLiteral("FldTgtTypeCBox"));
    FldTgtTypeCBox->setGeometry(tx, 122, w2, h);
    FldTgtReqCBox = new QComboBox(page);
    FldTgtReqCBox->setObjectName(QStringLiteral("FldTgtReqCBox"));
    FldTgtReqCBox->setGeometry(tx, 149, w2, h);
    // Index 0 means not required and index 1 means required. FldNameLBoxClick and
    // FldTgtReqCBoxChange both rely on this order.
    FldTgtReqCBox->addItems({QStringLiteral("False"), QStringLiteral("True")});
    FldTgtMinEdit = edit(page, QRect(tx, 176, w2, h), "FldTgtMinEdit", false);
    FldTgtMaxEdit = edit(page, QRect(tx, 203, w2, h), "FldTgtMaxEdit", false);
    FldTgtDefEdit = edit(page, QRect(tx, 230, w2, h), "FldTgtDefEdit", false);

    FldHelpLbl->setText(Str(1600));
    FldTblNameLbl->setText(Str(1601));
    FldSrcFldsLbl->setText(Str(1602));
    FldFldNameLbl->setText(Str(1603));
    FldFldTypeLbl->setText(Str(1604));
    FldReqLbl->setText(Str(1605));
    FldMinValLbl->setText(Str(1606));
    FldMaxValLbl->setText(Str(1607));
    FldDefaultLbl->setText(Str(1608));
    FldSourceLbl->setText(Str(1609));
    FldTargetLbl->setText(Str(1610));

    // Each slot runs its member handler through cl::Guard instead of calling it directly.
    auto guard = [this](auto f) { return [this, f] { cl::Guard([this, f] { (this->*f)(); }); }; };
    connect(FldNameLBox, &QListWidget::itemSelectionChanged, this, guard(&TUpsizingForm::FldNameLBoxClick));
    // textEdited fires only for the user's own typing, not for setText. The handlers can therefore
    // restore or replace the text without calling themselves again. editingFinished does the
    // checks that wait until the edit is left.
    connect(FldTgtTblNameEdit, &QLineEdit::textEdited, this, guard(&TUpsizingForm::FldTgtTblNameEditChange));
    connect(FldTgtTblNameEdit, &QLineEdit::editingFinished, this, guard(&TUpsizingForm::FldTgtTblNameEditExit));
    connect(FldTgtNameEdit, &QLineEdit::textEdited, this, guard(&TUpsizingForm::FldTgtNameEditChange));
    connect(FldTgtNameEdit, &QLineEdit::editingFinished, this, guard(&TUpsizingForm::FldTgtNameEditExit));
    // activated fires only on the user's choice, so the type that FldNameLBoxClick selects for
    // display is never applied back to the mapping.
    connect(FldTgtTypeCBox, &QComboBox::activated, this, guard(&TUpsizingForm::FldTgtTypeCBoxChange));
    connect(FldTgtReqCBox, &QComboBox::activated, this, guard(&TUpsizingForm::FldTgtReqCBoxChange));
    // The event filter saves each value edit's text on focus-in. FldTgtMinMaxDefEditExit restores
    // that text when a typed value does not parse.
    for (QLineEdit* e : {FldTgtMinEdit, FldTgtMaxEdit, FldTgtDefEdit}) {
        e->installEventFilter(this);
        connect(e, &QLineEdit::editingFinished, this, [this, e] { cl::Guard([this, e] { FldTgtMinMaxDefEditExit(e); }); });
    }
}

// The left list holds the target fields and the right list holds the index's key fields in key
// order. The buttons between the lists move fields across, and the arrows reorder the right list.
void TUpsizingForm::buildPage5(QWidget* page) {
    IdxNameLbl = label(page, QRect(8, 8, 120, 21), "IdxNameLbl");
    IdxTgtNameEdit = edit(page, QRect(130, 8, 354, 21), "IdxTgtNameEdit", false);
    IdxOriginLbl = label(page, QRect(8, 36, 200, 16), "IdxOriginLbl");
    IdxOriginMemo = new QPlainTextEdit(page);
    IdxOriginMemo->setObjectName(QStringLiteral("IdxOriginMemo"));
    IdxOriginMemo->setGeometry(8, 54, 476, 44);
    IdxOriginMemo->setReadOnly(true);
    IdxOriginMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    IdxLeftLbl = label(page, QRect(8, 104, 190, 16), "IdxLeftLbl");
    IdxRigthLbl = label(page, QRect(262, 104, 190, 16), "IdxRigthLbl");
    IdxLeftLBox = new QListWidget(page);
    IdxLeftLBox->setObjectName(QStringLiteral("IdxLeftLBox"));
    IdxLeftLBox->setGeometry(8, 122, 190, 150);
    IdxRightLBox = new QListWidget(page);
    IdxRightLBox->setObjectName(QStringLiteral("IdxRightLBox"));
    IdxRightLBox->setGeometry(262, 122, 190, 150);
    // Extended selection lets several fields be included or excluded in one step.
    for (QListWidget* l : {IdxLeftLBox, IdxRightLBox}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IdxIncBtn = button(page, QRect(206, 130, 48, 25), "IdxIncBtn", Str(1804));
    IdxIncAllBtn = button(page, QRect(206, 160, 48, 25), "IdxIncAllBtn", Str(1805));
    IdxExcBtn = button(page, QRect(206, 200, 48, 25), "IdxExcBtn", Str(1806));
    IdxExcAllBtn = button(page, QRect(206, 230, 48, 25), "IdxExcAllBtn", Str(1807));
    IdxUpBtn = button(page, QRect(458, 160, 26, 25), "IdxUpBtn", QString(QChar(0x2191)));
    IdxDownBtn = button(page, QRect(458, 200, 26, 25), "IdxDownBtn", QString(QChar(0x2193)));
    IdxNameLbl->setText(Str(1800));
    IdxOriginLbl->setText(Str(1801));
    IdxLeftLbl->setText(Str(1802));
    IdxRigthLbl->setText(Str(1803));

    auto guard = [this](auto f) { return [this, f] { cl::Guard([this, f] { (this->*f)(); }); }; };
    connect(IdxIncBtn, &QPushButton::clicked, this, guard(&TUpsizingForm::IdxIncBtnClick));
    connect(IdxIncAllBtn, &QPushButton::clicked, this, guard(&TUpsizingForm::IdxIncAllBtnClick));
    connect(IdxExcBtn, &QPushButton::clicked, this, guard(&TUpsizingForm::IdxExcBtnClick));
    connect(IdxExcAllBtn, &QPushButton::clicked, this, guard(&TUpsizingForm::IdxExcAllBtnClick));
    connect(IdxUpBtn, &QPushButton::clicked, this, guard(&TUpsizingForm::IdxUpBtnClick));
    connect(IdxDownBtn, &QPushButton::clicked, this, guard(&TUpsizingForm::IdxDownBtnClick));
    // A double-click first selects the item, so the include and exclude handlers move it like a
    // button press would.
    connect(IdxLeftLBox, &QListWidget::itemDoubleClicked, this, guard(&TUpsizingForm::IdxIncBtnClick));
    connect(IdxRightLBox, &QListWidget::itemDoubleClicked, this, guard(&TUpsizingForm::IdxExcBtnClick));
    // A single click only refreshes the buttons and the selection; it stores nothing into the
    // mapping.
    connect(IdxLeftLBox, &QListWidget::itemClicked, this, guard(&TUpsizingForm::IdxLeftLBoxClick));
    connect(IdxRightLBox, &QListWidget::itemClicked, this, guard(&TUpsizingForm::IdxRightLBoxClick));
    connect(IdxTgtNameEdit, &QLineEdit::textEdited, this, guard(&TUpsizingForm::IdxTgtNameEditChange));
    connect(IdxTgtNameEdit, &QLineEdit::editingFinished, this, guard(&TUpsizingForm::IdxTgtNameEditExit));
}

// The filter only watches for focus-in on the three value edits. It passes every event on to the
// base class, so none is consumed.
bool TUpsizingForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn &&
        (watched == FldTgtMinEdit || watched == FldTgtMaxEdit || watched == FldTgtDefEdit))
        SavedValueText = static_cast<QLineEdit*>(watched)->text();
    return QWidget::eventFilter(watched, event);
}

// Gives null when CurrentTable is outside the mapping list, and every handler returns early on
// null.
TableMapping* TUpsizingForm::currentMapping() {
    auto& maps = TableMappings();
    if (CurrentTable < 0 || CurrentTable >= static_cast<int>(maps.size())) return nullptr;
    return &maps[static_cast<std::size_t>(CurrentTable)];
}

// Row 0 and column 0 of the status grid are headers, so grid row r shows mapping r-1. Column 1
// opens the fields page, column 2 the index page, and column 3 reports the referential-integrity
// result.
void TUpsizingForm::ModDoItemBtnClick() {
    const int row = ModTablesGrid->currentRow(), col = ModTablesGrid->currentColumn();
    if (row < 1 || col < 1) return;
    CurrentTable = row - 1;
    TableMapping* m = currentMapping();
    if (!m) return;
    // The table name shown is the grid's first-column text when that cell exists, otherwise the
    // mapping's SourceName.
    FldSrcTblNameEdit->setText(ModTablesGrid->item(row, 0) ? ModTablesGrid->item(row, 0)->text() : m->SourceName);
    FldTgtTblNameEdit->setText(m->TargetName);
    {
        // Blocking signals keeps each added item from calling FldNameLBoxClick. It is called once,
        // explicitly, after the list is filled.
        const QSignalBlocker block(FldNameLBox);
        FldNameLBox->clear();
        for (const auto& f : m->SourceFields) FldNameLBox->addItem(q(f.name));
        if (FldNameLBox->count()) FldNameLBox->setCurrentRow(0);
    }
    FldNameLBoxClick();
    switch (col) {
    case 1: ShowPage(4); break;
    case 2:
        // A table without target indexes leaves the status page as it is.
        if (!m->TargetIndexes.empty()) ShowPage(5, 0);
        break;
    case 3:
        cl::MessageBox(this, m->RiVerified ? Str(5302) : m->ProblemText, cl::ApplicationTitle(),
                       cl::MB_OK | cl::MB_ICONINFORMATION);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- fields page

void TUpsizingForm::DisableValueEdits() {
    for (QLineEdit* e : {FldSrcReqEdit, FldSrcMinEdit, FldSrcMaxEdit, FldSrcDefEdit, FldTgtMinEdit, FldTgtMaxEdit,
                         FldTgtDefEdit})
        e->setText(Str(5100));
    FldTgtReqCBox->setCurrentIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{FldTgtReqCBox, FldTgtMinEdit, FldTgtMaxEdit, FldTgtDefEdit}) {
        setGrey(w, true);
        w->setEnabled(false);
    }
}

// SourceFields and TargetFields are read at the same position, the list row. That row also gives
// the 1-based field number used to find the validity check.
void TUpsizingForm::FldNameLBoxClick() {
    TableMapping* m = currentMapping();
    const int f = FldNameLBox->currentRow();
    if (!m || f < 0 || f >= static_cast<int>(m->SourceFields.size())) return;
    const auto& src = m->SourceFields[static_cast<std::size_t>(f)];
    const auto& dst = m->TargetFields[static_cast<std::size_t>(f)];
    FldSrcNameEdit->setText(q(src.name));
    if (const QString n = SourceTypeName(*m, src.type); !n.isEmpty()) FldSrcTypeEdit->setText(n);
    const QString tn = TargetTypeName(dst.type);
    // The box follows the last analysis: another target brings other names
    // even where it brings as many of them.
    QStringList shown;
    for (int i = 0; i < FldTgtTypeCBox->count(); ++i) shown << FldTgtTypeCBox->itemText(i);
    if (shown != FldTgtTypeItems) {
        FldTgtTypeCBox->clear();
        FldTgtTypeCBox->addItems(FldTgtTypeItems);
    }
    // When the target type name is empty or not among the box's items, the box keeps its previous
    // selection.
    if (const int i = FldTgtTypeCBox->findText(tn, Qt::MatchExactly); !tn.isEmpty() && i >= 0)
        FldTgtTypeCBox->setCurrentIndex(i);
    FldTgtNameEdit->setText(q(dst.name));
    // Field numbers are 1-based, so row 0 is field 1. A negative answer means the field has no
    // validity check.
    CurrentValueCheck = FindValidityCheck(*m, f + 1);
    if (CurrentValueCheck < 0) {
        DisableValueEdits();
        return;
    }
    auto& sc = m->SourceChecks[static_cast<std::size_t>(CurrentValueCheck)];
    auto& tc = m->TargetChecks[static_cast<std::size_t>(CurrentValueCheck)];
    // Clearing the target flags here means a field whose type takes no value checks carries none
    // into the target.
    if (!FieldTakesValueChecks(*m, sc.fieldNum)) {
        DisableValueEdits();
        tc.required = tc.hasMinimum = tc.hasMaximum = tc.hasDefault = false;
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{FldTgtReqCBox, FldTgtMinEdit, FldTgtMaxEdit, FldTgtDefEdit}) {
        setGrey(w, false);
        w->setEnabled(true);
    }
    FldSrcReqEdit->setText(Str(sc.required ? 5101 : 5102));
    // A source value is shown only when the check has it and it converts to text; otherwise the
    // Str(5100) text is shown.
    auto srcText = [&](bool has, const engine::Value& v) {
        QString t;
        return has && ValueToText(*m, sc.fieldNum, v, t) ? t : Str(5100);
    };
    FldSrcMinEdit->setText(srcText(sc.hasMinimum, sc.minimum));
    FldSrcMaxEdit->setText(srcText(sc.hasMaximum, sc.maximum));
    FldSrcDefEdit->setText(srcText(sc.hasDefault, sc.defaultValue));
    FldTgtReqCBox->setCurrentIndex(tc.required ? 1 : 0);
    // A target value that cannot be shown as text is dropped: its flag is cleared and the edit
    // emptied, so what is shown matches what is stored.
    auto tgt = [&](QLineEdit* e, bool& has, const engine::Value& v) {
        QString t;
        if (has && ValueToText(*m, sc.fieldNum, v, t)) {
            e->setText(t);
        } else {
            has = false;
            e->clear();
        }
    };
    tgt(FldTgtMinEdit, tc.hasMinimum, tc.minimum);
    tgt(FldTgtMaxEdit, tc.hasMaximum, tc.maximum);
    tgt(FldTgtDefEdit, tc.hasDefault, tc.defaultValue);
}

// Runs on every keystroke. Over 255 UTF-8 bytes, it refuses the name and puts the stored one back.
// An empty name is not stored, so the mapping keeps the last non-empty one.
void TUpsizingForm::FldTgtTblNameEditChange() {
    TableMapping* m = currentMapping();
    if (!m) return;
    const QString text = FldTgtTblNameEdit->text();
    if (text.toUtf8().size() > 255) {
        refuse(this, nameProblem(text, 256));
        FldTgtTblNameEdit->setText(m->TargetName);
        return;
    }
    if (text.trimmed().isEmpty()) return;  // an empty name is refused when the edit is left
    m->TargetName = text;
    // The native form is the code-page round trip of the typed text, kept as UTF-8 bytes.
    m->TargetNameNative = ThroughCodePage(Db().TargetLangDriver, text).toStdString();
}

void TUpsizingForm::FldTgtTblNameEditExit() {
    // Only what the user typed is checked; a name as read stays as it is.
    if (!FldTgtTblNameEdit->isModified()) return;
    // Clearing the flag keeps a second editingFinished, such as Return followed by focus loss,
    // from checking the same text twice.
    FldTgtTblNameEdit->setModified(false);
    TableMapping* m = currentMapping();
    if (!m) return;
    const QString text = FldTgtTblNameEdit->text();
    // The mapping still holds the last non-empty name, because the change handler never stores an
    // empty one.
    if (text.trimmed().isEmpty()) {
        FldTgtTblNameEdit->setText(m->TargetName);
        refuse(this, nameProblem(text, 256));
        return;
    }
    QString valid = validForTarget(text, svc::NameKind::Table);
    // For a desktop target the valid name goes through StripPathAndExtension; for any other target
    // it goes through StripOwnerPrefix.
    valid = Db().TargetDriverCategory == 1 ? StripPathAndExtension(valid) : StripOwnerPrefix(valid);
    // setText does not emit textEdited, so the mapping is updated here directly from the edit's
    // final text.
    if (!valid.isEmpty() && valid != text) FldTgtTblNameEdit->setText(valid);
    m->TargetName = FldTgtTblNameEdit->text();
    m->TargetNameNative = ThroughCodePage(Db().TargetLangDriver, m->TargetName).toStdString();
}

void TUpsizingForm::FldTgtNameEditChange() {
    TableMapping* m = currentMapping();
    const int f = FldNameLBox->currentRow();
    if (!m || f < 0 || f >= static_cast<int>(m->TargetFields.size())) return;
    auto& dst = m->TargetFields[static_cast<std::size_t>(f)];
    const QString text = FldTgtNameEdit->text();
    // The limit is the field record's name buffer less its terminating byte.
    if (text.toUtf8().size() > static_cast<int>(sizeof dst.name) - 1) {
        refuse(this, nameProblem(text, sizeof dst.name));
        FldTgtNameEdit->setText(q(dst.name));
        return;
    }
    if (text.trimmed().isEmpty()) return;
    svc::copyText(dst.name, sizeof dst.name, ThroughCodePage(Db().TargetLangDriver, text).toStdString());
}

// Only an empty name is handled on exit. The stored name is put back, since the change handler
// never wrote an empty one. Unlike table names, field names are not passed to validName.
void TUpsizingForm::FldTgtNameEditExit() {
    // Only what the user typed is checked; a name as read stays as it is.
    if (!FldTgtNameEdit->isModified()) return;
    FldTgtNameEdit->setModified(false);
    TableMapping* m = currentMapping();
    const int f = FldNameLBox->currentRow();
    if (!m || f < 0 || f >= static_cast<int>(m->TargetFields.size())) return;
    auto& dst = m->TargetFields[static_cast<std::size_t>(f)];
    if (FldTgtNameEdit->text().trimmed().isEmpty()) {
        FldTgtNameEdit->setText(q(dst.name));
        refuse(this, nameProblem(QString(), sizeof dst.name));
    }
}

void TUpsizingForm::FldTgtReqCBoxChange() {
    TableMapping* m = currentMapping();
    if (!m || CurrentValueCheck < 0) return;
    m->TargetChecks[static_cast<std::size_t>(CurrentValueCheck)].required = FldTgtReqCBox->currentIndex() == 1;
}

// The edit's identity decides which of minimum, maximum or default is affected. An empty text
// clears only the flag and leaves the old value in place. A parsed value becomes the new
// SavedValueText, so a later bad entry falls back to it.
void TUpsizingForm::FldTgtMinMaxDefEditExit(QLineEdit* e) {
    TableMapping* m = currentMapping();
    // Disabled edits hold the Str(5100) text from DisableValueEdits, which must not be parsed as a
    // value.
    if (!m || CurrentValueCheck < 0 || !e->isEnabled()) return;
    auto& tc = m->TargetChecks[static_cast<std::size_t>(CurrentValueCheck)];
    bool& has = e == FldTgtMinEdit ? tc.hasMinimum : e == FldTgtMaxEdit ? tc.hasMaximum : tc.hasDefault;
    engine::Value& value = e == FldTgtMinEdit ? tc.minimum : e == FldTgtMaxEdit ? tc.maximum : tc.defaultValue;
    const QString text = e->text();
    if (text.isEmpty()) {
        has = false;
        return;
    }
    engine::Value v;
    if (TextToValue(*m, tc.fieldNum, v, text)) {
        value = std::move(v);
        has = true;
        SavedValueText = text;
        return;
    }
    e->setText(SavedValueText);
    QApplication::beep();
    // Focus is given back after the current focus change has finished, so the user stays in the
    // edit that held the bad value.
    QTimer::singleShot(0, e, [e] { e->setFocus(); });
}

// The box's names are looked up by text in the chosen list. That list is the target's own when
// present, otherwise the Paradox or dBASE list by table type. codes is read at the same position
// as names.
void TUpsizingForm::FldTgtTypeCBoxChange() {
    TableMapping* m = currentMapping();
    const int f = FldNameLBox->currentRow();
    const int i = FldTgtTypeCBox->currentIndex();
    if (!m || f < 0 || f >= static_cast<int>(m->TargetFields.size()) || i < 0) return;
    const TypeLists& t = FieldTypeLists();
    const FieldTypeList& list = t.Target.present ? t.Target
                                : Db().TargetTableType.compare(QLatin1String("PARADOX"), Qt::CaseInsensitive) == 0
                                    ? t.Paradox
                                    : t.Dbase;
    const int at = static_cast<int>(list.names.indexOf(FldTgtTypeCBox->currentText()));
    if (at < 0) return;
    ApplyTargetType(*m, f, list.codes[static_cast<std::size_t>(at)]);
}

// ---------------------------------------------------------------- index page

void TUpsizingForm::ShowIndexPage(int index) {
    TableMapping* m = currentMapping();
    CurrentIndex = index;
    CurrentIndexCount = m ? static_cast<int>(m->TargetIndexes.size()) : 0;
    IdxLeftLBox->clear();
    IdxRightLBox->clear();
    IdxOriginMemo->clear();
    if (!m || index < 0 || index >= CurrentIndexCount) return;
    setWindowTitle(windowTitle() + m->TargetName);
    for (const auto& f : m->TargetFields) IdxLeftLBox->addItem(q(f.name));
    const auto& ix = m->TargetIndexes[static_cast<std::size_t>(index)];
    {
        // Signals from the name edit are held back while the stored name is put in.
        const QSignalBlocker block(IdxTgtNameEdit);
        IdxTgtNameEdit->setText(q(isDbase(*m) ? ix.tagName : ix.name));
    }
    // An index with a key expression shows it. One without shows the greyed Str(5100) text
    // instead.
    if (ix.keyExpression[0]) {
        setGrey(IdxOriginMemo, false);
        IdxOriginMemo->setPlainText(q(ix.keyExpression));
    } else {
        setGrey(IdxOriginMemo, true);
        IdxOriginMemo->setPlainText(Str(5100));
    }
    for (int p = 0; p < ix.keyFieldCount; ++p) {
        const int fn = ix.keyFields[p];
        if (fn < 1 || fn > IdxLeftLBox->count()) continue;
        IdxLeftLBox->clearSelection();
        IdxLeftLBox->item(fn - 1)->setSelected(true);
        IncludeKeyFields();
    }
    IdxLeftLBox->clearSelection();
    if (IdxLeftLBox->count()) {
        IdxLeftLBox->setCurrentRow(0);
        IdxLeftLBox->item(0)->setSelected(true);
    }
}

// The match ignores case, so a field appears at most once in the key list whatever its case.
bool TUpsizingForm::IsKeyFieldSelected(const QString& name) const {
    for (int i = 0; i < IdxRightLBox->count(); ++i)
        if (IdxRightLBox->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Selected fields are copied to the right, not moved; the left list always keeps every field.
// Fields already present are skipped. The left selection then moves one row past the last included
// row, clamped at the end: with 5 rows and row 4 included, row 4 stays selected.
void TUpsizingForm::IncludeKeyFields() {
    int last = -1;
    for (int i = 0; i < IdxLeftLBox->count(); ++i) {
        QListWidgetItem* it = IdxLeftLBox->item(i);
        if (!it->isSelected()) continue;
        it->setSelected(false);
        if (!IsKeyFieldSelected(it->text())) IdxRightLBox->addItem(it->text());
        last = i;
    }
    if (last >= 0 && IdxLeftLBox->count()) {
        const int next = std::min(last + 1, IdxLeftLBox->count() - 1);
        IdxLeftLBox->setCurrentRow(next);
        IdxLeftLBox->item(next)->setSelected(true);
    }
}

// Walking backwards keeps takeItem from shifting rows not yet visited, and last is the highest
// removed row. With 4 rows and rows 1 and 3 removed, last is 3 and 2 rows remain, so row 1 is
// selected.
void TUpsizingForm::ExcludeKeyFields() {
    int last = -1;
    for (int i = IdxRightLBox->count() - 1; i >= 0; --i) {
        if (!IdxRightLBox->item(i)->isSelected()) continue;
        delete IdxRightLBox->takeItem(i);
        if (last < 0) last = i;
    }
    if (last >= 0 && IdxRightLBox->count()) {
        const int at = std::min(last, IdxRightLBox->count() - 1);
        IdxRightLBox->setCurrentRow(at);
        IdxRightLBox->item(at)->setSelected(true);
    }
}

// Fields not yet in the key are appended in left-list order, after the keys already chosen.
void TUpsizingForm::IncludeAllKeyFields() {
    for (int i = 0; i < IdxLeftLBox->count(); ++i)
        if (!IsKeyFieldSelected(IdxLeftLBox->item(i)->text())) IdxRightLBox->addItem(IdxLeftLBox->item(i)->text());
}

void TUpsizingForm::ExcludeAllKeyFields() { IdxRightLBox->clear(); }

// Each list's buttons are enabled only when the list has items, and a list with none selected gets
// its first row selected. With store set, the right list's order is written as the index's key
// fields. The count warning comes only after the keys have been stored.
void TUpsizingForm::UpdateIndexButtons(bool store) {
    auto show = [](QListWidget* l, QPushButton* one, QPushButton* all) {
        const bool any = l->count() > 0;
        one->setEnabled(any);
        all->setEnabled(any);
        if (!any) return;
        if (l->selectedItems().isEmpty()) {
            l->setCurrentRow(0);
            l->item(0)->setSelected(true);
        }
    };
    show(IdxLeftLBox, IdxIncBtn, IdxIncAllBtn);
    show(IdxRightLBox, IdxExcBtn, IdxExcAllBtn);
    if (!store) return;
    TableMapping* m = currentMapping();
    if (!m || CurrentIndex < 0 || CurrentIndex >= static_cast<int>(m->TargetIndexes.size())) return;
    QStringList keys;
    for (int i = 0; i < IdxRightLBox->count(); ++i) keys << IdxRightLBox->item(i)->text();
    SetIndexKeyFields(*m, CurrentIndex, keys);
    if (keys.size() > static_cast<int>(svc::kMaxKeyFields)) cl::ShowMessage(Str(5303));
}

void TUpsizingForm::IdxIncBtnClick() {
    IncludeKeyFields();
    UpdateIndexButtons(true);
}
void TUpsizingForm::IdxIncAllBtnClick() {
    IncludeAllKeyFields();
    UpdateIndexButtons(true);
}
void TUpsizingForm::IdxExcBtnClick() {
    ExcludeKeyFields();
    UpdateIndexButtons(true);
}
void TUpsizingForm::IdxExcAllBtnClick() {
    ExcludeAllKeyFields();
    UpdateIndexButtons(true);
}

// Only a single selected key moves, and a step past either end does nothing. The new order is
// stored at once.
void TUpsizingForm::moveKeyField(int step) {
    const auto sel = IdxRightLBox->selectedItems();
    if (sel.size() != 1) return;
    const int at = IdxRightLBox->row(sel.first());
    const int to = at + step;
    if (to < 0 || to >= IdxRightLBox->count()) return;
    QListWidgetItem* it = IdxRightLBox->takeItem(at);
    IdxRightLBox->insertItem(to, it);
    IdxRightLBox->clearSelection();
    IdxRightLBox->setCurrentRow(to);
    it->setSelected(true);
    UpdateIndexButtons(true);
}
void TUpsizingForm::IdxUpBtnClick() { moveKeyField(-1); }
void TUpsizingForm::IdxDownBtnClick() { moveKeyField(1); }
void TUpsizingForm::IdxLeftLBoxClick() { UpdateIndexButtons(false); }
void TUpsizingForm::IdxRightLBoxClick() { UpdateIndexButtons(false); }

void TUpsizingForm::IdxTgtNameEditChange() {
    TableMapping* m = currentMapping();
    if (!m || CurrentIndex < 0 || CurrentIndex >= static_cast<int>(m->TargetIndexes.size())) return;
    auto& ix = m->TargetIndexes[static_cast<std::size_t>(CurrentIndex)];
    const bool tag = isDbase(*m);
    // dBASE tags and other index names have buffers of different sizes, and the byte limit follows
    // the one in use.
    const std::size_t size = tag ? sizeof ix.tagName : sizeof ix.name;
    const QString text = IdxTgtNameEdit->text();
    if (text.toUtf8().size() > static_cast<int>(size) - 1) {
        refuse(this, nameProblem(text, size));
        IdxTgtNameEdit->setText(q(tag ? ix.tagName : ix.name));
        return;
    }
    if (text.trimmed().isEmpty()) return;
    const std::string native = ThroughCodePage(Db().TargetLangDriver, text).toStdString();
    svc::copyText(tag ? ix.tagName : ix.name, size, native);
}

void TUpsizingForm::IdxTgtNameEditExit() {
    // Only what the user typed is checked; a name as read stays as it is.
    if (!IdxTgtNameEdit->isModified()) return;
    IdxTgtNameEdit->setModified(false);
    TableMapping* m = currentMapping();
    if (!m || CurrentIndex < 0 || CurrentIndex >= static_cast<int>(m->TargetIndexes.size())) return;
    auto& ix = m->TargetIndexes[static_cast<std::size_t>(CurrentIndex)];
    const bool tag = isDbase(*m);
    const QString text = IdxTgtNameEdit->text();
    if (text.trimmed().isEmpty()) {
        IdxTgtNameEdit->setText(q(tag ? ix.tagName : ix.name));
        refuse(this, nameProblem(text, tag ? sizeof ix.tagName : sizeof ix.name));
        return;
    }
    // setText does not emit textEdited, so the change handler is called to store the valid name
    // and to apply its length check.
    const QString valid = validForTarget(text, svc::NameKind::Index);
    if (!valid.isEmpty() && valid != text) {
        IdxTgtNameEdit->setText(valid);
        IdxTgtNameEditChange();
    }
}

}  // namespace wizard
