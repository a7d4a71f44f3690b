#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Holvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Zoz-Ozi Divodu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZOZ_VERSION_STRING));
    QTextStream(stdout) << "Zoz-Ozi Divodu " << QCoreApplication::applicationVersion()
                        << ": the main window is not built yet.\n";
    return 0;
}
