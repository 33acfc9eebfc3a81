/*
 * Builds fake order paperwork in memory: A4 bills, delivery notes and credit notes, a DHL page, a
 * small product label, and GLS data as ZPL text. Nothing about an order is stored; contentOf
 * derives customer, lines and customer number afresh from a hash of the order number, which is why
 * separate documents for one order agree. The PDF functions then create a Sheet, draw on it top to
 * bottom through shared helpers that take or return a vertical position, and take the bytes with
 * finish as the last step. The GLS function bypasses Sheet and joins text commands instead. The
 * only state shared between calls is constant tables and texts.
 */
#include "demo/demo_documents.h"

#include <QBuffer>
#include <QFont>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace demo {

namespace {

// The pointers refer to string literals, which live as long as the program, so copies of a
// Customer may be kept freely. It also lets the table below be constexpr, which QString members
// would complicate.
struct Customer
{
    const char16_t *company;
    const char16_t *person;
    const char16_t *street;
    const char16_t *city;
};

// The order hash picks an index into this table, so adding, removing or reordering entries changes
// which customer an existing order number gets. The table must not become empty, as contentOf
// indexes it unconditionally.
constexpr std::array kCustomers{
    Customer{u"Bäckerei Sonnenschein GmbH", u"z. Hd. Frau Petra Lindner", u"Am Mühlbach 12", u"79098 Freiburg"},
    Customer{u"Kaiser & Söhne Werkzeuge KG", u"Herrn Jonas Kaiser", u"Industriestraße 47", u"44147 Dortmund"},
    Customer{u"Café Blaue Stunde", u"Frau Mira Okafor", u"Lindenallee 3", u"01067 Dresden"},
    Customer{u"SV Grün-Weiß Lübeck e. V.", u"Herrn Tim Hansen", u"Travemünder Allee 88", u"23568 Lübeck"},
    Customer{u"Atelier Farbraum", u"Frau Lea Brandt", u"Hafenstraße 5", u"20359 Hamburg"},
    Customer{u"Hofladen Wiesengrund", u"Herrn Karl Maier", u"Dorfstraße 21", u"86899 Landsberg am Lech"},
};

// Prices are net, in euros, per piece or pack; VAT is added only in sums.
struct Article
{
    const char16_t *name;
    double netPrice;
};

constexpr std::array kArticles{
    Article{u"Versandkarton 40 × 30 × 20 cm (25 Stk.)", 18.90}, Article{u"Luftpolsterfolie 50 cm × 100 m", 24.50},
    Article{u"Packband braun 50 mm × 66 m (6 Rollen)", 11.40},  Article{u"Füllmaterial Papierpolster 5 kg", 16.80},
    Article{u"Etiketten 100 × 150 mm (500 Stk.)", 21.00},       Article{u"Klebebandabroller Profi", 14.95},
    Article{u"Lieferscheintaschen C5 (250 Stk.)", 19.60},       Article{u"Stretchfolie 500 mm, transparent", 13.75},
    Article{u"Kartonmesser mit Ersatzklingen", 7.90},
};

// The caption in sums spells out "19 %" as fixed text, so a new rate has to be entered there as
// well.
constexpr double kVatRate = 0.19;
const QString kShop = u"Morvex Demo-Versand GmbH"_s;
const QString kShopLine = u"Morvex Demo-Versand GmbH · Lagerweg 1 · 12345 Musterstadt"_s;
const QString kDemoNote = u"Demo – kein echter Beleg. Erzeugt vom Morvex Connector im Demo-Modus."_s;

// Holds its own copy of the article, so a list of lines stays usable after being cut down or
// copied. The total is not rounded; rounding happens when money formats it.
struct Line
{
    Article article;
    int quantity = 1;
    double total() const { return article.netPrice * quantity; }
};

// What an order number stands for: always the same customer and lines.
struct OrderContent
{
    Customer customer;
    QList<Line> lines;
    QString customerNumber;
};

// The date plays no part, so a bill and a delivery note made on different days still match. The
// result has one to four lines, never none, and creditNotePdf and productLabelPdf rely on that
// when they take the first line.
OrderContent contentOf(const DemoOrder &order)
{
    // qHash without a seed argument uses seed 0 rather than the per-process hash seed, so a
    // restart of the same build draws the same content. The draws below share one sequence:
    // inserting or swapping one changes what all later draws yield.
    QRandomGenerator random(static_cast<quint32>(qHash(order.number)));
    OrderContent content{kCustomers[random.bounded(int(kCustomers.size()))], {}, {}};
    // Gives "K-2000" to "K-2899", since bounded(900) excludes 900 itself.
    content.customerNumber = u"K-"_s + QString::number(2000 + random.bounded(900));
    const int lineCount = 1 + random.bounded(4);
    int article = random.bounded(int(kArticles.size()));
    for (int i = 0; i < lineCount; ++i) {
        content.lines.append({kArticles[article], 1 + random.bounded(5)});
        // Steps 1 to 3 places on and wraps round the nine articles, so neighbouring lines always
        // differ. Lines further apart may not: starting at 0 with three steps of 3 gives 0, 3, 6
        // and 0 again.
        article = (article + 1 + random.bounded(3)) % int(kArticles.size());
    }
    return content;
}

// The German locale is fixed here so that the output does not follow the computer's settings:
// 1234.5 becomes "1.234,50 €".
QString money(double amount)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(amount, 'f', 2) + u" €"_s;
}

QString dateText(const QDate &date)
{
    return date.toString(u"dd.MM.yyyy"_s);
}

// One PDF page whose painter works in tenths of a millimetre from the page's top left corner.
class Sheet
{
public:
    // The order matters: the buffer must be open before the painter starts writing, and the page
    // layout must be set before begin opens the first page. Zero margins put the origin at the
    // paper's corner, not at a printable area's.
    Sheet(const QPageSize &size, const QString &title)
        : m_writer(&m_buffer)
    {
        m_buffer.open(QIODevice::WriteOnly);
        m_writer.setResolution(kDpi);
        m_writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        m_writer.setTitle(title);
        m_writer.setCreator(u"Morvex Connector (Demo)"_s);
        m_painter.begin(&m_writer);
        // An inch has 254 tenths of a millimetre, so one unit becomes 300 / 254, about 1.18 dots.
        // An A4 page is therefore 2100 × 2970 units.
        m_painter.scale(kDpi / 254.0, kDpi / 254.0);
        m_painter.setRenderHint(QPainter::Antialiasing);
    }

    QPainter &painter() { return m_painter; }

    // Text with its top left corner at (x, y); `size` is the height of the letters' body in tenths of a mm.
    void text(double x, double y, const QString &text, int size, bool bold = false)
    {
        // Sets the pen to black as well, so text shows even after bars has left the painter
        // without a pen.
        setFont(size, bold);
        // The box is far wider than any page used here and has no word wrap, so text stays on one
        // line; overlong text runs off the paper instead of breaking.
        m_painter.drawText(QRectF(x, y, 4000, size * 1.6), Qt::AlignLeft | Qt::AlignTop, text);
    }
    void rightText(double right, double y, const QString &text, int size, bool bold = false)
    {
        setFont(size, bold);
        // The box ends at `right` and may start left of the page; only the alignment edge counts.
        m_painter.drawText(QRectF(right - 4000, y, 4000, size * 1.6), Qt::AlignRight | Qt::AlignTop, text);
    }
    void line(double x1, double y1, double x2, double y2, double width = 3)
    {
        m_painter.setPen(QPen(Qt::black, width));
        m_painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    // Bars in the rhythm of the characters of `code`: looks like a barcode, is none.
    void bars(double x, double y, double height, const QString &code, double unit = 4)
    {
        // The pen stays off afterwards. Code that draws outlines through painter() has to set its
        // own pen first, as line and the text methods do.
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(Qt::black);
        for (const QChar c : code) {
            const int value = c.unicode();
            for (int bar = 0; bar < 3; ++bar) {
                // Bars are 1 to 3 units wide and gaps 1 or 2, taken from shifted bits of the
                // character code. For '4' (code 52) the bars are 2, 3 and 2 and the gaps 2, 1 and
                // 2, together 12 units. A character takes at most 15 units, which bounds the width
                // a code can need.
                const double width = unit * (1 + (value >> bar) % 3);
                m_painter.drawRect(QRectF(x, y, width, height));
                x += width + unit * (1 + (value >> (bar + 2)) % 2);
            }
        }
        m_painter.setBrush(Qt::NoBrush);
    }

    // Call once, after all drawing. Ending the painter writes the closing parts of the PDF, so the
    // buffer is incomplete before that. The returned byte array stays valid after the Sheet is
    // gone.
    QByteArray finish()
    {
        m_painter.end();
        m_buffer.close();
        return m_buffer.data();
    }

private:
    void setFont(int size, bool bold)
    {
        QFont font(u"DejaVu Sans"_s);
        // Pixel size, not point size, because the painter's scale then turns it into page units:
        // 32 means 3.2 mm.
        font.setPixelSize(size);
        font.setBold(bold);
        m_painter.setFont(font);
        m_painter.setPen(Qt::black);
    }

    // Affects resolution only; the scale in the constructor is derived from it, so coordinates
    // keep their meaning.
    static constexpr int kDpi = 300;
    // The declaration order is needed: the writer is built on the buffer, and on destruction the
    // painter goes first, then the writer, then the buffer.
    QBuffer m_buffer;
    QPdfWriter m_writer;
    QPainter m_painter;
};

// Letterhead, address window and the heading block of the A4 documents.
void letterHead(Sheet &sheet, const OrderContent &content, const QString &heading, const QStringList &facts)
{
    sheet.rightText(1900, 200, kShop, 55, true);
    sheet.rightText(1900, 290, u"Lagerweg 1 · 12345 Musterstadt"_s, 30);
    sheet.rightText(1900, 340, u"Tel. 01234 56789-0 · demo@morvex.invalid"_s, 30);

    sheet.text(250, 480, kShopLine, 24);
    sheet.line(250, 520, 1100, 520, 2);
    const Customer &c = content.customer;
    double y = 560;
    for (const char16_t *addressLine : {c.company, c.person, c.street, c.city}) {
        sheet.text(250, y, QString::fromUtf16(addressLine), 38);
        y += 55;
    }

    sheet.text(250, 1000, heading, 62, true);
    y = 1110;
    // Each fact takes 48 units from 1110 on, so three end at 1254 and four at 1302. Callers must
    // start their table below that.
    for (const QString &fact : facts) {
        sheet.text(250, y, fact, 32);
        y += 48;
    }
}

void footer(Sheet &sheet)
{
    sheet.line(250, 2760, 1900, 2760, 2);
    sheet.text(250, 2790, kDemoNote, 26);
    sheet.text(250, 2830, kShopLine + u" · USt-IdNr. DE000000000 (Demo)"_s, 26);
}

// The article table; with prices it also sums up and returns the net amount.
// The table of lines from y down; returns where the text below it begins.
double articleTable(Sheet &sheet, const QList<Line> &lines, bool withPrices, double y)
{
    // The return value is a vertical position with or without prices; the net amount is summed up
    // in pricedLines. There is no page break, so the list must stay short: four lines from 1330
    // put the closing rule at 1680 and return 1740.
    sheet.text(250, y, u"Pos."_s, 30, true);
    sheet.text(380, y, u"Artikel"_s, 30, true);
    // Without price columns the quantity moves out to the right margin; the rows below must make
    // the same choice to stay under their heading.
    sheet.rightText(withPrices ? 1350 : 1900, y, u"Menge"_s, 30, true);
    if (withPrices) {
        sheet.rightText(1650, y, u"Einzelpreis"_s, 30, true);
        sheet.rightText(1900, y, u"Gesamt"_s, 30, true);
    }
    sheet.line(250, y + 60, 1900, y + 60);
    y += 90;
    int position = 1;
    for (const Line &line : lines) {
        sheet.text(250, y, QString::number(position++), 32);
        sheet.text(380, y, QString::fromUtf16(line.article.name), 32);
        sheet.rightText(withPrices ? 1350 : 1900, y, QString::number(line.quantity), 32);
        if (withPrices) {
            sheet.rightText(1650, y, money(line.article.netPrice), 32);
            sheet.rightText(1900, y, money(line.total()), 32);
        }
        y += 65;
    }
    sheet.line(250, y, 1900, y);
    return y + 60;
}

void sums(Sheet &sheet, double net, double y, const QString &totalCaption)
{
    // VAT is kept unrounded and added to net before formatting. A net of 11.40 gives 2.166 and
    // 13.566, printed as 2,17 and 13,57.
    const double vat = net * kVatRate;
    sheet.text(1150, y, u"Nettobetrag"_s, 32);
    sheet.rightText(1900, y, money(net), 32);
    sheet.text(1150, y + 55, u"zzgl. USt. 19 %"_s, 32);
    sheet.rightText(1900, y + 55, money(vat), 32);
    sheet.line(1150, y + 120, 1900, y + 120);
    sheet.text(1150, y + 140, totalCaption, 36, true);
    sheet.rightText(1900, y + 140, money(net + vat), 36, true);
}

// Priced lines from y down, their sums, and a closing sentence under them.
void pricedLines(Sheet &sheet, const QList<Line> &lines, double y, const QString &totalCaption, const QString &closing)
{
    const double below = articleTable(sheet, lines, true, y);
    double net = 0;
    for (const Line &line : lines)
        net += line.total();
    sums(sheet, net, below, totalCaption);
    // The 300 units leave room for the sums block, whose last line starts at 140 and is 36 high.
    sheet.text(250, below + 300, closing, 32);
}

QString trackingNumber(const DemoOrder &order, const QString &prefix)
{
    // The remainder has at most 11 digits and is padded to exactly 11, so the length depends only
    // on the prefix: a remainder of 123 becomes "00000000123". The same order always gets the same
    // digits.
    const QString digits = QString::number(qHash(order.number) % 100000000000ULL).rightJustified(11, u'0');
    return prefix + digits;
}

} // namespace

QByteArray billPdf(const DemoOrder &order)
{
    const OrderContent content = contentOf(order);
    Sheet sheet(QPageSize(QPageSize::A4), u"Rechnung "_s + order.number);
    letterHead(sheet, content, u"Rechnung "_s + order.number,
               {u"Rechnungsdatum: "_s + dateText(order.date), u"Bestellnummer: "_s + order.number,
                u"Kundennummer: "_s + content.customerNumber});
    pricedLines(sheet, content.lines, 1330, u"Gesamtbetrag"_s,
                u"Zahlbar innerhalb von 14 Tagen ohne Abzug. Vielen Dank für Ihren Einkauf!"_s);
    footer(sheet);
    return sheet.finish();
}

QByteArray deliveryNotePdf(const DemoOrder &order)
{
    const OrderContent content = contentOf(order);
    Sheet sheet(QPageSize(QPageSize::A4), u"Lieferschein "_s + order.number);
    letterHead(sheet, content, u"Lieferschein "_s + order.number,
               {u"Lieferdatum: "_s + dateText(order.date), u"Bestellnummer: "_s + order.number,
                u"Kundennummer: "_s + content.customerNumber});
    // The text positions follow from the returned y, so they move down with the number of lines.
    const double y = articleTable(sheet, content.lines, false, 1330);
    sheet.text(250, y + 40, u"Bitte prüfen Sie die Sendung bei Erhalt auf Vollständigkeit."_s, 32);
    sheet.text(250, y + 200, u"Gepackt von: ____________     Kontrolliert: ____________"_s, 32);
    footer(sheet);
    return sheet.finish();
}

QByteArray creditNotePdf(const QString &creditNoteNumber, const DemoOrder &order)
{
    // Not const, because the lines are replaced below. The article is copied out of the old list
    // before the assignment, and it is the same article that heads the order's bill.
    OrderContent content = contentOf(order);
    // One piece of the first line came back.
    content.lines = {{content.lines.first().article, 1}};
    Sheet sheet(QPageSize(QPageSize::A4), u"Gutschrift "_s + creditNoteNumber);
    letterHead(sheet, content, u"Gutschrift "_s + creditNoteNumber,
               {u"Datum: "_s + dateText(order.date), u"zur Rechnung: "_s + order.number,
                u"Kundennummer: "_s + content.customerNumber, u"Grund: Rücksendung, Ware beschädigt"_s});
    // Starts at 1400 rather than 1330 because the fourth fact, the reason, makes the heading block
    // longer.
    pricedLines(sheet, content.lines, 1400, u"Gutschriftsbetrag"_s,
                u"Der Betrag wird Ihrem Konto innerhalb von 5 Werktagen erstattet."_s);
    footer(sheet);
    return sheet.finish();
}

QByteArray dhlLabelPdf(const DemoOrder &order)
{
    const OrderContent content = contentOf(order);
    Sheet sheet(QPageSize(QPageSize::A4), u"DHL Versandlabel "_s + order.number);
    // This is the Sheet's own painter, so pen changes made here and in the Sheet methods affect
    // each other.
    QPainter &p = sheet.painter();
    // The label: 190 x 125 mm in the upper half of the page.
    p.setPen(QPen(Qt::black, 6));
    p.drawRect(QRectF(100, 100, 1900, 1250));
    // The yellow band has to be filled before the texts on it, or it would cover them.
    p.fillRect(QRectF(100, 100, 1900, 170), QColor(255, 204, 0));
    sheet.text(140, 125, u"DHL"_s, 110, true);
    sheet.rightText(1960, 130, u"PAKET"_s, 70, true);
    sheet.rightText(1960, 215, u"bis 31,5 kg · national"_s, 28);

    sheet.text(140, 300, u"Absender"_s, 26, true);
    sheet.text(140, 340, kShopLine, 28);
    sheet.line(100, 400, 2000, 400);
    sheet.text(140, 430, u"Empfänger"_s, 26, true);
    const Customer &c = content.customer;
    double y = 480;
    for (const char16_t *addressLine : {c.company, c.person, c.street}) {
        sheet.text(140, y, QString::fromUtf16(addressLine), 48);
        y += 70;
    }
    sheet.text(140, y, QString::fromUtf16(c.city), 60, true);
    sheet.rightText(1960, 430, u"Bestellung "_s + order.number, 34, true);
    sheet.rightText(1960, 480, dateText(order.date), 30);

    // Eight prefix digits plus 11 make 19, which the text under the bars splits into four groups
    // of four and a last one of three.
    const QString tracking = trackingNumber(order, u"00340434"_s);
    sheet.line(100, 830, 2000, 830);
    sheet.text(140, 850, u"Sendungsnummer"_s, 26, true);
    sheet.bars(140, 900, 250, tracking, 5);
    sheet.text(140, 1170,
               tracking.left(4) + u' ' + tracking.mid(4, 4) + u' ' + tracking.mid(8, 4) + u' ' + tracking.mid(12, 4)
                   + u' ' + tracking.mid(16),
               40);
    sheet.text(140, 1260, u"Demo-Label – kein gültiger Versandschein"_s, 28);

    // Where the label is cut off the page.
    QPen cut(Qt::gray, 3, Qt::DashLine);
    p.setPen(cut);
    // 1485 is half the A4 height of 2970; the label's frame ends above it at 1350.
    p.drawLine(QPointF(0, 1485), QPointF(2100, 1485));
    sheet.text(100, 1510, u"Label entlang der Linie abtrennen. Demo-Dokument des Morvex Connectors."_s, 26);
    return sheet.finish();
}

QByteArray productLabelPdf(const DemoOrder &order)
{
    const OrderContent content = contentOf(order);
    const Line &line = content.lines.first();
    // ExactMatch keeps the given size from being swapped for a similar standard one. Portrait
    // leaves width and height as they are, so the page is 1000 × 500 units.
    Sheet sheet(QPageSize(QSizeF(100, 50), QPageSize::Millimeter, u"100 x 50 mm"_s, QPageSize::ExactMatch),
                u"Etikett "_s + order.number);
    sheet.text(40, 30, QString::fromUtf16(line.article.name), 32, true);
    sheet.text(40, 90, u"Bestellung "_s + order.number + u" · Menge "_s + QString::number(line.quantity), 28);
    // The quantity is 1 to 5, so the place runs from "A-02-2" to "A-06-2"; the fixed 0 suits one
    // digit only.
    sheet.text(40, 135, u"Lagerplatz A-0"_s + QString::number(1 + line.quantity) + u"-2"_s, 28);
    // Order 10417 with quantity 3 gives "401041703".
    const QString code = u"40"_s + order.number + u"0"_s + QString::number(line.quantity);
    sheet.bars(40, 200, 200, code, 5);
    sheet.text(40, 420, code + u"  (Demo)"_s, 26);
    return sheet.finish();
}

QByteArray glsLabelData(const DemoOrder &order)
{
    const OrderContent content = contentOf(order);
    const Customer &c = content.customer;
    const QString parcel = trackingNumber(order, u"9"_s);
    // Between ^XA and ^XZ, each field is placed by ^FO and its text runs from ^FD to ^FS. Texts go
    // in unescaped, so they must not contain ^ or ~, which the printer reads as the start of a
    // command.
    const QStringList zpl{
        u"^XA"_s,
        u"^CI28"_s, // UTF-8
        u"^PW812^LL1218"_s,
        u"^FO40,40^A0N,90,90^FDGLS^FS"_s,
        u"^FO560,60^A0N,36,36^FDBusinessParcel^FS"_s,
        u"^FO40,160^A0N,28,28^FDAbsender: "_s + kShopLine + u"^FS"_s,
        u"^FO40,230^A0N,30,30^FDEmpfänger^FS"_s,
        u"^FO40,280^A0N,44,44^FD"_s + QString::fromUtf16(c.company) + u"^FS"_s,
        u"^FO40,340^A0N,40,40^FD"_s + QString::fromUtf16(c.person) + u"^FS"_s,
        u"^FO40,400^A0N,40,40^FD"_s + QString::fromUtf16(c.street) + u"^FS"_s,
        u"^FO40,460^A0N,56,56^FD"_s + QString::fromUtf16(c.city) + u"^FS"_s,
        u"^FO40,560^A0N,34,34^FDBestellung "_s + order.number + u"^FS"_s,
        u"^FO40,640^BY3^BCN,220,Y,N,N^FD"_s + parcel + u"^FS"_s,
        u"^FO40,960^A0N,28,28^FDDemo-Label - kein gültiger Versandschein^FS"_s,
        u"^XZ"_s,
    };
    // The bytes must be UTF-8 to agree with ^CI28, otherwise umlauts print wrongly. join only
    // separates lines, so the last one gets its line end here.
    return zpl.join(u"\r\n"_s).toUtf8() + "\r\n";
}

} // namespace demo
