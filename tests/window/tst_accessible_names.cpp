// Names for assistive technology: every input of every page of the real main window is named, as the accessibility
// interface reports it; inputs are called by their captions, the log panes by what they log, the pages by their tabs;
// a caption the program changes renames its input.
#include "window_fixture.h"

#include "services/accessible_names.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

bool isInput(const QWidget *widget)
{
    // The line edit inside a combo or spin box and the header of a table are parts of that input, not inputs of
    // their own.
    if (qobject_cast<const QLineEdit *>(widget))
        return !qobject_cast<const QComboBox *>(widget->parentWidget())
            && !qobject_cast<const QAbstractSpinBox *>(widget->parentWidget());
    if (qobject_cast<const QHeaderView *>(widget))
        return false;
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QTextEdit *>(widget);
}

// The input's own accessible name, as its form or the program gave it. Without one Qt would make one up for the
// screen reader from a group box's title, so that every input of a box had the box's name.
QString ownName(const QWidget *widget)
{
    return widget->accessibleName();
}

// What a screen reader is told the widget is called. Qt on Linux tells a combo box's current text as its name (the
// caption goes with the label relation there), so of a combo box its own name is read.
QString accessibleName(QWidget *widget)
{
    if (qobject_cast<const QComboBox *>(widget))
        return ownName(widget);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

struct Input
{
    QString page; // the tab's title
    QWidget *widget = nullptr;
};

// Every input of every page of the window's tab widget, the hidden tour page's included.
QList<Input> inputsOf(TMORVEX *window)
{
    QList<Input> inputs;
    const auto *pages = window->findChild<QTabWidget *>(u"pagecontrol"_s);
    for (int i = 0; pages && i < pages->count(); ++i) {
        for (QWidget *widget : pages->widget(i)->findChildren<QWidget *>()) {
            // Popups of combo boxes are windows of their own.
            if (widget->window() == window && isInput(widget))
                inputs.append({pages->tabText(i), widget});
        }
    }
    return inputs;
}

} // namespace

class TestAccessibleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void nameOfCaption_data();
    void nameOfCaption();
    void everyInputIsNamed();
    void namesOfInputs_data();
    void namesOfInputs();
    void pagesAreNamedAfterTheirTabs();
    void aCaptionTheProgramChangesRenamesItsInput();

private:
    std::unique_ptr<testsupport::StandInBackOffice> m_office;
    // One window for every test: reading names changes nothing.
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestAccessibleNames::initTestCase()
{
    m_office = std::make_unique<testsupport::StandInBackOffice>();
    QVERIFY(m_office->isRunning());
    m_office->installAsApplicationProxy();
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->start();
    QVERIFY(m_fixture->started());
}

void TestAccessibleNames::cleanupTestCase()
{
    m_fixture.reset();
}

void TestAccessibleNames::nameOfCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("closing colon") << u"Benutzername:"_s << u"Benutzername"_s;
    QTest::newRow("mnemonic and colon") << u"&Tag:"_s << u"Tag"_s;
    QTest::newRow("blank after the colon") << u"Nach Datum: "_s << u"Nach Datum"_s;
    QTest::newRow("written ampersand") << u"Druck && Versand:"_s << u"Druck & Versand"_s;
    QTest::newRow("colon inside kept") << u"Zeit: 10:30"_s << u"Zeit: 10:30"_s;
    QTest::newRow("no colon") << u"Wert(e)"_s << u"Wert(e)"_s;
}

void TestAccessibleNames::nameOfCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(accessibility::nameOfCaption(caption), name);
}

void TestAccessibleNames::everyInputIsNamed()
{
    WindowFixture &f = *m_fixture;
    const QList<Input> inputs = inputsOf(f.window());
    QStringList unnamed;
    QHash<QString, QStringList> namesPerPage;
    QStringList twice;
    for (const Input &input : inputs) {
        const QString name = ownName(input.widget);
        const QString where = u"%1: %2 %3"_s.arg(
            input.page, QString::fromLatin1(input.widget->metaObject()->className()), input.widget->objectName());
        if (name.isEmpty())
            unnamed << where;
        else if (accessibleName(input.widget) != name)
            unnamed << where + u" (the screen reader is told \""_s + accessibleName(input.widget) + u"\")"_s;
        else if (namesPerPage[input.page].contains(name))
            twice << where + u" \""_s + name + u'"';
        namesPerPage[input.page] << name;
    }
    qInfo("%lld inputs on %lld pages", qlonglong(inputs.size()), qlonglong(namesPerPage.size()));
    // The form's own count, so that a walk that missed the pages cannot pass.
    QVERIFY2(inputs.size() >= 60, qPrintable(QString::number(inputs.size())));
    // One line each: Qt Test cuts a long failure message.
    for (const QString &input : std::as_const(unnamed))
        qWarning("without a name: %s", qPrintable(input));
    QVERIFY2(unnamed.isEmpty(),
             qPrintable(u"%1 of %2 inputs without a name (each named above)"_s.arg(unnamed.size()).arg(inputs.size())));
    // Two inputs of one page under one name cannot be told apart by ear.
    QVERIFY2(twice.isEmpty(), qPrintable(u"names given twice on a page:\n"_s + twice.join(u'\n')));
}

void TestAccessibleNames::namesOfInputs_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("name");
    // From the caption beside the input.
    QTest::newRow("scanner barcode") << u"edit_barcode"_s << u"Barcode"_s;
    QTest::newRow("user") << u"edit_user"_s << u"Benutzername"_s;
    QTest::newRow("password") << u"edit_passwort"_s << u"Passwort"_s;
    QTest::newRow("server (a combo box)") << u"combobox_server"_s << u"Serveradresse"_s;
    QTest::newRow("interval") << u"edit_intervall"_s << u"Abfrageintervall"_s;
    QTest::newRow("document printer") << u"combobox_rechnungsdrucker"_s << u"Dokumentdrucker"_s;
    QTest::newRow("filter values") << u"edit_filter_wert"_s << u"Wert(e)"_s;
    QTest::newRow("keywords") << u"bill_keyword"_s << u"Schlüsselwörter"_s;
    QTest::newRow("freight depth") << u"spedition_tiefe"_s << u"Tiefe"_s;
    QTest::newRow("scale baud rate") << u"ComboBox4"_s << u"Baudrate"_s;
    QTest::newRow("hermes path") << u"Edit3"_s << u"Pfad wählen"_s;
    QTest::newRow("datev first date") << u"datev_firstdate_edit"_s
                                      << u"Datum des ersten Abzurufenden Datensatzes eingeben (DD.MM.YYYY)"_s;
    QTest::newRow("print jobs day (a date edit)") << u"jobs_day"_s << u"Tag"_s;
    // Captioned by a group box, a caption that says nothing alone, or a row of captions: named in the form.
    QTest::newRow("scanner weight") << u"edit_gewicht"_s << u"Gewicht"_s;
    QTest::newRow("print delay") << u"combobox_druckverzoegerung"_s << u"Druckverzögerung in Sekunden"_s;
    QTest::newRow("GLS printer") << u"combobox_labeldrucker_gls"_s << u"GLS-Versandlabeldrucker"_s;
    QTest::newRow("from month") << u"rechnung_von_monat"_s << u"Von Monat"_s;
    QTest::newRow("order number to") << u"inputodsbis"_s << u"Bestellnummer bis"_s;
    QTest::newRow("document folder") << u"ComboBox2"_s << u"Dokumentablage"_s;
    QTest::newRow("label queue") << u"VersandlabelQueWindow"_s << u"In Bearbeitung"_s;
    // The log panes.
    QTest::newRow("main log") << u"log"_s << u"Protokoll"_s;
    QTest::newRow("scanner log") << u"g_log"_s << u"Scanner-Protokoll"_s;
    QTest::newRow("scale log") << u"w_log"_s << u"Waagen-Protokoll"_s;
    QTest::newRow("datev log") << u"DLogger"_s << u"DATEV-Protokoll"_s;
    QTest::newRow("hermes log") << u"Memo1"_s << u"Hermes-Protokoll"_s;
    QTest::newRow("realtime log") << u"VersandlabelQueLog"_s << u"Echtzeit-Protokoll"_s;
}

void TestAccessibleNames::namesOfInputs()
{
    QFETCH(QString, input);
    QFETCH(QString, name);
    WindowFixture &f = *m_fixture;
    const QList<QWidget *> found = f.window()->findChildren<QWidget *>(input);
    QCOMPARE(found.size(), 1);
    QCOMPARE(accessibleName(found.first()), name);
}

void TestAccessibleNames::pagesAreNamedAfterTheirTabs()
{
    WindowFixture &f = *m_fixture;
    const auto *pages = f.control<QTabWidget>("pagecontrol");
    QVERIFY(pages);
    for (int i = 0; i < pages->count(); ++i)
        QCOMPARE(accessibleName(pages->widget(i)), pages->tabText(i));
    QCOMPARE(accessibleName(f.control<QWidget>("TabSheet3")), u"Scanner"_s);
}

void TestAccessibleNames::aCaptionTheProgramChangesRenamesItsInput()
{
    WindowFixture &f = *m_fixture;
    auto *toggle = f.control<QPushButton>("echtzeitscanner_auftrag_anzeigen");
    auto *queue = f.control<QWidget>("VersandlabelQueWindow");
    QVERIFY(toggle && queue);
    // The button switches the list between the queue and the locked labels, and its caption with it.
    toggle->click();
    QCOMPARE(accessibleName(queue), u"Gesperrte Labels"_s);
    toggle->click();
    QCOMPARE(accessibleName(queue), u"In Bearbeitung"_s);
}

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
