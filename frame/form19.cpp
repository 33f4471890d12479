/*
 * Asks whether to preview a document's whole drawing or only its selection, then opens a TForm3
 * preview and closes. The choice is FlatRadioButton1's state, checked by default for the whole
 * drawing. The document is held by a QPointer, so a document closed while the dialog is up is
 * noticed on confirm.
 */
#include "frame/form19.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "frame/form3.h"

TForm19::TForm19(TForm2* document, QWidget* parent) : QDialog(parent), Document(document) {
    setObjectName(QStringLiteral("Form19"));
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(234, 87);
    auto* group = new QGroupBox(QStringLiteral("提示"), this);
    group->setGeometry(6, 2, 132, 80);
    FlatRadioButton1 = new QRadioButton(QStringLiteral("整体预览"), group);
    FlatRadioButton1->setObjectName(QStringLiteral("FlatRadioButton1"));
    FlatRadioButton1->setGeometry(12, 22, 110, 22);
    FlatRadioButton1->setChecked(true);
    FlatRadioButton2 = new QRadioButton(QStringLiteral("局部预览"), group);
    FlatRadioButton2->setObjectName(QStringLiteral("FlatRadioButton2"));
    FlatRadioButton2->setGeometry(12, 48, 110, 22);
    Office97Button1 = new QPushButton(QStringLiteral("确定"), this);
    Office97Button1->setObjectName(QStringLiteral("Office97Button1"));
    Office97Button1->setGeometry(150, 14, 76, 26);
    Office97Button1->setDefault(true);
    Office97Button2 = new QPushButton(QStringLiteral("取消"), this);
    Office97Button2->setObjectName(QStringLiteral("Office97Button2"));
    Office97Button2->setGeometry(150, 50, 76, 26);
    // The handlers run inside cl::Guard, so an exception from them is handled there rather than
    // leaving through the signal.
    connect(Office97Button1, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });
    connect(Office97Button2, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button2Click(); }); });
}

void TForm19::Office97Button1Click() {
    // The document was closed meanwhile: there is nothing left to preview.
    if (Document) {
        // Parented to the dialog's parent, not to the dialog, so the preview outlives this dialog.
        // WA_DeleteOnClose frees it when closed.
        auto* preview = new TForm3(Document, FlatRadioButton1->isChecked(), parentWidget());
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->showMaximized();
    }
    close();
}

void TForm19::Office97Button2Click() { close(); }
