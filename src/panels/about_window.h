#pragma once

#include <QMainWindow>
#include <QRect>
#include <QUrl>

class QEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The fixed form of the About window: every widget at a fixed place, named
// after its member.
class Ui_AboutWindow
{
public:
    QWidget* centralwidget = nullptr;
    QLabel* label_3 = nullptr;  // support address (none is given)
    QLabel* label_5 = nullptr;  // host of the web page
    QLabel* logo = nullptr;
    QPushButton* pushButton = nullptr;
    QGroupBox* groupBox = nullptr;
    QLabel* label_4 = nullptr;
    QLabel* label_6 = nullptr;
    QLabel* label_7 = nullptr;
    QLabel* label_8 = nullptr;
    QLabel* label_14 = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QLabel* label_9 = nullptr;
    QLabel* label_10 = nullptr;
    QLabel* label_11 = nullptr; // the web page's whole address
    QLabel* label_12 = nullptr;
    QLabel* label_13 = nullptr;
    QLabel* label = nullptr;    // organisation name
    QLabel* label_2 = nullptr;  // version text

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The About window, on a fixed dark look of its own in every theme. Its version
// label is where the rest of the program reads the running version from.
class AboutWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
    ~AboutWindow() override;

    // "version: v<version>-rv<revision>", for example version: v1.0.0-rv002;
    // the update check splits it at "-", so the form never changes.
    QString versionText() const;

    // The version label's text as it is formed from the build's version.
    static QString versionLabelText();
    // The web page the button opens, from the setting "update/websiteUrl"; empty
    // when the setting is empty or holds anything but an http or https address
    // with a host, so that nothing else is handed to the desktop.
    static QUrl webPageUrl();

    // The settings store the web address is read from.
    static constexpr const char* settingsOrganisation = "Holvane";
    static constexpr const char* settingsApplication = "ZozOziDivodu";
    static constexpr const char* websiteUrlKey = "update/websiteUrl";
    // Where the form places the version label; the window moves it left.
    static constexpr QRect formVersionRect{450, 0, 111, 31};

protected:
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    void on_pushButton_clicked();

private:
    void updateTexts();

    Ui_AboutWindow* ui = nullptr;
};
