// The file names and lines of the bill, DHL label and GLS label downloads.
#include "documents/download_kind.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the file names and the user-visible texts of three kinds of download. A row names its
// kind and step as plain values; kindNamed and linesOf turn these into a DownloadKind and a call
// to the matching downloadlines function, and the returned lines are compared with the expected
// ones. Each line carries its target, pane or log file, so the tables fix where a text goes and in
// which order as well as its wording.
Q_DECLARE_METATYPE(DownloadLine)

namespace {

// The downloadlines functions take different arguments, so a row cannot simply hold a pointer to
// one. It holds one of these values instead, and linesOf supplies the arguments.
enum class Step { BeforeRequest, GivenUp, Arrived, Printing, NotPrinted, Missing };

DownloadLine pane(const QString &text)
{
    return {DownloadLine::Sink::Pane, text};
}

DownloadLine logFile(const QString &text)
{
    return {DownloadLine::Sink::LogFile, text};
}

// Any name other than "bill" and "dhl" gives the GLS label, so a further kind needs its own branch
// here before rows can use it.
const DownloadKind &kindNamed(const QString &name)
{
    if (name == u"bill")
        return downloadkinds::bill();
    return name == u"dhl" ? downloadkinds::dhlLabel() : downloadkinds::glsLabel();
}

// The arguments are fixed here, and the expected texts repeat them: name 123, the address ending
// in /x, 42 bytes and the path /p/folder/123. Changing one means changing the rows that quote it.
DownloadLines linesOf(Step step, const DownloadKind &kind)
{
    switch (step) {
    case Step::BeforeRequest: return downloadlines::beforeRequest(kind, u"123"_s, u"https://a.morvex.de/x"_s);
    case Step::GivenUp: return downloadlines::givenUp(kind, u"123"_s);
    case Step::Arrived: return downloadlines::arrived(kind, u"123"_s, 42);
    case Step::Printing: return downloadlines::printing(kind, u"123"_s);
    case Step::NotPrinted: return downloadlines::notPrinted(kind, u"123"_s);
    // This step gets a path where the others get a name, and the path appears in the text exactly
    // as passed, with no extension added.
    case Step::Missing: return downloadlines::missing(kind, u"/p/folder/123"_s);
    }
    // All enumerators return above; this gives the function a result for a value outside the enum,
    // which the language permits.
    return {};
}

} // namespace

// The declaration specializes a Qt template, so it has to stand at global scope and cannot move
// into the unnamed namespace beside the enum.
Q_DECLARE_METATYPE(Step)

namespace QTest {
// Gives Qt Test a readable text for a line when a comparison fails. Qt Test frees the returned
// array itself, which is why the text is copied with qstrdup and not returned from a temporary.
template <> char *toString(const DownloadLine &line)
{
    const QString sink = line.sink == DownloadLine::Sink::Pane ? u"pane: "_s : u"log file: "_s;
    return qstrdup((sink + line.text).toUtf8().constData());
}
} // namespace QTest

class TestDownloadKind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileNames_data();
    void fileNames();
    void lines_data();
    void lines();
    void alerts_data();
    void alerts();
};

// The folder and the extension both come from the kind: the two labels share a folder, but GLS
// label data is stored as .txt and the other kinds as .pdf. The paths are relative.
void TestDownloadKind::fileNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("bill") << u"bill"_s << u"123e"_s << u"Rechnungen/123e.pdf"_s;
    QTest::newRow("DHL label") << u"dhl"_s << u"D1"_s << u"Versandlabel/D1.pdf"_s;
    QTest::newRow("converted DHL label") << u"dhl"_s << u"D1_conv"_s << u"Versandlabel/D1_conv.pdf"_s;
    QTest::newRow("GLS label data") << u"gls"_s << u"G1"_s << u"Versandlabel/G1.txt"_s;
}

void TestDownloadKind::fileNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QCOMPARE(downloadFileName(kindNamed(kind), name), fileName);
}

void TestDownloadKind::lines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Step>("step");
    QTest::addColumn<DownloadLines>("expected");

    // The pane hears about the bill before anything is logged, and the address comes last. The log
    // lines start with a prefix that depends on the kind; the pane text has none.
    QTest::newRow("bill announced before its address")
        << u"bill"_s << Step::BeforeRequest
        << DownloadLines{pane(u"Rechnung 123.pdf wird heruntergeladen."_s),
                         logFile(u"download_bill: Rechnung 123.pdf wird heruntergeladen."_s),
                         logFile(u"download_bill: https://a.morvex.de/x"_s)};
    QTest::newRow("DHL label: only the address")
        << u"dhl"_s << Step::BeforeRequest << DownloadLines{logFile(u"download_label: https://a.morvex.de/x"_s)};
    // An empty list is a real expectation here: the step must stay silent for this kind.
    QTest::newRow("GLS label: nothing before the request") << u"gls"_s << Step::BeforeRequest << DownloadLines{};

    QTest::newRow("bill given up: log file first")
        << u"bill"_s << Step::GivenUp
        << DownloadLines{logFile(u"download_bill: Konnte Rechnung 123.pdf nicht herunterladen."_s),
                         pane(u"Konnte Rechnung 123.pdf nicht herunterladen."_s)};
    QTest::newRow("DHL label given up: pane first")
        << u"dhl"_s << Step::GivenUp
        << DownloadLines{pane(u"Konnte Versandlabel 123.pdf nicht herunterladen."_s),
                         logFile(u"download_label: Konnte Versandlabel 123.pdf nicht herunterladen."_s)};
    // The log line gives the try instead of the document. givenUp receives only the kind and the
    // name, so the 3 does not come from the caller.
    QTest::newRow("GLS label given up: the last try once more")
        << u"gls"_s << Step::GivenUp
        << DownloadLines{pane(u"Konnte GLS-Versandlabel 123.pdf nicht herunterladen."_s),
                         logFile(u"download_label_gls: Fehler bei der Abfrage: Versuch 3"_s)};

    // The size goes to the log file only, and only for a bill. The DHL row below passes the same
    // 42 bytes and must not show them.
    QTest::newRow("bill arrived with its size")
        << u"bill"_s << Step::Arrived
        << DownloadLines{pane(u"Rechnung 123.pdf wurde heruntergeladen."_s),
                         logFile(u"download_bill: Rechnung 123.pdf (42 byte) wurde heruntergeladen."_s)};
    QTest::newRow("DHL label arrived")
        << u"dhl"_s << Step::Arrived
        << DownloadLines{pane(u"Versandlabel 123.pdf wurde heruntergeladen."_s),
                         logFile(u"download_label: Versandlabel 123.pdf wurde heruntergeladen."_s)};
    QTest::newRow("GLS label arrived: pane only")
        << u"gls"_s << Step::Arrived << DownloadLines{pane(u"GLS-Label 123.txt wurde heruntergeladen."_s)};

    QTest::newRow("bill print: its own line only") << u"bill"_s << Step::Printing << DownloadLines{};
    QTest::newRow("DHL label print announced")
        << u"dhl"_s << Step::Printing << DownloadLines{pane(u"Versandlabel 123.pdf wird gedruckt."_s)};
    QTest::newRow("GLS label print announced")
        << u"gls"_s << Step::Printing << DownloadLines{pane(u"GLS-Label 123.txt wird gedruckt."_s)};

    // Same order as on arrival, pane before log file; a bill that was given up is the case where
    // the log file comes first.
    QTest::newRow("bill not printed") << u"bill"_s << Step::NotPrinted
                                      << DownloadLines{
                                             pane(u"Rechnung 123.pdf wird nicht gedruckt."_s),
                                             logFile(u"download_bill: Rechnung 123.pdf wird nicht gedruckt."_s)};
    QTest::newRow("DHL label not printed: pane only")
        << u"dhl"_s << Step::NotPrinted << DownloadLines{pane(u"Versandlabel 123.pdf wird nicht gedruckt."_s)};
    QTest::newRow("GLS label not printed: pane only")
        << u"gls"_s << Step::NotPrinted << DownloadLines{pane(u"GLS-Label 123.txt wird nicht gedruckt."_s)};

    QTest::newRow("bill missing") << u"bill"_s << Step::Missing
                                  << DownloadLines{
                                         pane(u"Rechnung (/p/folder/123) nicht vorhanden."_s),
                                         logFile(u"download_bill: Rechnung (/p/folder/123) nicht vorhanden."_s)};
    QTest::newRow("DHL label missing")
        << u"dhl"_s << Step::Missing
        << DownloadLines{pane(u"Versandlabel (/p/folder/123) nicht vorhanden."_s),
                         logFile(u"download_label: Versandlabel (/p/folder/123) nicht vorhanden."_s)};
    QTest::newRow("GLS label missing: pane only")
        << u"gls"_s << Step::Missing << DownloadLines{pane(u"GLS-Label (/p/folder/123) nicht vorhanden."_s)};
}

void TestDownloadKind::lines()
{
    QFETCH(QString, kind);
    QFETCH(Step, step);
    QFETCH(DownloadLines, expected);
    QCOMPARE(linesOf(step, kindNamed(kind)), expected);
}

void TestDownloadKind::alerts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("alert");
    // The shared ending starts with a blank and holds the bare name 7, since the alert shows no
    // file extension.
    const QString tail = u" 7 konnte nicht heruntergeladen werden. Bitte Druck kontrollieren"_s;
    // The QString around the sum makes a finished string of it. With QStringBuilder enabled, +
    // yields a builder type, which would not fit the column.
    QTest::newRow("bill") << u"bill"_s << QString(u"Client-Fehler: Rechnung"_s + tail);
    QTest::newRow("DHL label") << u"dhl"_s << QString(u"Client-Fehler: Versandlabel"_s + tail);
    // The alert uses the longer word GLS-Versandlabel, as the pane does on giving up, while the
    // arrival and print lines say GLS-Label.
    QTest::newRow("GLS label") << u"gls"_s << QString(u"Client-Fehler: GLS-Versandlabel"_s + tail);
}

void TestDownloadKind::alerts()
{
    QFETCH(QString, kind);
    QFETCH(QString, alert);
    QCOMPARE(downloadlines::givenUpAlert(kindNamed(kind), u"7"_s), alert);
}

QTEST_GUILESS_MAIN(TestDownloadKind)
#include "tst_download_kind.moc"
