// The central print operation for PDF documents.
#include "app/tmorvex.h"

#include "base/int_conversion.h"
#include "base/program_folder.h"
#include "base/shutdown.h"
#include "platform/pdf_print.h"
#include "printing/pdf_page_size.h"
#include "printing/print_desk.h"
#include "printing/print_jobs_page.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
const QString kPdfApplicationWindow = u"Adobe Acrobat Pro"_s;
}

void TMORVEX::setupSpoolerNotices()
{
    const QPointer<TMORVEX> window(this);
    platform::setSpoolerNotices({[window](const QString &what) {
                                     if (window)
                                         window->logger(u"Warte auf den Druckdienst: "_s + what);
                                 },
                                 [window](const QString &what, const platform::PrintJobResult &late) {
                                     if (!window)
                                         return;
                                     // The caller went on without this job; it is not handed over again, so it prints
                                     // at most once.
                                     if (window->m_printDesk)
                                         window->m_printDesk->lateResult(late);
                                     if (late.ok)
                                         window->AddToLog(u"PrintDocument: Druckdienst hat "_s + what
                                                          + u" nach Ablauf der Wartezeit doch angenommen (Auftrag "_s
                                                          + QString::number(late.jobId) + u')');
                                     else
                                         window->AddToLog(u"PrintDocument: Druckauftrag "_s + what
                                                          + u" nach Ablauf der Wartezeit fehlgeschlagen: "_s
                                                          + late.error);
                                 }});
}

void TMORVEX::setupPrintDesk()
{
    m_printDesk = std::make_unique<PrintDesk>();
    const JobFollower &follower = m_printDesk->follower();
    connect(&follower, &JobFollower::jobCompleted, this, [this](const JobFollower::Job &job) {
        AddToLog(u"Druckdienst: Auftrag "_s + QString::number(job.jobId) + u" ("_s + job.what + u" auf "_s + job.printer
                 + u") ist gedruckt."_s);
    });
    connect(&follower, &JobFollower::jobFailed, this, [this](const JobFollower::Job &job, const QString &problem) {
        report_print_failure(u"Druckdienst"_s,
                             job.what + u" auf Drucker "_s + job.printer + u" wurde nicht gedruckt: "_s + problem);
    });
    connect(&follower, &JobFollower::queueBlocked, this,
            [this](const QString &, const QString &text, const QStringList &waiting) {
                report_print_failure(u"Druckdienst"_s, text + u". Es wartet: "_s + waiting.join(u", "_s));
            });
    connect(&follower, &JobFollower::queueResumed, this, [this](const QString &printer) {
        log_both(u"Druckdienst"_s, u"Drucker "_s + printer + u" druckt wieder."_s);
    });
    connect(m_printDesk.get(), &PrintDesk::mediaMismatch, this,
            [this](const QString &text) { report_print_failure(u"Druckdienst"_s, text); });
    connect(m_printDesk.get(), &PrintDesk::journalFailure, this,
            [this](const QString &line) { AddToLog(u"Druckjournal: "_s + line); });
    // Handed over from the event loop, never inside the follow-up's own handler.
    connect(m_printDesk.get(), &PrintDesk::resubmit, this, &TMORVEX::hand_over_again, Qt::QueuedConnection);
    Druckauftraege->start(*m_printDesk);
    connect(Druckauftraege, &PrintJobsPage::reprintRequested, this, &TMORVEX::reprint_from_journal);
}

void TMORVEX::open_print_journal()
{
    QString error;
    if (!m_printDesk->open(ProgramFolder::filePath(u"Druckjournal.sqlite"_s), &error))
        log_both(u"Druckjournal"_s,
                 u"Das Druckjournal kann nicht geöffnet werden, Druckaufträge werden nicht "
                 "aufgezeichnet: "_s
                     + error);
    else if (!error.isEmpty())
        AddToLog(u"Druckjournal: "_s + error);
}

void TMORVEX::hand_over_again(const PrintJournal::Entry &entry, const QString &why)
{
    if (Shutdown::requested())
        return;
    log_both(u"Druckjournal"_s,
             PrintDesk::what(entry.kind, entry.file) + u" wird erneut an Drucker "_s + entry.printer + u" übergeben ("_s
                 + why + u")."_s);
    // To the queue it was meant for, which is the one that takes jobs again.
    if (entry.kind == u"Versandlabel"_s) {
        print_label_as(entry.document, entry.row, entry.printer);
        return;
    }
    if (entry.kind == u"GLS-Label"_s) {
        print_label_gls_as(entry.document, entry.row, entry.printer);
        return;
    }
    const bool label = PrintDesk::isLabelKind(entry.kind);
    print_pdf_recorded(entry.row, entry.kind, entry.file, entry.printer,
                       label ? check_label_adobe->isChecked() : check_bill_adobe->isChecked());
}

void TMORVEX::reprint_from_journal(const PrintJournal::Entry &entry, const QString &printer)
{
    log_both(u"Druckjournal"_s,
             PrintDesk::what(entry.kind, entry.file) + u" wird erneut gedruckt auf Drucker "_s + printer + u'.');
    const qint64 row = m_printDesk->begin({entry.kind, entry.document, entry.file, printer, true});
    if (entry.kind == u"Versandlabel"_s) {
        print_label_as(entry.document, row, printer);
        return;
    }
    if (entry.kind == u"GLS-Label"_s) {
        print_label_gls_as(entry.document, row, printer);
        return;
    }
    const bool label = PrintDesk::isLabelKind(entry.kind);
    print_pdf_recorded(row, entry.kind, entry.file, printer,
                       label ? check_label_adobe->isChecked() : check_bill_adobe->isChecked());
}

PrintJobsPage *TMORVEX::printJobsPage() const
{
    return Druckauftraege;
}

bool TMORVEX::PrintDocument(const QString &doc, const QString &pdrv, bool byPdfApplication, const QString &kind)
{
    // Recorded before any wait: a program ended during the delay hands the document over at its next start.
    const qint64 row = QFile::exists(doc) && !pdrv.isEmpty()
        ? m_printDesk->begin({kind, QFileInfo(doc).completeBaseName(), doc, pdrv})
        : 0;
    return print_pdf_recorded(row, kind, doc, pdrv, byPdfApplication);
}

std::optional<QSizeF> TMORVEX::label_page_size(const QString &file)
{
    QString why;
    const QString ghostscript
        = platform::ghostscriptProgram(ProgramFolder::filePath(u"GhostView/gsscript/bin/gswin32c.exe"_s));
    const std::optional<QSizeF> size = printing::pdfPageSizeMm(ghostscript, file, &why);
    // Unknown, the label still prints: the check only warns.
    if (!size && !Shutdown::requested())
        AddToLog(u"Druckdienst: Seitengröße von "_s + QFileInfo(file).fileName() + u" nicht lesbar: "_s + why);
    return size;
}

bool TMORVEX::print_pdf_recorded(qint64 row, const QString &kind, const QString &doc, const QString &pdrv,
                                 bool byPdfApplication)
{
    PrintDesk::Order order{kind, QFileInfo(doc).completeBaseName(), doc, pdrv};
    const QString delay = combobox_druckverzoegerung->currentText();
    if (check_druckverzoegerung->isChecked() && !delay.isEmpty()) {
        if (const auto seconds = strToInt(delay)) {
            if (*seconds > 0)
                wait_ms(quint32(*seconds) * 1000);
            // Closed during the delay: nothing more is started.
            if (Shutdown::requested())
                return false;
        } else {
            // The list accepts typed text; a wrong delay must not cost the print.
            const QString line
                = u"Druckverzögerung \""_s + delay + u"\" ist keine Zahl, es wird ohne Verzögerung gedruckt."_s;
            logger(line);
            AddToLog(u"PrintDocument: "_s + line);
        }
    }
    const bool exists = QFile::exists(doc);
    logger(u"file exists check:"_s + (exists ? u"-1"_s : u"0"_s));
    if (!exists || pdrv.isEmpty()) {
        m_printDesk->failedBeforeHandover(row, u"Datei nicht mehr vorhanden"_s);
        return false;
    }
    if (PrintDesk::isLabelKind(kind) && m_printDesk->mayReportMedia(pdrv)) {
        order.labelSizeMm = label_page_size(doc);
        if (Shutdown::requested())
            return false;
    }

    platform::PrintJobResult job;
    if (byPdfApplication) {
        job = platform::printWithPdfApplication(doc, pdrv, m_printDesk->hooks(row, order));
        if (platform::topLevelWindowExists(kPdfApplicationWindow)) {
            wait_ms(2000);
            platform::closeTopLevelWindow(kPdfApplicationWindow);
        }
    } else {
        if (!platform::printToolAvailable(gsprintexe)) {
            m_printDesk->failedBeforeHandover(row, u"Druckprogramm fehlt: "_s + gsprintexe);
            return false;
        }
        const QString ghostscript = ProgramFolder::filePath(u"GhostView/gsscript/bin/gswin32c.exe"_s);
        const QString command = platform::printToolCommandLine(gsprintexe, ghostscript, pdrv, doc);
        AddToLog(u"PrintDocument: "_s + command);
        logger(command);
        wait_ms(2000);
        if (Shutdown::requested())
            return false;
        job = platform::startPrintTool(gsprintexe, ghostscript, pdrv, doc, m_printDesk->hooks(row, order));
    }
    m_printDesk->handedOver(row, order, job);
    if (!job.ok) {
        if (byPdfApplication)
            logger(u"Es ist ein Fehler beim Druck uber Adobe aufgetreten. Datei: "_s + doc);
        // A print that the spooler refused must not pass as printed.
        report_print_failure(u"PrintDocument"_s,
                             u"Druckauftrag für "_s + doc + u" auf \""_s + pdrv + u"\" fehlgeschlagen: "_s + job.error);
        return false;
    }
    return true;
}
