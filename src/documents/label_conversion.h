#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The A5 conversion of DHL labels with Ghostscript.
struct LabelTransform
{
    double scalePercent = 100;       // of the page fitted to A5
    int moveX = 0;                   // points to the right
    int moveY = 0;                   // points up
    bool convert = false;            // scale set (not empty, not "0") or a shift other than 0
    bool scaleWithoutNumber = false; // the scale text is set but holds no usable number: converted at 100 %
};

// Reads the label settings; nullopt with the shift text that could not be converted in *badText. The scale is
// read leniently ("90%", "90,5"): it never stops a label print.
std::optional<LabelTransform> labelTransform(const QString &scale, const QString &moveX, const QString &moveY,
                                             QString *badText);

// Arguments of Ghostscript for one conversion: the built-in switches, or the custom ones in their
// place (split like shell words, without a shell), and the page transform of scale and shifts.
QStringList ghostscriptArguments(const QString &outputPath, const QString &labelPath, const QString &customSwitches,
                                 const LabelTransform &transform);

// The parameters as one line, for the log.
QString argumentsForLog(const QStringList &arguments);

struct ConversionRun
{
    bool ok = false;
    QString error;
};

// Runs Ghostscript and waits (serving the event loop) at least minWaitMs and until it ended;
// after maxWaitMs a hung process is killed and the run fails.
ConversionRun runGhostscript(const QString &program, const QStringList &arguments, unsigned minWaitMs,
                             unsigned maxWaitMs);
