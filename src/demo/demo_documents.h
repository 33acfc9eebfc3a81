#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// The documents of the demo's back office, made at run time: readable PDFs drawn with QPdfWriter, and GLS label
// data in a label printer's language. Everything shown is invented; the same order number always gives the same
// customer and lines. Call from the thread that owns the application (fonts).
namespace demo {

// The order behind a bill, delivery note, label or credit note.
struct DemoOrder
{
    QString number; // the order number ("ods") the back office lists, e.g. "10417"
    QDate date;
};

// A4: "Rechnung" with number, address, lines, net amount, VAT and total.
QByteArray billPdf(const DemoOrder &order);
// A4: "Lieferschein": the same address and lines, quantities only.
QByteArray deliveryNotePdf(const DemoOrder &order);
// A4: "Gutschrift" for one returned line of the order.
QByteArray creditNotePdf(const QString &creditNoteNumber, const DemoOrder &order);
// A DHL shipping label as the back office delivers it: an A4 page with the label in its upper half (the
// program's optional conversion fits such a page to A5).
QByteArray dhlLabelPdf(const DemoOrder &order);
// A product label for the realtime label printer (100 x 50 mm).
QByteArray productLabelPdf(const DemoOrder &order);
// A GLS label in ZPL, which the program sends to the GLS printer unchanged.
QByteArray glsLabelData(const DemoOrder &order);

} // namespace demo
