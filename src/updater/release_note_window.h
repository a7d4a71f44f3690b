#pragma once

#include <QMainWindow>

class QTextBrowser;
class Ui_ReleaseNoteWindow;

// Shows the stored release notes of the running version, or a short
// explanation while there are none. Keeps its own dark look in every theme.
class ReleaseNoteWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ReleaseNoteWindow(QWidget* parent = nullptr);
    ~ReleaseNoteWindow() override;

    // Shows, raises and activates the window and loads the notes file.
    void showNotes();

    QTextBrowser* notesBrowser() const { return browser; }

private:
    Ui_ReleaseNoteWindow* ui;
    QTextBrowser* browser;
};
