#include "app/app_settings.h"
#include "app/mainwindow.h"
#include "i18n/i18n.h"
#include "panels/about_window.h"
#include "style/qor_style.h"
#include "updater/updater.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <memory>

namespace {

QStringList rawArguments(int argc, char* argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The install step runs under an elevation helper, often without a desktop
// session: it builds no widget, so a core application is all it needs.
int runInstallMode(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString source;
    QString target;
    if (!Updater::installStepArguments(app.arguments(), &source, &target))
        return 1;
    return Updater::runInstallStep(source, target) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (Updater::installStepArguments(rawArguments(argc, argv), nullptr, nullptr))
        return runInstallMode(argc, argv);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Holvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Zoz-Ozi Divodu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZOZ_VERSION_STRING));

    QIcon icon(QStringLiteral(":/icons/exelogo.ico"));
    if (icon.availableSizes().isEmpty())
        icon = QIcon(QStringLiteral(":/icons/logo.png"));
    QApplication::setWindowIcon(icon);

    const std::unique_ptr<QSettings> settings = AppSettings::open();

    // Theme and language are in force before the first widget exists, so the
    // window is built in them; an unknown stored value falls back silently.
    QorStyle::setCurrentTheme(settings->value(QStringLiteral("ui/theme"), QorStyle::defaultThemeId()).toString());
    QorStyle::apply(&app);
    I18n::applyLanguage(settings->value(QStringLiteral("ui/language"), I18n::defaultLanguage()).toString());

    MainWindow window;
    const QPointer<AboutWindow> about = window.aboutWindow();
    // Owned here although the window is its Qt parent: it goes first, so the
    // window's destruction does not meet it a second time.
    std::unique_ptr<UpdateController> updater =
        Updater::runStartupCheck([about] { return about ? about->versionText() : QString(); }, &window);

    window.show();
    const int code = app.exec();
    updater.reset();
    return code;
}
