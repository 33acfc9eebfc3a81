#pragma once

#include <QString>
#include <QStringList>

// The weight in a text the scale sent: the first decimal number ("1,25" and "1.25" both give "1.25", digits as
// received), else the characters at positions 5 to 9 (from 1) without blanks.
QString scaleReading(const QString &text);

// A reading that can be a parcel's weight: it holds a digit other than 0. An empty scale ("0.00", "0.000"), a status
// text without digits or nothing at all never count towards a stable weight.
bool isWeight(const QString &reading);

// Four equal weights in a row make the weight stable. A differing reading ends the series and does not count itself.
struct ScaleStability
{
    int stable_count = 0;
    QString last_reading;

    // Takes one reading; true when it completes the series, which then starts anew.
    bool add(const QString &reading);
    void clear();
};

// Cuts what arrives from the scale into the texts to read. A scale that ends its readings with CR or LF may deliver a
// reading in pieces, so once a line end has been seen only whole lines are read. Until then every arrival is read as
// it stands (a scale without line ends), and the last one is kept as the possible start of a line.
class ScaleLineReader
{
public:
    QStringList texts(const QString &arrived);
    void reset();
    bool lineEnds() const { return m_lineEnds; }

private:
    QString m_partial;
    bool m_lineEnds = false;
};
