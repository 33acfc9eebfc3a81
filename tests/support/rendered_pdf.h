#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// An A4 page with one filled rectangle: the shape of the labels the back office makes.
extern const QByteArray kA4LabelPostScript;

// A real PDF rendered by Ghostscript from PostScript, as the back office's documents are made. Empty, with
// `error` set, when Ghostscript is missing, fails or takes longer than a minute.
QByteArray renderedPdf(const QByteArray &postScript, QString *error);

} // namespace testsupport
