// Commands of the surface's popup menu: the line colour of the selection and
// the link to a sub-diagram file work on the document itself; the clipboard
// items run the main window's commands.
#include <QAction>
#include <utility>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"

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
    // The link field holds 30 characters: a longer path would be cut into a
    // link to some other file, so it is refused.
    if (file->size() > 30) {
        cl::ShowMessage(QStringLiteral("文件路径太长，无法连接：%1").arg(*file));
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
    SetOnSelection(t, QStringLiteral("lj"), *file);
    if (any) Modified = true;
}
