// Tarvesk: the table transfer wizard.
#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "classlib/ui/help.h"
#include "wizard/smalldialogs.h"
#include "wizard/upsizingform.h"

int main(int argc, char** argv) {
    cl::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvesk"));
    cl::SetApplicationTitle(QStringLiteral("Tarvesk"));
    wizard::TUpsizingForm form;
    wizard::UpsizingForm = &form;
    wizard::TOverWriteDlg overwrite(&form);
    wizard::OverWriteDlg = &overwrite;
    cl::SetHelpFile(QStringLiteral("TARVESK.HLP"));
    form.show();
    const int rc = QApplication::exec();
    wizard::OverWriteDlg = nullptr;
    return rc;
}
