// Tarvesk: the table transfer wizard.
#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "classlib/ui/help.h"
#include "wizard/automation_dbus.h"
#include "wizard/smalldialogs.h"
#include "wizard/upsizingform.h"

int main(int argc, char** argv) {
    cl::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvesk"));
    cl::SetApplicationTitle(QStringLiteral("Tarvesk"));
    // Started by an automation client: end when it lets go of its last object.
    const bool byAutomation = wizard::automation::StartedByAutomation(QCoreApplication::arguments());
    auto* automation = wizard::automation::RegisterAutomationServer(byAutomation, &app);
    // No client could ever reach a copy started for one that did not get
    // its name (another copy holds it): it ends at once instead of waiting
    // unseen.
    if (byAutomation && !automation) return 1;
    wizard::TUpsizingForm form;
    wizard::UpsizingForm = &form;
    form.setProperty("automationMainForm", true);
    wizard::TOverWriteDlg overwrite(&form);
    wizard::OverWriteDlg = &overwrite;
    cl::SetHelpFile(QStringLiteral("TARVESK.HLP"));
    form.show();
    const int rc = QApplication::exec();
    delete automation;
    wizard::OverWriteDlg = nullptr;
    return rc;
}
