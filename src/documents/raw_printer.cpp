#include "documents/raw_printer.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kBlockSize = 4096;
}

TSvCustomRawPrinter::TSvCustomRawPrinter(QObject *parent)
    : QObject(parent)
{
}

TSvCustomRawPrinter::~TSvCustomRawPrinter() = default;

void TSvCustomRawPrinter::setPrinterName(const QString &name)
{
    const qsizetype on = name.indexOf(u" on "_s);
    FPrinterName = on >= 0 ? name.left(on) : name;
}

bool TSvCustomRawPrinter::Open()
{
    Handle = std::make_unique<platform::RawPrintJob>();
    if (Handle->open(FPrinterName, FJobTitle, m_hooks)) {
        m_jobId = Handle->jobId();
        return true;
    }
    m_error = Handle->errorString();
    Handle.reset();
    return false;
}

bool TSvCustomRawPrinter::Close()
{
    if (!Handle)
        return false;
    const bool finished = Handle->finish();
    if (!finished)
        m_error = Handle->errorString();
    Handle.reset();
    return finished;
}

bool TSvCustomRawPrinter::Print(const QByteArray &data)
{
    if (!Handle) {
        m_error = u"Drucker ist nicht geöffnet"_s;
        return false;
    }
    if (Handle->write(data))
        return true;
    m_error = Handle->errorString();
    return false;
}

bool TSvCustomRawPrinter::FilePrint(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = fileName + u": "_s + file.errorString();
        return false;
    }
    if (!Open())
        return false;
    bool ok = true;
    while (ok) {
        const QByteArray block = file.read(kBlockSize);
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                m_error = fileName + u": "_s + file.errorString();
                ok = false;
            }
            break;
        }
        ok = Print(block);
    }
    if (!ok) {
        // Nothing of a broken job may print as if it were the label.
        Handle->cancel();
        Handle.reset();
        return false;
    }
    return Close();
}
