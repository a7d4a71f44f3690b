/*
 * Opens real file dialogs and message boxes and checks that the answers armed beforehand decide
 * what they return. The order is the same throughout: arm the answer, then make the blocking call,
 * because getOpenFileName() and exec() return only when the dialog closes, and the answerer's
 * timer runs inside their event loop. The cases cover a focused name field, an answer left over
 * from an earlier function, and two boxes in a row.
 */
#include "dialog_answers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Gives the next file dialog the window activation and its name field the
// focus before any answer can come: the order in which selectFile() leaves
// the field empty and an open dialog refuses to close.
void focusNameFieldFirst()
{
    // The lookup belongs inside the lambda: no dialog exists yet when the timer is queued, and it
    // fires in the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QApplication::setActiveWindow(dialog);
        if (auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            nameEdit->setFocus(Qt::OtherFocusReason);
    });
}

bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

enum class Ask { OpenFile, SaveFile, Folder };

} // namespace

// Needed by addColumn<Ask>() and QFETCH. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Ask)

class TestDialogAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileDialogTakesTheChosenPathWhateverHasTheFocus_data()
    {
        QTest::addColumn<Ask>("ask");
        QTest::addColumn<QString>("chosen"); // under the test's folder
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("filter"); // of "Logs (*.hlog);;Text (*.txt)", -1 for none
        QTest::newRow("open") << Ask::OpenFile << "in/a.hlog" << true << -1;
        // Filter 1 is "Text (*.txt)" while the name ends in .hlog, so this row fails if the filter
        // is selected after the name is written.
        QTest::newRow("save, new name, other filter") << Ask::SaveFile << "out/new.hlog" << false << 1;
        QTest::newRow("save, no suffix") << Ask::SaveFile << "out/new" << false << 0;
        QTest::newRow("save over a file") << Ask::SaveFile << "in/a.hlog" << true << 0;
        QTest::newRow("folder") << Ask::Folder << "in" << true << -1;
    }

    void fileDialogTakesTheChosenPathWhateverHasTheFocus()
    {
        QFETCH(Ask, ask);
        QFETCH(QString, chosen);
        QFETCH(bool, exists);
        QFETCH(int, filter);
        QTemporaryDir tmp;
        const QString root = QDir::cleanPath(tmp.path());
        QVERIFY(QDir(root).mkpath(QStringLiteral("in")) && QDir(root).mkpath(QStringLiteral("out")));
        QVERIFY(touch(root + QStringLiteral("/in/a.hlog")));
        QVERIFY(touch(root + QStringLiteral("/out/proposed.hlog")));
        const QString path = root + QLatin1Char('/') + chosen;
        // Checks the row against the disk, since an existing target makes the save dialog ask
        // about overwriting.
        QCOMPARE(QFileInfo::exists(path), exists);
        const QString filters = QStringLiteral("Logs (*.hlog);;Text (*.txt)");
        const QString wantedFilter = filter < 0 ? QString() : filters.split(QStringLiteral(";;")).at(filter);

        QString caption;
        focusNameFieldFirst();
        DialogAnswers::chooseFile(path, wantedFilter, [&caption](QFileDialog* d) { caption = d->windowTitle(); });
        QString got;
        QString selectedFilter;
        switch (ask) {
        case Ask::OpenFile:
            // Starts in out while the row chooses in/a.hlog, so the expected result has to come
            // from the absolute path.
            got = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open"), root + QStringLiteral("/out"), filters);
            break;
        case Ask::SaveFile:
            // The proposal is an existing file elsewhere: a missed answer saves under it.
            got = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save"),
                                               root + QStringLiteral("/out/proposed.hlog"), filters, &selectedFilter);
            break;
        case Ask::Folder:
            got = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Folder"), root + QStringLiteral("/out"));
            break;
        }
        QVERIFY(!caption.isEmpty()); // the dialog was seen before it was answered
        QCOMPARE(QDir::cleanPath(got), path);
        if (ask == Ask::SaveFile)
            QCOMPARE(selectedFilter, wantedFilter);
    }

    // The first function arms an answer for a dialog that never comes; the
    // second one's dialog is answered by its own answerer only.
    void answerArmedForADialogThatNeverCame()
    {
        DialogAnswers::cancelFileDialog();
        // About three polls without a dialog. The timer is still armed when the function returns,
        // and stops at a later poll that finds another slot name.
        QTest::qWait(30);
    }

    void laterFunctionsDialogIsLeftToItsOwnAnswer()
    {
        QTemporaryDir tmp;
        const QString file = QDir::cleanPath(tmp.path()) + QStringLiteral("/mine.hlog");
        QVERIFY(touch(file));
        // Qt Test runs the slots in declaration order, so the cancelling answer from the function
        // above may still be polling; if it took this dialog, the result would be empty.
        DialogAnswers::chooseFile(file);
        QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open"), tmp.path()), file);
    }

    void boxesInARowAreEachAnsweredOnceByTheirOwnAnswer()
    {
        DialogAnswers::BoxSeen first;
        DialogAnswers::BoxSeen second;
        // Both answers wait at once. The one armed first marks box One as taken, so the second
        // passes over it and waits for Two. The button text is compared with its mnemonic, hence
        // the ampersand.
        DialogAnswers::closeNextBox(&first, QStringLiteral("&No"));
        // Only Ok has AcceptRole here; Yes and No carry YesRole and NoRole.
        DialogAnswers::pressNextBoxButton(QMessageBox::AcceptRole, &second);
        const auto ask = [](const QString& title) {
            QMessageBox box(QMessageBox::Question, title, title + QStringLiteral("?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
            return box.exec();
        };
        QCOMPARE(ask(QStringLiteral("One")), int(QMessageBox::No));
        QCOMPARE(ask(QStringLiteral("Two")), int(QMessageBox::Ok));
        QCOMPARE(first.count, 1);
        QCOMPARE(first.title, QStringLiteral("One"));
        QCOMPARE(first.text, QStringLiteral("One?"));
        QCOMPARE(second.count, 1);
        QCOMPARE(second.title, QStringLiteral("Two"));
    }
};

QTEST_MAIN(TestDialogAnswers)
#include "tst_dialog_answers.moc"
