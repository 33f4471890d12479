/*
 * Builds the wizard's two small modal dialogs with fixed pixel layouts, and the helper that asks
 * for a table password. The overwrite dialog reloads its texts from the string table each time it
 * is shown, centres itself on the primary screen and can be left only through its three buttons,
 * each ending exec() with its own modal result. The password form shows typed characters as stars
 * and hands its text out through TakePassword, which also empties the edit.
 */
#include "wizard/smalldialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

#include "wizard/strings.h"

namespace wizard {

TOverWriteDlg* OverWriteDlg = nullptr;

namespace {

// Centres on the primary screen's available area at the widget's current size; with no primary
// screen the widget stays put. Example: a 275x73 dialog on an area centred at (960,520) moves to
// (960-137, 520-36) = (823,484).
void centreOnScreen(QWidget* w) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

// Password edits show every typed character as "*", as the old edit did.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        // Returning a character code for this hint replaces the platform's mask glyph; every other
        // hint goes to the base style.
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

}  // namespace

TOverWriteDlg::TOverWriteDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tarvesk"));
    // A dialog frame with no close box: the user must pick one of the three.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(275, 73);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 259, 17);
    Button1 = new QPushButton(QStringLiteral("&Overwrite"), this);
    Button2 = new QPushButton(QStringLiteral("&Append"), this);
    Button3 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3->setObjectName(QStringLiteral("Button3"));
    Button1->setGeometry(16, 40, 75, 25);
    Button2->setGeometry(100, 40, 75, 25);
    Button3->setGeometry(184, 40, 75, 25);
    // Button2 and Button3 lose auto-default, so Enter keeps answering Overwrite even while one of
    // them has focus.
    Button1->setDefault(true);
    Button2->setAutoDefault(false);
    Button3->setAutoDefault(false);
    // The value passed to done() is what exec(), and so ShowModal, returns to the caller.
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrIgnore); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TOverWriteDlg::FormActivate() {
    // The strings replace the constructor's English captions on every show, so the dialog always
    // shows the string table's current texts.
    Label1->setText(Str(5201));
    Button1->setText(Str(5202));
    Button2->setText(Str(5203));
    Button3->setText(Str(5204));
}

void TOverWriteDlg::showEvent(QShowEvent* event) {
    FormActivate();
    centreOnScreen(this);
    Button1->setFocus();
    QDialog::showEvent(event);
}

void TOverWriteDlg::keyPressEvent(QKeyEvent* event) {
    // Accepting Escape here keeps QDialog from turning it into a rejection; every other key, Enter
    // for the default button included, goes on to the base handler.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TOverWriteDlg::reject() {}

int TOverWriteDlg::ShowModal() { return exec(); }

TPasswordForm::TPasswordForm(const QString& tableName, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Table Password"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(272, 134);
    auto* outer = new QGroupBox(this);
    outer->setGeometry(8, 4, 256, 92);
    auto* tableLbl = new QLabel(QStringLiteral("Table:"), outer);
    tableLbl->setGeometry(8, 12, 40, 17);
    TableLabel = new QLabel(tableName, outer);
    TableLabel->setObjectName(QStringLiteral("TableLabel"));
    TableLabel->setGeometry(52, 12, 196, 17);
    auto* inner = new QGroupBox(outer);
    inner->setGeometry(8, 34, 240, 50);
    auto* pwLbl = new QLabel(QStringLiteral("Password:"), inner);
    pwLbl->setGeometry(8, 16, 64, 17);
    PasswordEdit = new QLineEdit(inner);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setGeometry(76, 14, 156, 21);
    // setStyle does not take ownership of the style, so parenting it to the edit makes it die with
    // the edit.
    auto* style = new StarPasswordStyle();
    style->setParent(PasswordEdit);
    PasswordEdit->setStyle(style);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    Button2 = new QPushButton(QStringLiteral("&OK"), this);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setGeometry(104, 102, 75, 25);
    Button1->setGeometry(188, 102, 75, 25);
    Button2->setDefault(true);
    Button1->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // Centred once at construction, since the size is already fixed; the overwrite dialog instead
    // re-centres on each show.
    centreOnScreen(this);
}

std::string TPasswordForm::TakePassword() {
    std::string s = PasswordEdit->text().toStdString();
    PasswordEdit->clear();
    return s;
}

// The password is taken before the result is looked at, so the edit is emptied on cancel too. Any
// result other than mrOk gives nothing, including 0 from the close box.
std::optional<std::string> AskTablePassword(const QString& tableName, QWidget* parent) {
    TPasswordForm form(tableName, parent);
    const int result = form.exec();
    std::string password = form.TakePassword();
    if (result != mrOk) return std::nullopt;
    return password;
}

}  // namespace wizard
