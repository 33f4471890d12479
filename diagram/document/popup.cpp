// Commands of the surface's popup menu: the line colour of the selection and
// the link to a sub-diagram file work on the document itself; the clipboard
// items run the main window's commands; the property and equipment-data
// items open the main window's element windows for this document; the view
// of a sub-diagram brings its window forward or opens its file.
#include <QAction>
#include <QMdiArea>
#include <utility>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/links.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"

namespace {

// Every selected element gets `value` in `field`, posted row by row; the
// table is left unfiltered.
void SetOnSelection(cl::TTable& t, const QString& field, const QString& value) {
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    struct Unfilter {
        cl::TTable& t;
        ~Unfilter() { t.SetFiltered(false); }
    } unfilter{t};
    if (t.RecordCount() == 0) return;
    cl::TField& f = t.FieldByName(field);
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        f.SetAsString(value);
        t.Post();
    }
}

}  // namespace

void TForm2::ConnectPopup() {
    QObject::connect(xd, &QAction::triggered, this, [this] { cl::Guard([this] { xdClick(); }); });
    QObject::connect(ljlj, &QAction::triggered, this, [this] { cl::Guard([this] { ljljClick(); }); });
    const std::pair<QAction*, void (TForm2::*)()> own[] = {
        {xxzl, &TForm2::xxzlClick}, {sjxg, &TForm2::sjxgClick}, {sjsr, &TForm2::sjsrClick},
        {sx, &TForm2::sxClick},     {N4, &TForm2::N4Click}};
    for (const auto& [item, handler] : own)
        QObject::connect(item, &QAction::triggered, this,
                         [this, handler = handler] { cl::Guard([this, handler] { (this->*handler)(); }); });
    // The clipboard items run the main window's commands of the same name.
    using Command = diagram::DocumentHost::SelectionCommand;
    const std::pair<QAction*, Command> forwarded[] = {
        {sc, Command::Delete}, {jq, Command::Cut}, {N2, Command::Paste}, {fz, Command::Copy}};
    for (const auto& [item, command] : forwarded)
        QObject::connect(item, &QAction::triggered, this,
                         [this, command = command] { cl::Guard([this, command] { host_->RunSelectionCommand(command); }); });
}

void TForm2::xdClick() {
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    if (t.RecordCount() == 0) return;
    TForm2* w = this;   // the document the colour is chosen for
    if (const auto chosen = cl::ColorDialog(this, Qt::black)) {
        SetOnSelection(t, QStringLiteral("hbys"), cl::ColorToString(cl::FromQColor(*chosen)));
        // Not journalled, but the document differs from its file: closing must ask.
        w->Modified = true;
    }
    ComputeSelectionBounds(0);
    RedrawAll();
}

void TForm2::ljljClick() {
    cl::FileDialogOptions opts;
    opts.filter = QStringLiteral("图画库|*.pic");
    const auto file = cl::OpenFileDialog(this, opts);
    if (!file) return;
    // The link field holds 30 bytes in the tables' code page: a longer path
    // would be cut into a link to some other file, so it is refused.
    QString error;
    const auto stored = diagram::MakeStoredLink(QString(), *file, &error);
    if (!stored) {
        cl::ShowMessage(error);
        return;
    }
    cl::TTable& t = host_->ElementTable();
    bool any = false;
    {
        t.SetFilter(QStringLiteral("xz=1"));
        t.SetFiltered(true);
        any = t.RecordCount() > 0;
        t.SetFiltered(false);
    }
    SetOnSelection(t, QStringLiteral("lj"), *stored);
    if (any) Modified = true;
}

void TForm2::xxzlClick() {
    CountSelection();
    if (SelectedCount != 1) return;
    host_->ShowElementWindow(diagram::DocumentHost::ElementWindow::EquipmentView, ActiveWindow());
}

void TForm2::sjxgClick() {
    host_->ShowElementWindow(diagram::DocumentHost::ElementWindow::EquipmentModify, ActiveWindow());
}

void TForm2::sjsrClick() {
    host_->ShowElementWindow(diagram::DocumentHost::ElementWindow::EquipmentEnter, ActiveWindow());
}

void TForm2::sxClick() {
    using Window = diagram::DocumentHost::ElementWindow;
    CountSelection();
    Window which = Window::LineFill;
    if (SelectedCount == 1) {
        cl::TTable& t = host_->ElementTable();
        t.SetFiltered(false);
        if (t.Locate(QStringLiteral("xz"), diagram::ssSelected) &&
            t.FieldByName(QStringLiteral("lx")).AsInteger() == diagram::ekText)
            which = Window::Text;
    }
    host_->ShowElementWindow(which, ActiveWindow());
}

void TForm2::N4Click() {
    CountSelection();
    if (SelectedCount != 1) {
        cl::ShowMessage(QStringLiteral("对不起，选中的图形太多"));
        return;
    }
    ButtonDown = false;
    cl::TTable& t = host_->ElementTable();
    t.SetFiltered(false);
    if (!t.Locate(QStringLiteral("xz"), diagram::ssSelected)) return;
    const QString lj = t.FieldByName(QStringLiteral("lj")).AsString();
    if (const auto caption = host_->FindLinkedDocument(ActiveWindow(), lj)) {
        // Open already: step through the document windows to it.
        QMdiArea* area = ActiveWindow()->mdiArea();
        if (!area) return;
        int windows = 0;
        for (QMdiSubWindow* w : area->subWindowList())
            if (qobject_cast<TForm2*>(w) && !w->isHidden()) ++windows;
        for (int i = 0; i < windows - 1; ++i) {
            area->activateNextSubWindow();
            const QMdiSubWindow* now = area->currentSubWindow();
            if (now && now->windowTitle() == *caption) break;
        }
        return;
    }
    if (lj == diagram::kNoLink) {
        cl::ShowMessage(QStringLiteral("对不起，你还未连接子图"));
        return;
    }
    host_->OpenSubDiagram();
}
