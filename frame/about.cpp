#include "frame/about.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <memory>

#include "classlib/graphics/canvas.h"
#include "classlib/ui/dialogs.h"
#include "frame/programfolder.h"

QImage AboutPicture() {
    EnsureFrameResources();
    const QString resource = QStringLiteral(":/ABOUT");
    cl::TBitmap bitmap;
    if (bitmap.LoadFromFile(resource)) return bitmap.Image();
    // A bitmap loader that reads real files only: hand it a copy.
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/corvane-about-XXXXXX.jpg"));
    if (!copy.open() || copy.write(in.readAll()) < 0 || !copy.flush()) return {};
    if (bitmap.LoadFromFile(copy.fileName())) return bitmap.Image();
    return {};
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    const QImage picture = AboutPicture();
    if (!picture.isNull()) {
        ProgramIcon->setPixmap(QPixmap::fromImage(picture));
        ProgramIcon->setFixedSize(picture.size());
    }
    ProductName = new QLabel(QStringLiteral("Kelvarin 配电线路图管理"), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    ProductName->setFont(big);
    Version = new QLabel(QStringLiteral("版本 1.0"), this);
    Version->setObjectName(QStringLiteral("Version"));
    auto* comments = new QLabel(QStringLiteral("绘制和管理配电线路的电路图。"), this);

    Office97Button1 = new QPushButton(QStringLiteral("确定"), this);
    Office97Button1->setObjectName(QStringLiteral("Office97Button1"));
    connect(Office97Button1, &QPushButton::clicked, this, [this] { cl::Guard([this] { Office97Button1Click(); }); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addWidget(comments);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Office97Button1);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

void TAboutBox::Office97Button1Click() { accept(); }

void ShowAboutBox(QWidget* parent) {
    auto box = std::make_unique<TAboutBox>(parent);
    box->exec();
}
