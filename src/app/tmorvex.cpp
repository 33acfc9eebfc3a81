#include "app/tmorvex.h"

#include "app/station_tray.h"
#include "app/status_strip.h"
#include "app/tform1.h"
#include "app/version.h"
#include "app/version_check.h"
#include "base/clock.h"
#include "base/shutdown.h"
#include "platform/printing.h"
#include "platform/single_instance.h"
#include "printing/print_desk.h"
#include "scanning/vouchers.h"
#include "server/http_client.h"
#include "services/accessible_names.h"
#include "services/dialogs.h"
#include "tunnel/tunnel.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

TMORVEX::TMORVEX(TForm1 *alertWindow, QWidget *parent)
    : QWidget(parent)
    // The forms built after the first paint: their controls are null until then.
    , Ui::PageToolbox()
    , Ui::PageEinstellungen()
    , Ui::PageDruckeinstellungen()
    , Ui::PageTouren()
    , m_alert(alertWindow)
{
    setupFirstPage();
}

TMORVEX::~TMORVEX()
{
    // A copy refused by the single-instance rule never ran: the running copy's log is not its to end.
    if (m_instanceOwned)
        AddToLog(u"FormDestroy: Morvex Tool wurde beendet"_s);
    HttpClient::setOutcomeObserver({});
    // The rooms go before the window's own members: none of them may reach a half-destroyed window.
    m_vouchers.reset();
    m_tunnel.reset();
    for (QWidget *room :
         std::initializer_list<QWidget *>{DATEV, TabSheet6, TabSheet9, TabSheet3, TabSheet4, TabSheet8, Druckauftraege})
        delete room;
    m_printDesk.reset();
    platform::setSpoolerNotices({});
}

void TMORVEX::setupFirstPage()
{
    Ui::MainForm::setupUi(this);
    Ui::PageDrucker::setupUi(TabSheet1);
    // The tab bar's scroll arrows take no focus: the keyboard goes from the tabs straight to the page.
    for (QToolButton *arrow : pagecontrol->tabBar()->findChildren<QToolButton *>())
        arrow->setFocusPolicy(Qt::NoFocus);

    label_version->setText(QString::fromUtf16(kVersionLabel));
    setObjectName(u"MORVEX"_s);

    // The tour page is never used: disabled and its tab hidden for the whole run.
    const int touren = pagecontrol->indexOf(TabSheet5);
    pagecontrol->setTabEnabled(touren, false);
    pagecontrol->setTabVisible(touren, false);

    m_backOfficeSteps.setSingleShot(true);
    connect(&m_backOfficeSteps, &QTimer::timeout, this, &TMORVEX::connect_at_startup);

    mytimer = new WindowTimer(this);
    mytimer->setInterval(500);
    connect(mytimer, &WindowTimer::timeout, this, &TMORVEX::mytimerTimer);
    setupStatusStrip();
}

void TMORVEX::build_pages()
{
    if (m_pagesBuilt)
        return;
    m_pagesBuilt = true;
    Ui::PageToolbox::setupUi(TabSheet7);
    Ui::PageEinstellungen::setupUi(TabSheet2);
    Ui::PageDruckeinstellungen::setupUi(Druckeinstellungen);
    Ui::PageTouren::setupUi(TabSheet5);
    TabSheet3->build();
    TabSheet8->build();
    TabSheet4->build();
    TabSheet9->build();
    DATEV->build();
    TabSheet6->build();
    Druckauftraege->build();
    accessibility::nameAfterCaptions(this);
    // Every pane is a log: read-only, so that a scan never lands in one.
    for (QPlainTextEdit *pane : findChildren<QPlainTextEdit *>()) {
        pane->setMaximumBlockCount(PaneLines::kLinesKept);
        pane->setReadOnly(true);
    }
    const auto digitsOnly = new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), this);
    edit_intervall->setValidator(digitsOnly);
    Edit4->setValidator(digitsOnly);
    fill_period_lists();

    setupSettings();
    setupDocuments();
    setupDatev();
    setupHermes();
    setupVouchers();
    setupFreight();
    setupScanner();
    setupScale();
    setupTunnel();
    setupLabelQueue();
    setupSmallHandlers();
    setupStation();
    // A window that already has another size than its design's (a small screen, the user).
    fit_pages();
}

void TMORVEX::setupSmallHandlers()
{
    label_helpcenter_link->installEventFilter(this);
}

bool TMORVEX::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == label_helpcenter_link && event->type() == QEvent::MouseButtonRelease) {
        dialogs::openExternal(helpcentre::downloadsPageUrl());
    }
    return QWidget::eventFilter(watched, event);
}

void TMORVEX::fill_period_lists()
{
    const QStringList months = {u"Januar"_s, u"Februar"_s, u"März"_s,      u"April"_s,   u"Mai"_s,      u"Juni"_s,
                                u"Juli"_s,   u"August"_s,  u"September"_s, u"Oktober"_s, u"November"_s, u"Dezember"_s};
    QStringList years;
    for (int year = Clock::now().date().year(); year >= 2000; --year)
        years << QString::number(year);
    // An empty first entry lets the user take a month or year choice back.
    for (QComboBox *list : {rechnung_von_monat, rechnung_bis_monat}) {
        list->addItem(QString());
        list->addItems(months);
        list->setCurrentIndex(-1);
    }
    for (QComboBox *list : {rechnung_von_jahr, rechnung_bis_jahr}) {
        list->addItem(QString());
        list->addItems(years);
        list->setCurrentIndex(-1);
    }
}

void TMORVEX::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The first paint: the steps waiting for it run in the next turn of the event loop, after it reached the screen.
    if (m_backOfficeSteps.isActive() && m_backOfficeSteps.interval() > 0)
        m_backOfficeSteps.start(0);
    if (!m_painted) {
        m_painted = true;
        Q_EMIT firstPainted();
    }
}

void TMORVEX::closeEvent(QCloseEvent *event)
{
    // "Beim Schließen in den Infobereich": the window goes to the tray and the program works on. Only where a tray
    // exists, or nothing would bring the window back.
    if (!m_quitting && m_tray && check_close_to_tray->isChecked() && QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        event->ignore();
        m_tray->notify(u"Morvex Connector"_s, u"Läuft im Infobereich weiter. Beenden über das Menü des Symbols."_s);
        return;
    }
    AddToLog(u"FormClose: Morvex Tool wurde vom Benutzer beendet"_s);
    // Whatever runs now ends quietly: its requests and waits return at once.
    mytimer->setEnabled(false);
    Shutdown::request();
    QWidget::closeEvent(event);
}

bool TMORVEX::initialize()
{
    if (!single_instance_first_half())
        return false;
    AddToLog(u"Init: Morvex Tool wurde gestartet"_s);
    if (!program_folder_note.isEmpty())
        AddToLog(u"Init: "_s + program_folder_note);
    if (!run_startup_sequence())
        return false;
    // The steps that talk to the back office (and list the serial ports) start once the window has been painted
    // for the first time (paintEvent); a window that is not painted, such as one started hidden, gets them after
    // this time.
    m_backOfficeSteps.start(kBackOfficeStepsWithoutPaintMs);
    fit_to_screen();
    return true;
}
