#pragma once

#include "app/station_status.h"

#include <QWidget>

class QLabel;

// The strip along the foot of the main window: back office, realtime link, printers and scale, each in its colour,
// with the details in its tooltip.
class StatusStrip : public QWidget
{
    Q_OBJECT

public:
    explicit StatusStrip(QWidget *parent = nullptr);

    void display(const StationStatus &status);
    // The colour of a level, for the tray icon too.
    static QColor colour(StationStatus::Level level);

private:
    class PartLabel;
    PartLabel *m_parts[4] = {};
};
