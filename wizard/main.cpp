// The table transfer wizard; its pages come with the wizard's own work.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvesk"));
    QLabel window(QStringLiteral("Tarvesk"));
    window.setWindowTitle(QStringLiteral("Tarvesk"));
    window.resize(480, 360);
    window.show();
    return QApplication::exec();
}
