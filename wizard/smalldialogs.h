#pragma once
// The wizard's two small modal dialogs: the question asked when a target
// table of the same name exists, and the prompt for a source table's
// password.
#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wizard {

// Modal results as the callers read them.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrIgnore = 5 };

class TOverWriteDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOverWriteDlg(QWidget* parent = nullptr);

    // Shows the dialog modally: mrOk (overwrite), mrIgnore (append) or
    // mrCancel (skip the table).
    int ShowModal();

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;  // Escape and the window manager's close do nothing

private:
    void FormActivate();
};

class TPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordForm(const QString& tableName, QWidget* parent = nullptr);

    QLabel* TableLabel;
    QLineEdit* PasswordEdit;
    QPushButton* Button2;  // OK
    QPushButton* Button1;  // Cancel

    // The typed password; the edit is cleared so the text does not stay in
    // the dialog after use.
    std::string TakePassword();
};

// Asks for the password of `tableName` in a TPasswordForm; nothing when
// the user cancels.
std::optional<std::string> AskTablePassword(const QString& tableName, QWidget* parent);

// The program-wide overwrite dialog, created at start right after the
// wizard window.
extern TOverWriteDlg* OverWriteDlg;

}  // namespace wizard
