#pragma once

#include "platform/printing.h"

#include <QObject>
#include <QString>

#include <memory>

// Sends printer-language data (ZPL and the like) unchanged to a printer as one raw spooler job.
// Unlike a silent spooler call, every step reports whether it worked.
class TSvCustomRawPrinter : public QObject
{
    Q_OBJECT

public:
    explicit TSvCustomRawPrinter(QObject *parent = nullptr);
    ~TSvCustomRawPrinter() override;

    QString PrinterName() const { return FPrinterName; }
    // A display name "Printer on Port" names the printer before " on ".
    void setPrinterName(const QString &name);
    QString JobTitle() const { return FJobTitle; }
    void setJobTitle(const QString &title) { FJobTitle = title; }

    bool Open();
    bool Close();
    bool Print(const QByteArray &data);
    // The whole file as one job, read in blocks of up to 4,096 bytes; printer and file are always
    // closed again. False with errorString() when the file, the printer or a write failed.
    bool FilePrint(const QString &fileName);

    QString errorString() const { return m_error; }
    // Told the queue's state and the spooler's number of the job as the job is opened (on the calling thread).
    void setHooks(platform::SubmitHooks hooks) { m_hooks = std::move(hooks); }
    // The spooler's number of the last job opened, 0 before.
    int jobId() const { return m_jobId; }

protected:
    QString FPrinterName;
    QString FJobTitle;
    std::unique_ptr<platform::RawPrintJob> Handle;

private:
    QString m_error;
    platform::SubmitHooks m_hooks;
    int m_jobId = 0;
};

class TSvRawPrinter : public TSvCustomRawPrinter
{
    Q_OBJECT
    Q_PROPERTY(QString PrinterName READ PrinterName WRITE setPrinterName)
    Q_PROPERTY(QString JobTitle READ JobTitle WRITE setJobTitle)

public:
    using TSvCustomRawPrinter::TSvCustomRawPrinter;
};
