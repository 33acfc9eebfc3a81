#include "demo/demo_printers.h"

#include "support/capture_printer.h"
#include "support/cups_test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

using namespace Qt::StringLiterals;

namespace demo {

namespace {

// The highest n of the files <queue>-<n>.* in the folder; 0 when there is none.
int lastJobNumber(const QString &folder, const QString &queue)
{
    const QRegularExpression pattern(u"^"_s + QRegularExpression::escape(queue) + u"-(\\d+)\\.[a-z]+$"_s);
    int last = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            last = qMax(last, match.captured(1).toInt());
    }
    return last;
}

// Called in the capture thread for every complete job. The file appears under its final name only when it is
// complete, so whoever watches the folder never sees half a job.
testsupport::CapturePrinter::JobSink jobWriter(const QString &folder, const QString &queue)
{
    auto counter = std::make_shared<std::atomic_int>(lastJobNumber(folder, queue));
    return [folder, queue, counter](const QByteArray &job) {
        if (job.isEmpty())
            return;
        const QString extension = job.startsWith("%PDF") ? u".pdf"_s : u".prn"_s;
        const QString path = folder + u'/' + queue + u'-' + QString::number(++*counter) + extension;
        QFile file(path + u".part"_s);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(job) != job.size()) {
            qWarning("Demo printer %s: cannot write %s: %s", qPrintable(queue), qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
            return;
        }
        file.close();
        QFile::remove(path);
        QFile::rename(file.fileName(), path);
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

} // namespace demo
