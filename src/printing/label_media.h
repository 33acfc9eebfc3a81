#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

// Whether a label's page fits the media a printer holds: media names as the spooler reports them, the comparison and
// its warning.
namespace printing {

// A label fits a medium when, in one of the two orientations, both sides differ by at most this much.
inline constexpr double kMediaToleranceMm = 3.0;

// Width and height in mm of a media name as CUPS reports it for a queue (media-default, media-ready):
// - self-describing names "class_name_WxHmm" or "…in" ("iso_a5_148x210mm", "oe_4x6-label_4x6in"), also without the
//   size name ("custom_100x150mm");
// - the names a queue without a driver keeps as they were set: paper names ("A4", "Letter", "4x6", any case),
//   the older keywords ("iso-a4", "na-letter"), sizes in points ("w288h432"), "Custom.WxH" (points unless a unit
//   mm, cm, in or pt follows) and "WxH" with such a unit.
// nullopt for names without one size: the bounds of a custom range ("custom_min_…", "custom_max_…"), unknown words.
std::optional<QSizeF> mediaSizeMm(const QString &name);

struct MediaMismatch
{
    QSizeF labelMm;    // as the page is shown
    QSizeF mediaMm;    // as its name gives it
    QString mediaName; // as the spooler reported it
};

// The media the printer holds are those of media-ready that name a size, else media-default. A label that fits one
// of them, or a printer whose media are not known, gives nullopt; otherwise the mismatch names the first of them.
std::optional<MediaMismatch> labelMediaMismatch(QSizeF labelMm, const QStringList &mediaReady,
                                                const QString &mediaDefault);

// The warning, e.g. "Versandlabel 10408.pdf hat 105 × 148 mm, im Drucker Etiketten liegt 101,6 × 152,4 mm
// (oe_4x6-label_4x6in)." `document` is the label as the log names it ("Versandlabel 10408.pdf"). Sizes are rounded
// to a tenth of a millimetre, with a decimal comma only where they are not whole.
QString mediaMismatchText(const QString &document, const QString &printer, const MediaMismatch &mismatch);

} // namespace printing
