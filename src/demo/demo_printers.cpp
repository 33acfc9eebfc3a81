#include "demo/demo_printers.h"

#include "demo/demo_files.h"

#include "support/capture_printer.h"
#include "support/cups_test_server.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>

using namespace Qt::StringLiterals;

namespace demo {

namespace {

// Called in the capture thread for every complete job. The file appears under its final name only when it is
// complete (QSaveFile), so whoever watches the folder never sees half a job.
testsupport::CapturePrinter::JobSink jobWriter(const QString &folder, const QString &queue)
{
    auto counter = std::make_shared<std::atomic_int>(
        highestFileNumber(folder, u"^"_s + QRegularExpression::escape(queue) + u"-(\\d+)\\.[a-z]+$"_s));
    return [folder, queue, counter](const QByteArray &job) {
        if (job.isEmpty())
            return;
        const QString extension = job.startsWith("%PDF") ? u".pdf"_s : u".prn"_s;
        const QString path = folder + u'/' + queue + u'-' + QString::number(++*counter) + extension;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(job) != job.size() || !file.commit())
            qWarning("Demo printer %s: cannot write %s: %s", qPrintable(queue), qPrintable(path),
                     qPrintable(file.errorString()));
    };
}

} // namespace

DemoPrinters::DemoPrinters(const QStringList &queues, const QString &outputFolder)
{
    if (!QDir().mkpath(outputFolder)) {
        m_error = u"Der Ordner %1 kann nicht angelegt werden"_s.arg(QDir::toNativeSeparators(outputFolder));
        return;
    }
    m_cups = std::make_unique<testsupport::CupsTestServer>();
    if (!m_cups->isRunning()) {
        m_error = m_cups->errorString();
        return;
    }
    for (const QString &queue : queues) {
        auto capture = std::make_unique<testsupport::CapturePrinter>(jobWriter(outputFolder, queue));
        if (!capture->isListening() || !m_cups->addPrinter(queue, capture->port())) {
            m_error = u"Drucker %1 kann nicht eingerichtet werden: %2"_s.arg(queue, m_cups->errorString());
            return;
        }
        m_captures.push_back(std::move(capture));
    }
    if (!queues.isEmpty() && !m_cups->setDefaultPrinter(queues.first()))
        m_error = m_cups->errorString();
}

DemoPrinters::~DemoPrinters()
{
    // The scheduler first: no job reaches a capture server that is gone.
    m_cups.reset();
    m_captures.clear();
}

QString DemoPrinters::spoolerFolder() const
{
    return m_cups ? QFileInfo(m_cups->socketPath()).absolutePath() : QString();
}

bool DemoPrinters::stopQueue(const QString &queue, const QString &reason)
{
    if (m_cups && m_cups->stopQueue(queue, reason))
        return true;
    m_error = m_cups ? m_cups->errorString() : QString();
    return false;
}

bool DemoPrinters::startQueue(const QString &queue)
{
    if (m_cups && m_cups->startQueue(queue))
        return true;
    m_error = m_cups ? m_cups->errorString() : QString();
    return false;
}

} // namespace demo
