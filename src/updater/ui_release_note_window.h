/*
 * Builds the fixed parts of the window in setupUi(), which finishes by calling retranslateUi() for
 * the translated title. The widgets belong to their Qt parents, so deleting this object leaves
 * them alive.
 */
#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QWidget>

// The form of the release-notes window: a heading over a fixed area that the
// window fills with its browser.
class Ui_ReleaseNoteWindow
{
public:
    QWidget* centralwidget = nullptr;
    QLabel* label = nullptr;

    void setupUi(QMainWindow* window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("ReleaseNoteWindow"));
        window->resize(652, 366);
        window->setStyleSheet(QStringLiteral("background-color: rgb(0, 51, 74);"));

        centralwidget = new QWidget(window);
        centralwidget->setObjectName(QStringLiteral("centralwidget"));

        label = new QLabel(centralwidget);
        label->setObjectName(QStringLiteral("label"));
        // Ends at y = 51, where the window places its browser.
        label->setGeometry(10, 10, 321, 41);
        QFont font;
        font.setPointSize(18);
        font.setWeight(QFont::Bold);
        label->setFont(font);
        // Alpha 0 lets the window's colour show through.
        label->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 0);\ncolor: rgb(229, 115, 42);"));
        // ReleaseNoteWindow replaces this text with the running build's version right after
        // setupUi().
        label->setText(QStringLiteral("Release Notes: v1.0.0-rv001"));

        window->setCentralWidget(centralwidget);
        retranslateUi(window);
    }

    void retranslateUi(QMainWindow* window)
    {
        window->setWindowTitle(QCoreApplication::translate("ReleaseNoteWindow", "Release Notes"));
    }
};
