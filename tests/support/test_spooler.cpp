#include "support/test_spooler.h"

#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace testsupport {

TestSpooler::TestSpooler(const QStringList &printers)
{
    if (!m_cups.isRunning()) {
        m_error = m_cups.errorString();
        return;
    }
    for (const QString &name : printers) {
        auto capture = std::make_unique<CapturePrinter>();
        if (!capture->isListening() || !m_cups.addPrinter(name, capture->port())) {
            m_error = u"printer %1 could not be set up: %2"_s.arg(name, m_cups.errorString());
            return;
        }
        m_printers[name] = std::move(capture);
    }
    if (!printers.isEmpty() && !m_cups.setDefaultPrinter(printers.first()))
        m_error = u"default printer could not be set: "_s + m_cups.errorString();
}

CapturePrinter *TestSpooler::printer(const QString &name) const
{
    const auto found = m_printers.find(name);
    return found == m_printers.end() ? nullptr : found->second.get();
}

void TestSpooler::clearJobs()
{
    const auto settled = [this] {
        std::map<QString, qsizetype> completed;
        for (const SpooledJob &job : m_cups.jobs()) {
            if (job.state == SpooledJob::State::Pending || job.state == SpooledJob::State::Processing)
                return false;
            if (job.state == SpooledJob::State::Completed)
                ++completed[job.printer];
        }
        // Each completed job made one connection to its printer (a connection without bytes counts too).
        for (const auto &[name, capture] : m_printers) {
            if (completed[name] > capture->receivedCount())
                return false;
        }
        return true;
    };
    // A job left unfinished is the test's own business: after the bound the captures are cleared all the same.
    [[maybe_unused]] const bool quiet = waitFor(settled, 10000);
    for (auto &[name, capture] : m_printers)
        capture->clear();
}

} // namespace testsupport
