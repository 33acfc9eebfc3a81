// What the program sets up for the desktop: Qt's own texts in German whatever the system's locale (this test runs
// under an English one), the program's texts left as the program words them, and the program's icon on every window
// from the resource.
#include "window_fixture.h"

#include "app/desktop_setup.h"
#include "services/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// What a modal dialog showed: its title, the texts of its buttons (without '&') and of its labels.
struct Shown
{
    QString className;
    QString title;
    QStringList buttons;
    QStringList labels;
};

QString withoutMnemonic(QString text)
{
    return text.remove(u'&');
}

// Runs `open` (which shows a modal dialog and returns when it closes), takes what the dialog shows, and closes it.
// The dialog is looked for from the event loop it runs; a dialog that never comes leaves `shown` empty.
Shown takeModalDialog(const std::function<void()> &open)
{
    Shown shown;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        look.stop();
        shown.className = QString::fromLatin1(dialog->metaObject()->className());
        shown.title = dialog->windowTitle();
        for (const QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>())
            for (const QAbstractButton *button : box->buttons())
                if (button->isVisibleTo(dialog))
                    shown.buttons << withoutMnemonic(button->text());
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisibleTo(dialog) && !label->text().isEmpty())
                shown.labels << label->text();
        dialog->reject();
    });
    look.start();
    // Bounded: a dialog that does not come (or cannot be closed) ends the test instead of hanging it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget *stuck = QApplication::activeModalWidget())
            stuck->close();
    });
    giveUp.start(10000);
    open();
    return shown;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void qtTextsInGerman_data();
    void qtTextsInGerman();
    void programIconFromTheResource();
    void everyWindowShowsTheProgramIcon();
};

void TestDesktop::initTestCase()
{
    // The point of the test: a workstation set to another language still gets German boxes.
    QVERIFY2(QLocale::system().language() != QLocale::German,
             qPrintable(u"the test runs under the locale "_s + QLocale::system().name() + u", which is German"_s));
    QVERIFY2(desktop::installGermanQtTexts(),
             "qtbase_de.qm not found in Qt's translations folder (Debian package qt6-translations-l10n)");
    // Installed once: a second call finds it.
    QVERIFY(desktop::installGermanQtTexts());
    // The real boxes of the dialog seam, not the recording handler of the window tests.
    dialogs::setHandlerForTests({});
}

void TestDesktop::qtTextsInGerman_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("question: Qt's Yes and No")
        << u"question"_s << u"QMessageBox"_s << QString() << QStringList{u"Ja"_s, u"Nein"_s}
        << QStringList{u"Beleg erneut drucken?"_s};
    // The Hermes page's folder picker: its caption and its accept button are the program's words and stay; the
    // rest is Qt's.
    QTest::newRow("folder picker: the program's caption, Qt's Cancel and captions")
        << u"folder"_s << u"QFileDialog"_s << u"Select Directory"_s << QStringList{u"Select"_s, u"Abbrechen"_s}
        << QStringList{u"Suchen in:"_s, u"Verzeichnis:"_s};
}

void TestDesktop::qtTextsInGerman()
{
    QFETCH(QString, dialog);
    QFETCH(QString, className);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, labels);
    const Shown shown = takeModalDialog([&dialog] {
        if (dialog == "question"_L1)
            dialogs::askQuestion(u"Beleg erneut drucken?"_s);
        else
            dialogs::chooseFolder(u"Select Directory"_s, u"Select"_s);
    });
    QCOMPARE(shown.className, className);
    if (!title.isEmpty())
        QCOMPARE(shown.title, title);
    QStringList sortedButtons = shown.buttons;
    sortedButtons.sort();
    buttons.sort();
    QCOMPARE(sortedButtons, buttons);
    for (const QString &label : std::as_const(labels))
        QVERIFY2(shown.labels.contains(label), qPrintable(label + u" not among "_s + shown.labels.join(u" | "_s)));
}

void TestDesktop::programIconFromTheResource()
{
    const QIcon icon = desktop::programIcon();
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    const QList<QSize> expected = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    QCOMPARE(sizes, expected);
    // Drawn, not an empty square: the middle of each size is opaque.
    for (const QSize size : expected) {
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), size);
        QVERIFY2(qAlpha(image.pixel(size.width() / 2, size.height() / 2)) > 0,
                 qPrintable(u"the %1 px icon is transparent in its middle"_s.arg(size.width())));
    }
}

void TestDesktop::everyWindowShowsTheProgramIcon()
{
    desktop::setProgramIcon();
    const QImage expected = desktop::programIcon().pixmap(32).toImage();
    WindowFixture f;
    f.writeIni("[Config]\r\nSingleInstance=0\r\n");
    f.start();
    QVERIFY(f.started());
    QMessageBox box(QMessageBox::Information, u"Morvex Connector"_s, u"Test"_s);
    for (const QWidget *window : std::initializer_list<const QWidget *>{f.window(), f.alert(), &box}) {
        QVERIFY2(window->windowIcon().pixmap(32).toImage() == expected,
                 qPrintable(QString::fromLatin1(window->metaObject()->className()) + u" shows another icon"_s));
    }
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
