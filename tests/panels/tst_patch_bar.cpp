/*
 * Checks PatchBar, a path field with browse and upload buttons, and the DialogFolders functions
 * that turn a typed path into the folder a file dialog opens in. Loading is left to whoever
 * listens: Upload, Return or a chosen file ends in uploadRequested with the trimmed path, and
 * setStatus() and setLoading() report the progress back. Browsing blocks until its dialog closes,
 * so cancelFileDialog() or chooseFile() has to be called beforehand to lay the answer ready.
 */
#include "panels/dialog_folders.h"
#include "panels/patch_bar.h"
#include "panel_test_support.h"

#include "dialog_answers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <functional>

namespace {

using DialogAnswers::cancelFileDialog;
using DialogAnswers::chooseFile;
using PanelTest::MarkingTranslator;
using PanelTest::switchLanguage;




// Opening for writing creates the file, or empties one that is there; the destructor closes it. A
// missing folder makes it return false, so callers check the result.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class TestPatchBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionShowsTextsAndNoPatchStatus()
    {
        PatchBar bar;
        QCOMPARE(bar.title->text(), QStringLiteral("Patch File"));
        QCOMPARE(bar.title->property("role").toString(), QStringLiteral("section"));
        QCOMPARE(bar.pathEdit->placeholderText(), QStringLiteral("Path to a patch file (.hpatch, .mpz, .elm)"));
        QVERIFY(bar.pathEdit->isClearButtonEnabled());
        QCOMPARE(bar.browseButton->text(), QStringLiteral("..."));
        QCOMPARE(bar.browseButton->toolTip(), QStringLiteral("Browse for a patch file"));
        QCOMPARE(bar.uploadButton->text(), QStringLiteral("Upload"));
        QCOMPARE(bar.uploadButton->toolTip(), QStringLiteral("Load the patch and build the monitor"));
        QCOMPARE(bar.uploadButton->minimumWidth(), 96);
        QCOMPARE(bar.status->text(), QStringLiteral("No patch loaded."));
        QCOMPARE(bar.status->property("msg").toString(), QStringLiteral("info"));
        QVERIFY(bar.status->wordWrap());
    }

    // Blanks and tabs count as empty, and both ways of asking, button and Return, have to pass the
    // same check.
    void blankRequestEmitsNothingAndShowsError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("empty, button") << QString() << false;
        QTest::newRow("blanks, button") << QStringLiteral("   ") << false;
        QTest::newRow("tab and blanks, return") << QStringLiteral(" \t ") << true;
    }
    void blankRequestEmitsNothingAndShowsError()
    {
        QFETCH(QString, text);
        QFETCH(bool, byReturn);
        PatchBar bar;
        QSignalSpy spy(&bar, &PatchBar::uploadRequested);
        bar.setPath(text);
        if (byReturn)
            QTest::keyClick(bar.pathEdit, Qt::Key_Return);
        else
            QTest::mouseClick(bar.uploadButton, Qt::LeftButton);
        QCOMPARE(spy.count(), 0);
        const QString error = QStringLiteral("Enter a patch path or pick one with the ... button.");
        QCOMPARE(bar.status->text(), error);
        QCOMPARE(bar.status->property("msg").toString(), QStringLiteral("error"));

        // The error must follow the language while it stands, so the bar has to make the message
        // anew and cannot just keep the finished string.
        MarkingTranslator marks("PatchBar");
        switchLanguage(&marks, true);
        QCOMPARE(bar.status->text(), QStringLiteral("[%1]").arg(error));
        switchLanguage(&marks, false);
        QCOMPARE(bar.status->text(), error);
    }

    void requestIsTrimmedWhileFieldKeepsBlanks()
    {
        PatchBar bar;
        QSignalSpy spy(&bar, &PatchBar::uploadRequested);
        bar.setPath(QStringLiteral("  /data/tower.hpatch \t"));
        QCOMPARE(spy.count(), 0); // setting the path loads nothing
        QCOMPARE(bar.path(), QStringLiteral("/data/tower.hpatch"));
        QTest::keyClick(bar.pathEdit, Qt::Key_Return);
        QTest::mouseClick(bar.uploadButton, Qt::LeftButton);
        // One signal for Return and one for the button: the same path asked for twice is not
        // filtered out.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/data/tower.hpatch"));
        QCOMPARE(bar.pathEdit->text(), QStringLiteral("  /data/tower.hpatch \t"));
        QCOMPARE(bar.status->text(), QStringLiteral("No patch loaded."));
    }

    void loadingDisablesControlsAndSurvivesLanguageChange()
    {
        PatchBar bar;
        // setStatus() takes a function, not a text, so the bar can call it again for a new
        // language.
        bar.setStatus([] { return QStringLiteral("Loading tower"); }, QorStyle::MsgWarning);
        bar.setLoading(true);
        QVERIFY(!bar.pathEdit->isEnabled());
        QVERIFY(!bar.browseButton->isEnabled());
        QVERIFY(!bar.uploadButton->isEnabled());
        QCOMPARE(bar.uploadButton->text(), QStringLiteral("Loading..."));
        QCOMPARE(bar.status->text(), QStringLiteral("Loading tower"));
        QCOMPARE(bar.status->property("msg").toString(), QStringLiteral("warning"));
        QCOMPARE(bar.status->textFormat(), Qt::PlainText); // file names are never markup

        MarkingTranslator marks("PatchBar");
        switchLanguage(&marks, true);
        // The button has two texts, and a language change has to pick the one for the current
        // state: loading still gives Loading..., and setLoading(false) under the translator gives
        // [Upload]. The three dots of the browse button stay without brackets.
        QCOMPARE(bar.uploadButton->text(), QStringLiteral("[Loading...]"));
        QCOMPARE(bar.browseButton->text(), QStringLiteral("..."));
        QCOMPARE(bar.title->text(), QStringLiteral("[Patch File]"));
        bar.setLoading(false);
        QCOMPARE(bar.uploadButton->text(), QStringLiteral("[Upload]"));
        QVERIFY(bar.pathEdit->isEnabled() && bar.browseButton->isEnabled() && bar.uploadButton->isEnabled());
        switchLanguage(&marks, false);
        QCOMPARE(bar.uploadButton->text(), QStringLiteral("Upload"));
    }

    // The last part of the path counts as a file name even if it is a folder, so @/sub gives @.
    // The part before it must exist and be a folder, though the file need not; otherwise the
    // answer is empty. A path without a separator starts in the current folder.
    void startFolderFollowsTypedPath_data()
    {
        QTest::addColumn<QString>("text");     // "@" stands for the temporary folder
        QTest::addColumn<QString>("expected"); // "@", "cwd" or empty
        QTest::newRow("existing file") << QStringLiteral("@/sub/show.hpatch") << QStringLiteral("@/sub");
        QTest::newRow("existing folder gives its parent") << QStringLiteral("@/sub") << QStringLiteral("@");
        QTest::newRow("missing file, existing folder") << QStringLiteral("@/sub/none.mpz") << QStringLiteral("@/sub");
        QTest::newRow("blanks around") << QStringLiteral("  @/sub/none.mpz  ") << QStringLiteral("@/sub");
        QTest::newRow("missing folder") << QStringLiteral("@/gone/none.mpz") << QString();
        QTest::newRow("file as folder") << QStringLiteral("@/sub/show.hpatch/x") << QString();
        QTest::newRow("no separator") << QStringLiteral("show.hpatch") << QStringLiteral("cwd");
        QTest::newRow("empty") << QString() << QStringLiteral("cwd");
        QTest::newRow("root") << QStringLiteral("/nothing-here") << QStringLiteral("/");
    }
    void startFolderFollowsTypedPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(touch(tmp.path() + QStringLiteral("/sub/show.hpatch")));
        // The clean form goes into both columns, since the result is compared as text. The folder
        // gets its name at run time, which is why the rows carry @.
        const QString root = QDir::cleanPath(tmp.path());
        text.replace(QLatin1Char('@'), root);
        expected.replace(QLatin1Char('@'), root);
        if (expected == QLatin1String("cwd"))
            expected = QDir::cleanPath(QDir::currentPath());
        QCOMPARE(DialogFolders::startFolder(text), expected);
    }

    void suggestedFolderTakesFirstUsableRow()
    {
        QTemporaryDir tmp;
        const QString root = QDir::cleanPath(tmp.path());
        QVERIFY(QDir(root).mkpath(QStringLiteral("a")));
        // Blank rows and missing folders are passed over, so the third row wins: /a exists, and
        // y.hvx need not. The fourth is usable as well but comes too late.
        const QStringList rows{QStringLiteral("  "), root + QStringLiteral("/gone/x.hvx"),
                               root + QStringLiteral("/a/y.hvx"), root + QStringLiteral("/z.hvx")};
        QCOMPARE(DialogFolders::suggestedFolder(rows), root + QStringLiteral("/a"));
        // A blank row is no hint here, while startFolder() takes empty text for the current
        // folder; with blank rows alone the answer is empty.
        QCOMPARE(DialogFolders::suggestedFolder({QString(), QStringLiteral(" ")}), QString());
        // The typed path comes first if its folder exists. A blank one, or one in a missing
        // folder, falls back to the rows and gives /a.
        QCOMPARE(DialogFolders::startFolderOr(root + QStringLiteral("/z.hvx"), rows), root);
        QCOMPARE(DialogFolders::startFolderOr(QStringLiteral(" "), rows), root + QStringLiteral("/a"));
        QCOMPARE(DialogFolders::startFolderOr(root + QStringLiteral("/gone/q.hvx"), rows), root + QStringLiteral("/a"));
    }

    void browseOpensInFieldsFolderAndCancelChangesNothing()
    {
        QTemporaryDir tmp;
        const QString folder = QDir::cleanPath(tmp.path());
        PatchBar bar;
        QSignalSpy spy(&bar, &PatchBar::uploadRequested);
        const QString typed = folder + QStringLiteral("/missing.hpatch");
        bar.setPath(typed);
        QString openedIn;
        QString caption;
        QStringList filters;
        // The function runs while the dialog is open and writes to the locals by reference; they
        // hold their values once onBrowse() has returned.
        cancelFileDialog([&](QFileDialog* dialog) {
            openedIn = QDir::cleanPath(dialog->directory().absolutePath());
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
        });
        bar.onBrowse();
        QCOMPARE(openedIn, folder);
        QCOMPARE(caption, QStringLiteral("Select Patch File"));
        QCOMPARE(filters.size(), 5);
        QCOMPARE(filters.first(), QStringLiteral("Patch Files (*.hpatch *.mpz *.elm)"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(bar.pathEdit->text(), typed);
        QCOMPARE(bar.status->text(), QStringLiteral("No patch loaded."));
    }

    // Accepting the file dialog stands for pressing Upload as well: one signal comes though that
    // button is not clicked.
    void chosenFileIsLoadedAtOnce()
    {
        QTemporaryDir tmp;
        const QString file = QDir::cleanPath(tmp.path()) + QStringLiteral("/tower.hpatch");
        QVERIFY(touch(file));
        PatchBar bar;
        QSignalSpy spy(&bar, &PatchBar::uploadRequested);
        bar.setPath(file);
        chooseFile(file);
        QTest::mouseClick(bar.browseButton, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), file);
        QCOMPARE(bar.pathEdit->text(), file);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need; the moc file below is
// included because a class with Q_OBJECT stands in this .cpp.
QTEST_MAIN(TestPatchBar)
#include "tst_patch_bar.moc"
