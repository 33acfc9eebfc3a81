#pragma once

#include "support/capture_printer.h"
#include "support/cups_test_server.h"

#include <QStringList>

#include <map>
#include <memory>

namespace testsupport {

// A private CUPS spooler with one capture printer per name, for tests that print.
class TestSpooler
{
public:
    // The first printer becomes the default.
    explicit TestSpooler(const QStringList &printers);
    Q_DISABLE_COPY_MOVE(TestSpooler)

    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    CupsTestServer &cups() { return m_cups; }
    CapturePrinter *printer(const QString &name) const;
    // Forgets the captured jobs, after waiting (at most 10 s) for the jobs the spooler is still working on and for
    // every job it completed to reach its capture printer: a job of the last test that arrives a moment late must
    // not count as one of the next test's.
    void clearJobs();

private:
    CupsTestServer m_cups;
    std::map<QString, std::unique_ptr<CapturePrinter>> m_printers;
    QString m_error;
};

} // namespace testsupport
