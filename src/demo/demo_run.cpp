#include "demo/demo_run.h"

#include "app/settings_table.h"
#include "app/stored_password.h"
#include "app/window_title.h"
#include "base/clock.h"
#include "base/program_folder.h"
#include "demo/demo_back_office.h"
#include "demo/demo_files.h"
#include "demo/demo_printers.h"
#include "services/dialogs.h"
#include "services/log_file.h"
#include "services/settings_file.h"
#include "tunnel/tunnel_timing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace demo {

namespace {

const QString kDemoOption = u"demo"_s;
const QString kIntervalOption = u"demo-interval"_s;
const QString kPrintDelayOption = u"demo-print-delay"_s;
// The label printer runs out of labels once per run, after this many intervals, for this many intervals.
constexpr int kLabelStopAfterIntervals = 6;
constexpr int kLabelStopIntervals = 4;
const QString kLabelStopReason = u"keine Etiketten eingelegt"_s;
constexpr int kDefaultIntervalSeconds = 5;
// Written into every demo folder; a folder with anything else in it is never taken.
const QString kMarker = u".morvex-demo"_s;
const QString kPrinterFolder = u"Drucker"_s;

struct Queues
{
    QString documents = u"Demo-Dokumente"_s;
    QString labels = u"Demo-Versandlabel"_s;
    QString gls = u"Demo-GLS"_s;
    QString realtimeLabels = u"Demo-Etiketten"_s;
    QStringList all() const { return {documents, labels, gls, realtimeLabels}; }
};

void tell(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

void log(const QString &line)
{
    appendLogLine(ProgramFolder::filePath(u"Logs"_s), Clock::now(), u"Demo: "_s + line);
}

QString defaultFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + u"/morvex-connector/demo"_s;
}

// The folder is the demo's: empty, new, or marked by an earlier demo. Then it is marked.
QString claimFolder(const QString &folder)
{
    const QDir dir(folder);
    const bool used = dir.exists()
        && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        && !QFile::exists(dir.filePath(kMarker));
    if (used)
        return u"Der Ordner %1 ist nicht leer und kein Demo-Ordner. Der Demo-Modus schreibt dort seine eigenen "
               u"Einstellungen und nimmt deshalb nur einen leeren Ordner oder den eines früheren Demo-Laufs."_s.arg(
                   QDir::toNativeSeparators(folder));
    if (!QDir().mkpath(folder))
        return u"Der Ordner %1 kann nicht angelegt werden."_s.arg(QDir::toNativeSeparators(folder));
    QFile marker(dir.filePath(kMarker));
    if (!marker.exists()) {
        if (!marker.open(QIODevice::WriteOnly)
            || marker.write("Ordner des Demo-Modus von Morvex Connector (morvex-connector --demo).\n") < 0)
            return u"In %1 kann nicht geschrieben werden: %2"_s.arg(QDir::toNativeSeparators(folder),
                                                                    marker.errorString());
    }
    return {};
}

// The settings file through the program's own code: access data of the stand-in, the demo's printers, the
// automatic run every `interval` seconds and the realtime link on. Keys the user changed in the demo and that are
// not named here stay as they are.
QString writeSettings(int intervalSeconds, int printDelaySeconds, const Queues &queues)
{
    IniFile ini(settingsFilePath());
    QString error;
    std::optional<QString> password = storedpassword::protect(QString::fromUtf16(DemoBackOffice::kPassword), &error);
    if (!password) {
        // The older form still logs in; the program says in its log that it could not protect it.
        tell(u"Demo: Das Passwort kann nicht geschützt gespeichert werden (%1)."_s.arg(error));
        password = storedpassword::reverse(QString::fromUtf16(DemoBackOffice::kPassword));
    }
    // Each value goes under the keys the window's save writes for its control.
    std::vector<std::pair<QStringView, QString>> values = {
        // The demo may run beside the workstation's real copy.
        {u"SingleInstanceCheckBox", u"0"_s},
        {u"edit_user", QString::fromUtf16(DemoBackOffice::kUser)},
        {u"edit_passwort", *password},
        {u"edit_instanz", QString::fromUtf16(DemoBackOffice::kInstance)},
        {u"combobox_server", QString::fromUtf16(DemoBackOffice::kDomain)},
        {u"check_ssl", u"1"_s},
        {u"edit_intervall", QString::number(intervalSeconds)},
        {u"interval_unit", u"1"_s}, // seconds
        {u"check_autostart", u"1"_s},
        {u"tunnel_port", QString::fromUtf16(tunnel::kDefaultPortText)},
        // Labels print as they come: no Ghostscript conversion.
        {u"scale", u"0"_s},
        {u"move_x", u"0"_s},
        {u"move_y", u"0"_s},
        {u"combobox_rechnungsdrucker", queues.documents},
        {u"combobox_labeldrucker", queues.labels},
        {u"combobox_labeldrucker_gls", queues.gls},
        {u"combobox_ettikettendrucker", queues.realtimeLabels},
        {u"check_druckverzoegerung", printDelaySeconds > 0 ? u"1"_s : u"0"_s},
        {u"combobox_druckverzoegerung", printDelaySeconds > 0 ? QString::number(printDelaySeconds) : QString()},
        {u"combobox_filter_operator", QString()},
        {u"edit_filter_wert", QString()},
    };
    // Every document is fetched and printed.
    for (const QStringView target : std::initializer_list<QStringView>{
             u"check_rechnung_download", u"check_rechnung_print", u"check_label_download", u"check_label_print",
             u"check_gls_download", u"check_gls_print", u"check_gutschriften_download", u"check_gutschriften_print",
             u"check_etiketten_download", u"check_label_adobe", u"check_bill_adobe", u"check_ett_adobe"})
        values.emplace_back(target, u"1"_s);
    for (const auto &[target, value] : values) {
        if (!settings::writeTarget(ini, target, value))
            return u"Die Einstellungen können nicht geschrieben werden: kein Schlüssel für "_s + target.toString();
    }
    return ini.save(&error) ? QString() : u"Die Einstellungen können nicht geschrieben werden: "_s + error;
}

} // namespace

// Everything a demo run holds, in the order it is set up and the reverse order it ends: the printers outlive the
// back office, the back office (and with it the proxy setting) outlives nothing of the program.
class DemoRun
{
public:
    QString start(const QString &folder, int intervalSeconds, int printDelaySeconds);

private:
    // Once per run the label printer runs out of labels for a while, as a packing table's does.
    void scheduleLabelStop(int intervalSeconds);

    Queues m_queues;
    std::unique_ptr<DemoPrinters> m_printers;
    std::unique_ptr<DemoBackOffice> m_office;
    QTimer m_windowCheck;
    QTimer m_labelStop;
    QTimer m_labelStart;
};

QString DemoRun::start(const QString &folder, int intervalSeconds, int printDelaySeconds)
{
    if (QString error = claimFolder(folder); !error.isEmpty())
        return error;
    ProgramFolder::set(folder);
    setMainWindowTitleMark(u"Demo"_s);

    m_printers = std::make_unique<DemoPrinters>(m_queues.all(), ProgramFolder::filePath(kPrinterFolder));
    if (!m_printers->isReady())
        return u"Die Demo-Drucker können nicht eingerichtet werden (der Demo-Modus braucht /usr/sbin/cupsd aus dem "
               u"Debian-Paket \"cups\"): "_s
            + m_printers->errorString();

    // Order numbers from 10401 and credit notes from GS-5001, or on from an earlier run's.
    const int firstOrder
        = qMax(10400, highestFileNumber(ProgramFolder::filePath(u"Rechnungen"_s), u"^(\\d+)\\.pdf$"_s)) + 1;
    const int firstCreditNote
        = qMax(5000, highestFileNumber(ProgramFolder::filePath(u"Gutschriften"_s), u"^GS-(\\d+)\\.pdf$"_s)) + 1;
    m_office = std::make_unique<DemoBackOffice>(intervalSeconds * 1000, firstOrder, firstCreditNote);
    if (!m_office->isRunning())
        return u"Das Demo-Backoffice kann auf 127.0.0.1 nicht starten."_s;
    if (QString error = writeSettings(intervalSeconds, printDelaySeconds, m_queues); !error.isEmpty())
        return error;
    m_office->installAsApplicationProxy();

    const QString printerFolder = QDir::toNativeSeparators(ProgramFolder::filePath(kPrinterFolder));
    log(u"Demo-Modus im Ordner "_s + QDir::toNativeSeparators(folder) + u", Drucker "_s + m_queues.all().join(u", "_s)
        + u" (privater Druckdienst in "_s + m_printers->spoolerFolder() + u"), Ausgabe in "_s + printerFolder);
    tell(u"Morvex Connector Demo\n"
         u"  Ordner:  %1\n"
         u"  Drucker: %2 (nur für diesen Lauf), gedruckt wird nach %3\n"
         u"  Beenden: Fenster schließen oder Strg+C"_s.arg(QDir::toNativeSeparators(folder),
                                                           m_queues.all().join(u", "_s), printerFolder));
    // Once the window stands: its title says that this is the demo.
    m_windowCheck.setSingleShot(true);
    QObject::connect(&m_windowCheck, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "MORVEX"_L1)
                log(u"Fenster \""_s + widget->windowTitle() + u'"');
        }
    });
    m_windowCheck.start(0);
    m_office->start();
    scheduleLabelStop(intervalSeconds);
    return {};
}

void DemoRun::scheduleLabelStop(int intervalSeconds)
{
    m_labelStop.setSingleShot(true);
    QObject::connect(&m_labelStop, &QTimer::timeout, [this, intervalSeconds] {
        const QString queue = m_queues.labels;
        if (!m_printers->stopQueue(queue, kLabelStopReason)) {
            log(u"Der Drucker %1 kann nicht angehalten werden: %2"_s.arg(queue, m_printers->errorString()));
            return;
        }
        log(u"Drucker %1 angehalten (%2), für %3 s"_s.arg(queue, kLabelStopReason)
                .arg(kLabelStopIntervals * intervalSeconds));
        m_labelStart.start(kLabelStopIntervals * intervalSeconds * 1000);
    });
    m_labelStart.setSingleShot(true);
    QObject::connect(&m_labelStart, &QTimer::timeout, [this] {
        const QString queue = m_queues.labels;
        if (m_printers->startQueue(queue))
            log(u"Drucker %1 wieder mit Etiketten"_s.arg(queue));
        else
            log(u"Der Drucker %1 kann nicht wieder gestartet werden: %2"_s.arg(queue, m_printers->errorString()));
    });
    m_labelStop.start(kLabelStopAfterIntervals * intervalSeconds * 1000);
}

DemoMode::DemoMode() = default;
DemoMode::~DemoMode() = default;

void DemoMode::addOptions(QCommandLineParser &options)
{
    options.addOption(QCommandLineOption(
        kDemoOption,
        u"Demo mode: a stand-in back office and printers inside this program, in a folder of its own "
        u"(default: $XDG_DATA_HOME/morvex-connector/demo)."_s));
    options.addOption(QCommandLineOption(
        kIntervalOption,
        u"Demo mode: polling interval and pace of new orders in seconds (default: %1)."_s.arg(kDefaultIntervalSeconds),
        u"SECONDS"_s));
    options.addOption(QCommandLineOption(
        kPrintDelayOption, u"Demo mode: the print delay setting, in seconds (default: off)."_s, u"SECONDS"_s));
}

bool DemoMode::startIfRequested(const QCommandLineParser &options)
{
    if (!options.isSet(kDemoOption))
        return true;
    const auto fail = [](const QString &message) {
        tell(u"Demo: "_s + message);
        // A box only where someone can see and close it.
        if (QGuiApplication::platformName() != "offscreen"_L1)
            dialogs::showError(message);
        return false;
    };
    int printDelay = 0;
    if (options.isSet(kPrintDelayOption)) {
        bool ok = false;
        printDelay = options.value(kPrintDelayOption).toInt(&ok);
        if (!ok || printDelay < 1 || printDelay > 60)
            return fail(u"--demo-print-delay braucht eine Zahl von Sekunden zwischen 1 und 60."_s);
    }
    int interval = kDefaultIntervalSeconds;
    if (options.isSet(kIntervalOption)) {
        bool ok = false;
        interval = options.value(kIntervalOption).toInt(&ok);
        if (!ok || interval < 1 || interval > 3600)
            return fail(u"--demo-interval braucht eine Zahl von Sekunden zwischen 1 und 3600."_s);
    }
    const QString given = options.value(u"program-folder"_s);
    const QString folder = given.isEmpty() ? defaultFolder() : QDir(given).absolutePath();
    if (folder.isEmpty())
        return fail(u"Es gibt keinen Datenordner für den Demo-Modus (XDG_DATA_HOME, HOME)."_s);
    m_run = std::make_unique<DemoRun>();
    if (const QString error = m_run->start(folder, interval, printDelay); !error.isEmpty()) {
        m_run.reset();
        return fail(error);
    }
    return true;
}

} // namespace demo
