/*
 * Builds a window of widgets at fixed places and fills it from the build's version and a web
 * address kept in the settings. The constructor has the form class create and name the widgets,
 * then applies the window-wide style sheet and calls updateTexts, which has the last word on the
 * title, the version label and the address labels. A language change repeats the text steps in the
 * same order, retranslateUi before updateTexts. The address is not cached: webPageUrl reads and
 * checks it at each refresh and again on a click.
 */
#include "panels/about_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>

#ifndef ZOZ_VERSION_STRING
#error "ZOZ_VERSION_STRING must be set by the build"
#endif

namespace {

// Changes with every build of one version; the update check compares it.
constexpr char revision[] = "002";
constexpr char productName[] = "Holvane ORBA";

const QString whiteText = QStringLiteral("color: rgb(255, 255, 255);");
// In Qt a widget's own sheet wins over an ancestor's, so the labels given this one stay orange
// although windowSheet colours every QWidget white.
const QString orangeText = QStringLiteral("color: rgb(255, 141, 0);");

const char* const windowSheet =
    "QWidget { background-color: rgb(40, 40, 40); color: rgb(255, 255, 255);  font-family: 'Segoe UI'; "
    "font-size: 9pt; font-weight: normal; }"
    "QGroupBox { border: 1px solid rgb(100, 100, 100); border-radius: 3px;  margin-top: 8px; }"
    "QGroupBox::title { color: rgb(255, 255, 255); subcontrol-origin: margin;  left: 8px; padding: 0 3px; }"
    "QPushButton { background-color: rgba(240, 130, 32, 40); color: rgb(255, 255, 255);  "
    "border: 1px solid rgb(240, 130, 32); border-radius: 3px; padding: 2px 8px; }"
    "QPushButton:hover { background-color: rgba(240, 130, 32, 100); }";

// The parent owns the new widget, so callers keep a bare pointer. Geometry counts from the
// parent's corner: label_4 at (10, 20) inside groupBox at (10, 140) appears at (20, 160) in the
// central widget.
template <typename W, typename Parent>
W* place(Parent* parent, const char* name, const QRect& geometry)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// Looks `source` up at run time. Callers wrap their literal in QT_TRANSLATE_NOOP, which returns it
// unchanged but lets the translation tools find it; a variable alone gives them nothing to
// extract.
QString aboutText(const char* source)
{
    return QCoreApplication::translate("AboutWindow", source);
}

} // namespace

void Ui_AboutWindow::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("AboutWindow"));
    window->resize(561, 325);
    window->setStyleSheet(QStringLiteral("background-color: rgb(40, 40, 40);"));

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    label_3 = place<QLabel>(centralwidget, "label_3", QRect(10, 300, 111, 16));
    label_5 = place<QLabel>(centralwidget, "label_5", QRect(10, 280, 111, 16));
    logo = place<QLabel>(centralwidget, "logo", QRect(10, 10, 101, 101));
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/logo.png")));
    logo->setScaledContents(true);
    pushButton = place<QPushButton>(centralwidget, "pushButton", QRect(430, 280, 121, 24));
    pushButton->setStyleSheet(whiteText);
    groupBox = place<QGroupBox>(centralwidget, "groupBox", QRect(10, 140, 261, 131));
    groupBox->setStyleSheet(whiteText);
    label_4 = place<QLabel>(groupBox, "label_4", QRect(10, 20, 151, 21));
    label_6 = place<QLabel>(groupBox, "label_6", QRect(10, 40, 181, 16));
    label_6->setStyleSheet(whiteText);
    label_7 = place<QLabel>(groupBox, "label_7", QRect(10, 60, 181, 16));
    label_7->setStyleSheet(whiteText);
    label_8 = place<QLabel>(groupBox, "label_8", QRect(10, 80, 131, 16));
    label_8->setStyleSheet(whiteText);
    label_14 = place<QLabel>(groupBox, "label_14", QRect(10, 100, 231, 16));
    groupBox_2 = place<QGroupBox>(centralwidget, "groupBox_2", QRect(290, 140, 261, 131));
    groupBox_2->setStyleSheet(whiteText);
    label_9 = place<QLabel>(groupBox_2, "label_9", QRect(10, 60, 181, 16));
    label_9->setStyleSheet(whiteText);
    label_10 = place<QLabel>(groupBox_2, "label_10", QRect(10, 80, 141, 16));
    label_10->setStyleSheet(whiteText);
    label_11 = place<QLabel>(groupBox_2, "label_11", QRect(10, 20, 211, 21));
    label_12 = place<QLabel>(groupBox_2, "label_12", QRect(10, 40, 241, 20));
    label_12->setStyleSheet(whiteText);
    label_13 = place<QLabel>(groupBox_2, "label_13", QRect(10, 100, 231, 16));
    label = place<QLabel>(centralwidget, "label", QRect(10, 120, 161, 21));
    label->setStyleSheet(orangeText);
    label_2 = place<QLabel>(centralwidget, "label_2", AboutWindow::formVersionRect);
    label_2->setStyleSheet(orangeText);

    window->setCentralWidget(centralwidget);
    retranslateUi(window);
    // Connects on_pushButton_clicked to the button's clicked signal by object name; no other
    // connect does it. The name must be set before this call, and renaming only the button or only
    // the slot leaves the button dead.
    QMetaObject::connectSlotsByName(window);
}

void Ui_AboutWindow::retranslateUi(QMainWindow* window)
{
    // The title still holds a literal %1 after this; updateTexts fills it in, so it has to run
    // after each call of this method.
    window->setWindowTitle(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "About %1")));
    label_3->setStyleSheet(whiteText);
    label_5->setStyleSheet(whiteText);
    pushButton->setText(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "Open Web Page")));
    // No invented maker's offices: the boxes describe the program itself.
    groupBox->setTitle(QStringLiteral("Zoz-Ozi Divodu"));
    label_4->setStyleSheet(whiteText);
    label_4->setText(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "LED installation tester")));
    label_6->setText(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "Patches: .hpatch, .mpz, .elm")));
    label_7->setText(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "Recordings: .hvx")));
    label_8->setText(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "Live: Art-Net node")));
    label_14->setStyleSheet(whiteText);
    groupBox_2->setTitle(aboutText(QT_TRANSLATE_NOOP("AboutWindow", "Web page")));
    label_11->setStyleSheet(whiteText);
    label_13->setStyleSheet(whiteText);
    label->setText(QStringLiteral("Holvane"));
    label_2->setText(AboutWindow::versionLabelText());
}

AboutWindow::AboutWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_AboutWindow)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/logo.png")));
    const QPixmap picture =
        QIcon(QStringLiteral(":/icons/holvanelogo.ico")).pixmap(QSize(128, 128), QIcon::Normal, QIcon::Off);
    // A missing or unreadable icon gives a null pixmap, and the logo set by setupUi then stays.
    if (!picture.isNull())
        ui->logo->setPixmap(picture);
    setStyleSheet(QString::fromLatin1(windowSheet));
    updateTexts();
}

AboutWindow::~AboutWindow()
{
    // Frees only the set of pointers; the widgets themselves are children of the window and go
    // with it.
    delete ui;
}

QString AboutWindow::versionText() const
{
    return ui->label_2->text();
}

QString AboutWindow::versionLabelText()
{
    // Both values go in with one arg call, so a percent sign in the version cannot be taken for
    // the second placeholder.
    return QStringLiteral("version: v%1-rv%2")
        .arg(QStringLiteral(ZOZ_VERSION_STRING), QString::fromLatin1(revision));
}

QUrl AboutWindow::webPageUrl()
{
    const QSettings settings(QString::fromLatin1(settingsOrganisation), QString::fromLatin1(settingsApplication));
    const QString text = settings.value(QString::fromLatin1(websiteUrlKey)).toString().trimmed();
    if (text.isEmpty())
        return {};
    // Tolerant, as a browser's address bar: a blank in the path becomes %20.
    // What may be opened is still limited below.
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A bare host name without a scheme parses as a path, leaves the host empty and is refused
    // too. Refusals return an empty URL, so callers need only test isEmpty.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

void AboutWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        updateTexts();
    }
    QMainWindow::changeEvent(event);
}

void AboutWindow::on_pushButton_clicked()
{
    // Read again: the address may have been set since the window was built.
    const QUrl url = webPageUrl();
    // The button's enabled state dates from the last updateTexts, so the setting may have been
    // emptied since; the click then does nothing.
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

void AboutWindow::updateTexts()
{
    setWindowTitle(tr("About %1").arg(QString::fromLatin1(productName)));
    ui->label_2->setText(versionLabelText());
    const QRect form = formVersionRect;
    // right() is the last pixel inside the rectangle, here 450 + 111 - 1 = 560. The label
    // therefore starts at 560 - 8 - 150 + 1 = 403 and ends at 552, 8 pixels short of the form's
    // right edge.
    ui->label_2->setGeometry(form.right() - 8 - 150 + 1, form.y(), 150, form.height());
    ui->label_2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    const QUrl url = webPageUrl();
    ui->pushButton->setEnabled(!url.isEmpty());
    ui->label_5->setText(url.host());
    ui->label_11->setText(url.isEmpty() ? tr("No web address is set.") : url.toDisplayString());
}
