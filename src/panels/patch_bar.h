#pragma once

#include "style/qor_style.h"
#include "style/status_label.h"

#include <QWidget>

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The patch file field at the top of the side column. It loads nothing: a
// chosen path leaves as uploadRequested, and the main window answers with
// setLoading and setStatus.
class PatchBar : public QWidget
{
    Q_OBJECT

public:
    explicit PatchBar(QWidget* parent = nullptr);
    ~PatchBar() override;

    // Puts the text into the field as given; emits and loads nothing.
    void setPath(const QString& path);
    // The field's text without surrounding blanks.
    QString path() const;
    // While a load runs the three controls are disabled and the button reads
    // "Loading..."; the status line is left alone.
    void setLoading(bool on);
    void setStatus(TextProvider provider, QorStyle::MsgLevel level);

    QLabel* title = nullptr;
    QLineEdit* pathEdit = nullptr;
    QToolButton* browseButton = nullptr;
    QPushButton* uploadButton = nullptr;
    StatusLabel* status = nullptr;
    bool loading = false;

public Q_SLOTS:
    // Also reached from the main window's "Open Patch..." action.
    void onBrowse();
    void onUpload();

Q_SIGNALS:
    // Never carries an empty path.
    void uploadRequested(QString path);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
};
