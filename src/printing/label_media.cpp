#include "printing/label_media.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace printing {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kMmPerPoint = kMmPerInch / 72;
// Sizes computed from points or inches land a hair beside the tolerance's edge.
constexpr double kEdgeSlackMm = 1e-6;

struct NamedSize
{
    QStringView keyword; // the IPP keyword before self-describing names, empty where there was none
    QStringView paper;   // the paper name of printer drivers
    double widthMm;
    double heightMm;
};

constexpr double inches(double value)
{
    return value * kMmPerInch;
}

// The sizes a queue's media are commonly named by besides the self-describing names; "B5" is the JIS size, as in
// printer drivers.
constexpr NamedSize kNamedSizes[] = {
    {u"iso-a0", u"A0", 841, 1189},
    {u"iso-a1", u"A1", 594, 841},
    {u"iso-a2", u"A2", 420, 594},
    {u"iso-a3", u"A3", 297, 420},
    {u"iso-a4", u"A4", 210, 297},
    {u"iso-a5", u"A5", 148, 210},
    {u"iso-a6", u"A6", 105, 148},
    {u"iso-a7", u"A7", 74, 105},
    {u"iso-a8", u"A8", 52, 74},
    {u"iso-a9", u"A9", 37, 52},
    {u"iso-a10", u"A10", 26, 37},
    {u"iso-b4", u"ISOB4", 250, 353},
    {u"iso-b5", u"ISOB5", 176, 250},
    {u"iso-b6", u"ISOB6", 125, 176},
    {u"jis-b4", u"B4", 257, 364},
    {u"jis-b5", u"B5", 182, 257},
    {u"jis-b6", u"B6", 128, 182},
    {u"iso-c4", u"EnvC4", 229, 324},
    {u"iso-c5", u"EnvC5", 162, 229},
    {u"iso-c6", u"EnvC6", 114, 162},
    {u"iso-designated", u"EnvDL", 110, 220},
    {u"na-letter", u"Letter", inches(8.5), inches(11)},
    {u"na-legal", u"Legal", inches(8.5), inches(14)},
    {u"executive", u"Executive", inches(7.25), inches(10.5)},
    {u"tabloid", u"Tabloid", inches(11), inches(17)},
    {u"invoice", u"Statement", inches(5.5), inches(8.5)},
    {u"folio", u"Folio", 210, 330},
    {u"na-number-10-envelope", u"Env10", inches(4.125), inches(9.5)},
    {u"monarch-envelope", u"EnvMonarch", inches(3.875), inches(7.5)},
    {{}, u"Postcard", 100, 148},
    {{}, u"3x5", inches(3), inches(5)},
    {{}, u"4x6", inches(4), inches(6)},
    {{}, u"5x7", inches(5), inches(7)},
    {{}, u"5x8", inches(5), inches(8)},
};

std::optional<QSizeF> positive(double widthMm, double heightMm)
{
    if (!(widthMm > 0) || !(heightMm > 0))
        return std::nullopt;
    return QSizeF(widthMm, heightMm);
}

std::optional<QSizeF> namedSize(const QString &name)
{
    for (const NamedSize &size : kNamedSizes) {
        if ((!size.keyword.isEmpty() && name.compare(size.keyword, Qt::CaseInsensitive) == 0)
            || name.compare(size.paper, Qt::CaseInsensitive) == 0)
            return QSizeF(size.widthMm, size.heightMm);
    }
    return std::nullopt;
}

// "class_name_WxHmm" / "class_name_WxHin", or "class_WxHunit" without a size name.
std::optional<QSizeF> selfDescribingSize(const QString &name)
{
    static const QRegularExpression pattern(
        u"^[a-z]+(?:_([a-z0-9.-]+))?_(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)(mm|in)$"_s);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    // The smallest and largest size a printer takes are a range, not a loaded medium.
    const QString sizeName = match.captured(1);
    if (sizeName == u"min" || sizeName == u"max")
        return std::nullopt;
    const double unit = match.captured(4) == u"in" ? kMmPerInch : 1;
    return positive(match.captured(2).toDouble() * unit, match.captured(3).toDouble() * unit);
}

// "w288h432": width and height in points.
std::optional<QSizeF> pointsSize(const QString &name)
{
    static const QRegularExpression pattern(u"^w(\\d+(?:\\.\\d+)?)h(\\d+(?:\\.\\d+)?)$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return positive(match.captured(1).toDouble() * kMmPerPoint, match.captured(2).toDouble() * kMmPerPoint);
}

// "Custom.WxH[unit]" (points without a unit) and "WxHunit".
std::optional<QSizeF> customSize(const QString &name)
{
    static const QRegularExpression pattern(u"^(custom\\.)?(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)(mm|cm|in|pt)?$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(4).toLower();
    double factor = kMmPerPoint;
    if (unit == u"mm")
        factor = 1;
    else if (unit == u"cm")
        factor = 10;
    else if (unit == u"in")
        factor = kMmPerInch;
    else if (unit.isEmpty() && !match.hasCaptured(1))
        return std::nullopt; // a bare "4x6" is a paper name, found in the table or not at all
    return positive(match.captured(2).toDouble() * factor, match.captured(3).toDouble() * factor);
}

bool fits(QSizeF label, QSizeF media)
{
    const auto close = [](double a, double b) { return std::abs(a - b) <= kMediaToleranceMm + kEdgeSlackMm; };
    return (close(label.width(), media.width()) && close(label.height(), media.height()))
        || (close(label.width(), media.height()) && close(label.height(), media.width()));
}

QString millimetres(double value)
{
    const double tenths = std::round(value * 10);
    if (std::fmod(tenths, 10) == 0)
        return QString::number(qint64(tenths / 10));
    return QString::number(tenths / 10, 'f', 1).replace(u'.', u',');
}

QString sizeText(QSizeF size)
{
    return millimetres(size.width()) + u" × "_s + millimetres(size.height()) + u" mm"_s;
}

} // namespace

std::optional<QSizeF> mediaSizeMm(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (auto size = namedSize(name))
        return size;
    if (auto size = selfDescribingSize(name))
        return size;
    if (auto size = pointsSize(name))
        return size;
    return customSize(name);
}

std::optional<MediaMismatch> labelMediaMismatch(QSizeF labelMm, const QStringList &mediaReady,
                                                const QString &mediaDefault)
{
    if (labelMm.isEmpty())
        return std::nullopt;
    QList<std::pair<QString, QSizeF>> held;
    for (const QString &name : mediaReady) {
        if (const auto size = mediaSizeMm(name))
            held.append({name, *size});
    }
    if (held.isEmpty()) {
        if (const auto size = mediaSizeMm(mediaDefault))
            held.append({mediaDefault, *size});
    }
    if (held.isEmpty())
        return std::nullopt;
    for (const auto &[name, size] : std::as_const(held)) {
        if (fits(labelMm, size))
            return std::nullopt;
    }
    return MediaMismatch{labelMm, held.first().second, held.first().first};
}

QString mediaMismatchText(const QString &document, const QString &printer, const MediaMismatch &mismatch)
{
    // One pass over the pattern: a "%1" in a file or printer name stays as it is.
    return u"%1 hat %2, im Drucker %3 liegt %4 (%5)."_s.arg(document, sizeText(mismatch.labelMm), printer,
                                                            sizeText(mismatch.mediaMm), mismatch.mediaName);
}

} // namespace printing
