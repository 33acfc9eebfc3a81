#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

// The size of a PDF's first page, read by Ghostscript.
namespace printing {

// The longest a read waits for Ghostscript before it kills it; a one-page label takes about a tenth of a second.
inline constexpr unsigned kPageSizeWaitMs = 10000;

// A page's boxes as the file gives them, in points.
struct PageBoxes
{
    std::optional<QRectF> mediaBox;
    std::optional<QRectF> cropBox;
    double rotate = 0;   // degrees clockwise
    double userUnit = 1; // points per unit
};

// The size in mm a viewer shows: the crop box clipped to the media box (the media box where there is no crop box or
// it lies outside), times the user unit, width and height swapped by a rotation of 90 or 270 degrees. nullopt
// without a media box or with an empty one.
std::optional<QSizeF> shownPageSizeMm(const PageBoxes &page);

// Ghostscript's arguments for reading the page boxes of `pdfPath`: SAFER, and of the user's files only that one
// readable.
QStringList pageSizeArguments(const QString &pdfPath);

// The size in mm of the first page of `pdfPath` as a viewer shows it. Runs `ghostscript` (platform::ghostscriptProgram)
// with pageSizeArguments() and a temporary folder of its own, so that Ghostscript reads no other file of the user's,
// and waits for it serving the event loop (Clock::waitMs), at most `maxWaitMs` of real time: a process still running
// then is killed. Returns early, with nullopt, when the program shuts down. nullopt with the reason in *why (German,
// for the log) when the page size cannot be read.
std::optional<QSizeF> pdfPageSizeMm(const QString &ghostscript, const QString &pdfPath, QString *why,
                                    unsigned maxWaitMs = kPageSizeWaitMs);

} // namespace printing
