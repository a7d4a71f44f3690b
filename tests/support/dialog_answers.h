#pragma once

// Answering the modal dialogs and message boxes a test opens.
//
// An answerer waits for the next modal widget of its type and answers it
// from within the widget's own event loop. It keeps polling until that
// widget is gone, so an answer that came too early and did not close it is
// given again, and a test never waits on a dialog nobody answers. An
// answerer that is still waiting when its test function has ended stops
// without touching the dialogs of the next one.
//
// A file dialog is answered by writing the absolute path into its name field
// and accepting. QFileDialog::selectFile() is not an answer: it leaves the
// field alone while the field has the focus, and the offscreen dialog takes
// the focus when its window is activated, at a moment the test does not
// control.

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace DialogAnswers {

namespace Detail {

inline const char* const TakenProperty = "zozAnswerTaken";

inline QByteArray currentTestSlot()
{
    return QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
}

} // namespace Detail

// Answers the next visible modal widget of type T that no other answerer
// has taken and that `which` (when given) agrees to. `look` sees it once,
// before the first answer; `answer` is called again on every poll while the
// widget is still shown.
template <typename T>
void answerNext(std::function<void(T*)> answer, std::function<void(T*)> look = nullptr,
                std::function<bool(T*)> which = nullptr)
{
    struct State
    {
        bool found = false;
        QPointer<T> widget; // null again once the widget is deleted
    };
    auto* poll = new QTimer;
    poll->setInterval(10);
    auto state = std::make_shared<State>();
    const QByteArray armedIn = Detail::currentTestSlot();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, state, armedIn, answer, look, which] {
        if (!state->found) {
            if (Detail::currentTestSlot() != armedIn) {
                poll->stop(); // its test function ended without this widget
                poll->deleteLater();
                return;
            }
            T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!widget || !widget->isVisible() || widget->property(Detail::TakenProperty).toBool()
                || (which && !which(widget)))
                return;
            widget->setProperty(Detail::TakenProperty, true);
            state->found = true;
            state->widget = widget;
            if (look)
                look(widget);
        } else if (!state->widget || !state->widget->isVisible()) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        answer(state->widget.data());
    });
    poll->start();
}

// Chooses `path` in the next file dialog and accepts it; `nameFilter`, when
// given, is selected first, since choosing a filter in a save dialog
// rewrites the suffix in the name field. A path the dialog would refuse
// fails the test and cancels the dialog instead of leaving it open.
inline void chooseFile(const QString& path, const QString& nameFilter = QString(),
                       std::function<void(QFileDialog*)> look = nullptr)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    answerNext<QFileDialog>(
        [absolute, nameFilter](QFileDialog* dialog) {
            auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!nameEdit) {
                QTest::qFail("the file dialog has no name field to answer", __FILE__, __LINE__);
                dialog->reject();
                return;
            }
            const QFileDialog::FileMode mode = dialog->fileMode();
            const bool mustExist = mode == QFileDialog::ExistingFile || mode == QFileDialog::ExistingFiles
                || mode == QFileDialog::Directory;
            if (mustExist && !QFileInfo::exists(absolute)) {
                QTest::qFail(qPrintable(QStringLiteral("no such file to choose: ") + absolute), __FILE__,
                             __LINE__);
                dialog->reject();
                return;
            }
            if (dialog->acceptMode() == QFileDialog::AcceptSave && QFileInfo(absolute).isFile()
                && !dialog->testOption(QFileDialog::DontConfirmOverwrite)) {
                // The dialog asks before replacing the file; the answer is Yes.
                answerNext<QMessageBox>(
                    [](QMessageBox* box) {
                        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                            yes->click();
                        else
                            box->reject();
                    },
                    nullptr, [dialog](QMessageBox* box) { return box->parent() == dialog; });
            }
            if (!nameFilter.isEmpty())
                dialog->selectNameFilter(nameFilter);
            nameEdit->setText(absolute);
            static_cast<QDialog*>(dialog)->accept(); // checks the name as the OK button does
        },
        look);
}

// Cancels the next file dialog, after `look` has seen it.
inline void cancelFileDialog(std::function<void(QFileDialog*)> look = nullptr)
{
    answerNext<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); }, look);
}

// What a message box said before it was answered.
struct BoxSeen
{
    QString title;
    QString text;
    int count = 0;
};

// An answer for a message box: the button whose text is `buttonText` is
// clicked, or the box is closed as with Escape when `buttonText` is empty or
// not on the box.
inline std::function<void(QMessageBox*)> clickButton(const QString& buttonText)
{
    return [buttonText](QMessageBox* box) {
        if (!buttonText.isEmpty())
            for (QAbstractButton* b : box->buttons())
                if (b->text() == buttonText) {
                    b->click();
                    return;
                }
        box->reject();
    };
}

// Answers the next message box with clickButton(buttonText); `seen` keeps
// its texts.
inline void closeNextBox(BoxSeen* seen, const QString& buttonText = QString())
{
    answerNext<QMessageBox>(clickButton(buttonText), [seen](QMessageBox* box) {
        seen->title = box->windowTitle();
        seen->text = box->text();
        ++seen->count;
    });
}

// Answers the next message box with its first button of `role`, or closes it
// as with Escape when it has none; `seen`, when given, keeps its texts.
inline void pressNextBoxButton(QMessageBox::ButtonRole role, BoxSeen* seen = nullptr)
{
    answerNext<QMessageBox>(
        [role](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == role) {
                    b->click();
                    return;
                }
            box->reject();
        },
        [seen](QMessageBox* box) {
            if (!seen)
                return;
            seen->title = box->windowTitle();
            seen->text = box->text();
            ++seen->count;
        });
}

} // namespace DialogAnswers
