/*
 * Runs PostScript through the gs program by way of two files in a temporary directory, which is
 * deleted with them on return, and reports each failed step as an empty result plus a message
 * written through error, which must therefore not be null.
 */
#include "support/rendered_pdf.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace testsupport {

const QByteArray kA4LabelPostScript
    = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n0 setgray 100 100 moveto 300 0 rlineto 0 500 rlineto "
      "-300 0 rlineto closepath fill\nshowpage\n";

QByteArray renderedPdf(const QByteArray &postScript, QString *error)
{
    QTemporaryDir dir;
    QFile source(dir.filePath(u"page.ps"_s));
    if (!dir.isValid() || !source.open(QIODevice::WriteOnly) || source.write(postScript) != postScript.size()) {
        *error = u"PostScript not written: "_s + source.errorString();
        return {};
    }
    // Closing flushes what QFile still buffers; without it gs could read a truncated or empty
    // page.
    source.close();
    const QString target = dir.filePath(u"page.pdf"_s);
    QProcess gs;
    gs.start(u"gs"_s, {u"-q"_s, u"-o"_s, target, u"-sDEVICE=pdfwrite"_s, source.fileName()});
    if (!gs.waitForFinished(60000) || gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0) {
        *error = u"gs failed: "_s + gs.errorString() + u' ' + QString::fromLocal8Bit(gs.readAllStandardError());
        gs.kill();
        return {};
    }
    QFile pdf(target);
    if (!pdf.open(QIODevice::ReadOnly)) {
        *error = u"PDF not readable: "_s + pdf.errorString();
        return {};
    }
    return pdf.readAll();
}

} // namespace testsupport
