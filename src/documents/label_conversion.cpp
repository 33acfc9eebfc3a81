#include "documents/label_conversion.h"

#include "base/clock.h"
#include "base/int_conversion.h"
#include "base/shutdown.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

std::optional<LabelTransform> labelTransform(const QString &scale, const QString &moveX, const QString &moveY,
                                             QString *badText)
{
    LabelTransform transform;
    const auto x = strToInt(moveX);
    const auto y = strToInt(moveY);
    for (const auto &[value, text] : {std::pair{x, moveX}, std::pair{y, moveY}}) {
        if (!value) {
            if (badText)
                *badText = text;
            return std::nullopt;
        }
    }
    transform.moveX = *x;
    transform.moveY = *y;
    const bool scaled = !scale.isEmpty() && scale != u"0";
    if (scaled) {
        // Users write "90%" or a decimal comma; the first number in the text is the percentage.
        static const QRegularExpression number(u"\\d+(?:[.,]\\d+)?"_s);
        const QRegularExpressionMatch match = number.match(scale);
        const double percent = match.hasMatch() ? match.captured().replace(u',', u'.').toDouble() : 0;
        if (percent > 0)
            transform.scalePercent = percent;
        else
            transform.scaleWithoutNumber = true;
    }
    transform.convert = scaled || transform.moveX != 0 || transform.moveY != 0;
    return transform;
}

QStringList ghostscriptArguments(const QString &outputPath, const QString &labelPath, const QString &customSwitches,
                                 const LabelTransform &transform)
{
    QStringList arguments{u"-o"_s, outputPath};
    if (customSwitches.trimmed().isEmpty()) {
        arguments << u"-sDEVICE=pdfwrite"_s << u"-sPAPERSIZE=a5"_s << u"-dFIXEDMEDIA"_s << u"-dPDFFitPage"_s
                  << u"-dCompatibilityLevel=1.4"_s;
    } else {
        arguments << QProcess::splitCommand(customSwitches);
    }
    if (transform.scalePercent != 100 || transform.moveX != 0 || transform.moveY != 0) {
        // Shifts in points on the A5 page, then the scale around its lower left corner.
        const double factor = transform.scalePercent / 100.0;
        arguments << u"-c"_s
                  << u"<</BeginPage {%1 %2 translate %3 %3 scale}>> setpagedevice"_s.arg(transform.moveX)
                         .arg(transform.moveY)
                         .arg(factor, 0, 'g', 6);
    }
    arguments << u"-f"_s << labelPath;
    return arguments;
}

QString argumentsForLog(const QStringList &arguments)
{
    QString line;
    for (const QString &argument : arguments) {
        const bool quote = argument.contains(u' ') || argument.contains(u'\\') || argument.contains(u'/');
        line += u' ' + (quote ? u'"' + argument + u'"' : argument);
    }
    return line;
}

namespace {

// Serves the event loop until the process has ended or `maxMs` real milliseconds have passed; the
// bound is a safety limit and therefore measured, not taken from the (shortened) waits.
bool waitUntilEnded(const QProcess &process, unsigned maxMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (process.state() != QProcess::NotRunning && !Shutdown::requested()) {
        const qint64 left = qint64(maxMs) - elapsed.elapsed();
        if (left <= 0)
            return false;
        Clock::waitMs(quint32(left), &process, &QProcess::stateChanged);
    }
    return process.state() == QProcess::NotRunning;
}

} // namespace

ConversionRun runGhostscript(const QString &program, const QStringList &arguments, unsigned minWaitMs,
                             unsigned maxWaitMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Clock::waitMs(minWaitMs);
    if (!waitUntilEnded(process, maxWaitMs)) {
        process.kill();
        waitUntilEnded(process, 5000);
        if (Shutdown::requested())
            return {false, u"Ghostscript wurde beim Beenden des Programms abgebrochen"_s};
        return {false,
                u"Ghostscript hat nach "_s + QString::number(maxWaitMs / 1000)
                    + u" s nicht geendet und wurde abgebrochen"_s};
    }
    if (process.error() == QProcess::FailedToStart)
        return {false, u"Ghostscript konnte nicht gestartet werden ("_s + program + u"): "_s + process.errorString()};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed().left(300);
        return {false,
                u"Ghostscript meldet Fehler (Exit-Code "_s + QString::number(process.exitCode()) + u"): "_s + output};
    }
    return {true, {}};
}
