#include "printing/pdf_page_size.h"

#include "base/clock.h"
#include "base/shutdown.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>

using namespace Qt::StringLiterals;

namespace printing {

namespace {

constexpr double kMmPerPoint = 25.4 / 72;
constexpr int kKillWaitMs = 5000;
constexpr qsizetype kReasonLength = 300;

// Starts the line, of its own, that carries the page's boxes.
const QByteArray kMarker = QByteArrayLiteral("morvex-page");

// Prints the first page's boxes, rotation and user unit on one marked line, each key followed by its numbers ("x"
// for anything that is not a number), e.g. "morvex-page MediaBox 0 0 283.46 425.2 Rotate 90". The PDF interpreter
// of Ghostscript 9.56 and later hands over the page's values with what the page inherits resolved; nothing of the
// page is drawn. The file's name comes in as a string parameter, never as PostScript text.
const QString kPageBoxesProgram = u"/morvexnumber { dup type dup /integertype eq exch /realtype eq or "
                                  "{ =only } { pop (x) print } ifelse } bind def\n"
                                  "/morvexentry { 2 copy known { ( ) print dup =only 1 index exch get "
                                  "dup type dup /arraytype eq exch /packedarraytype eq or "
                                  "{ { ( ) print morvexnumber } forall } { ( ) print morvexnumber } ifelse } "
                                  "{ pop } ifelse } bind def\n"
                                  "MorvexLabel (r) file runpdfbegin\n"
                                  "pdfpagecount 1 ge { 1 pdfgetpage } { null } ifelse\n"
                                  "dup null eq { pop } { (\\nmorvex-page) print "
                                  "/MediaBox morvexentry /CropBox morvexentry /Rotate morvexentry "
                                  "/UserUnit morvexentry pop () = } ifelse\n"_s;

std::optional<QRectF> boxFrom(const QList<double> &numbers)
{
    if (numbers.size() != 4)
        return std::nullopt;
    return QRectF(QPointF(numbers[0], numbers[1]), QPointF(numbers[2], numbers[3]));
}

// The boxes of the marked line; a value that is not all numbers counts as absent.
PageBoxes parseBoxes(const QByteArray &line)
{
    PageBoxes page;
    QByteArray key;
    QList<double> numbers;
    bool allNumbers = true;
    const auto take = [&] {
        if (!allNumbers)
            return;
        if (key == "MediaBox")
            page.mediaBox = boxFrom(numbers);
        else if (key == "CropBox")
            page.cropBox = boxFrom(numbers);
        else if (key == "Rotate" && numbers.size() == 1)
            page.rotate = numbers[0];
        else if (key == "UserUnit" && numbers.size() == 1 && numbers[0] > 0)
            page.userUnit = numbers[0];
    };
    const QList<QByteArray> tokens = line.simplified().split(' ');
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QByteArray &token = tokens[i];
        if (token == "MediaBox" || token == "CropBox" || token == "Rotate" || token == "UserUnit") {
            take();
            key = token;
            numbers.clear();
            allNumbers = true;
        } else {
            bool ok = false;
            numbers.append(token.toDouble(&ok));
            allNumbers = allNumbers && ok;
        }
    }
    take();
    return page;
}

QString outputForReason(const QByteArray &output)
{
    return QString::fromLocal8Bit(output).simplified().left(kReasonLength);
}

std::optional<QSizeF> fail(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

std::optional<QSizeF> shownPageSizeMm(const PageBoxes &page)
{
    // Viewers take a box by its corners, whichever corners they are.
    const QRectF media = page.mediaBox.value_or(QRectF()).normalized();
    if (media.isEmpty())
        return std::nullopt;
    QRectF shown = media;
    if (page.cropBox) {
        const QRectF clipped = page.cropBox->normalized().intersected(media);
        if (!clipped.isEmpty())
            shown = clipped;
    }
    QSizeF size = shown.size() * page.userUnit * kMmPerPoint;
    // Only quarter turns are valid; viewers show a page with any other value unturned.
    const double turns = page.rotate / 90;
    if (turns == std::round(turns) && std::fmod(std::abs(turns), 2) == 1)
        size.transpose();
    return size;
}

QStringList pageSizeArguments(const QString &pdfPath)
{
    return {u"-q"_s,
            u"-dSAFER"_s,
            u"-dNODISPLAY"_s,
            u"-dNOPAUSE"_s,
            u"-dBATCH"_s,
            u"-sMorvexLabel="_s + pdfPath,
            u"--permit-file-read="_s + pdfPath,
            u"-c"_s,
            kPageBoxesProgram};
}

std::optional<QSizeF> pdfPageSizeMm(const QString &ghostscript, const QString &pdfPath, QString *why,
                                    unsigned maxWaitMs)
{
    const QString fileName = QFileInfo(pdfPath).fileName();
    if (!QFileInfo(pdfPath).isFile())
        return fail(why, u"Die Datei "_s + pdfPath + u" ist nicht vorhanden"_s);
    // In SAFER mode Ghostscript may still read and write its temporary folder: an empty one of its own keeps every
    // other file of the system's temporary folder out of its reach.
    const QTemporaryDir privateTemp(QDir::tempPath() + u"/morvex-gs-XXXXXX"_s);
    if (!privateTemp.isValid())
        return fail(why, u"Kein temporärer Ordner für Ghostscript: "_s + privateTemp.errorString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"TMPDIR"_s, u"TEMP"_s, u"TMP"_s})
        environment.insert(name, privateTemp.path());
    // Options from the environment come before the command line and could weaken it.
    environment.remove(u"GS_OPTIONS"_s);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ghostscript, pageSizeArguments(pdfPath));
    // The bound is a safety limit and therefore measured, not taken from the (possibly shortened) waits.
    QElapsedTimer elapsed;
    elapsed.start();
    while (process.state() != QProcess::NotRunning && !Shutdown::requested()) {
        const qint64 left = qint64(maxWaitMs) - elapsed.elapsed();
        if (left <= 0)
            break;
        Clock::waitMs(quint32(left), &process, &QProcess::stateChanged);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kKillWaitMs);
        if (Shutdown::requested())
            return fail(why, u"Ghostscript wurde beim Beenden des Programms abgebrochen"_s);
        return fail(why,
                    u"Ghostscript hat die Seitengröße von %1 nach %2 s nicht gelesen und wurde abgebrochen"_s.arg(
                        fileName, QString::number(maxWaitMs / 1000.0).replace(u'.', u',')));
    }
    if (process.error() == QProcess::FailedToStart)
        return fail(why,
                    u"Ghostscript konnte nicht gestartet werden ("_s + ghostscript + u"): "_s + process.errorString());
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit)
        return fail(why,
                    u"Ghostscript ist beim Lesen von "_s + fileName + u" abgestürzt: "_s + outputForReason(output));
    if (process.exitCode() != 0)
        return fail(why,
                    u"Ghostscript meldet Fehler beim Lesen von %1 (Exit-Code %2): %3"_s.arg(
                        fileName, QString::number(process.exitCode()), outputForReason(output)));

    // The last marked line: the interpreter's messages before it may quote the file.
    QByteArray marked;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(kMarker))
            marked = line;
    }
    if (marked.isEmpty())
        return fail(why, u"Ghostscript findet in %1 keine erste Seite: %2"_s.arg(fileName, outputForReason(output)));
    const std::optional<QSizeF> size = shownPageSizeMm(parseBoxes(marked));
    if (!size)
        return fail(why, u"Die erste Seite von "_s + fileName + u" nennt keine Größe (MediaBox)"_s);
    return size;
}

} // namespace printing
