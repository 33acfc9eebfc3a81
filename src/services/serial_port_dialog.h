/*
 * Keeps the choices in its widgets alone: the settings passed in are only starting values, and the
 * caller fetches the result with settings() once the dialog is accepted.
 */
#pragma once

#include "services/serial_settings.h"

#include <QDialog>
#include <QStringList>

class QComboBox;

// The setup dialog of the scale's serial port.
class SerialPortDialog : public QDialog
{
    Q_OBJECT

public:
    SerialPortDialog(const SerialSettings &settings, const QStringList &portNames, QWidget *parent = nullptr);

    SerialSettings settings() const;

private:
    QComboBox *m_port = nullptr;
    QComboBox *m_baudRate = nullptr;
    QComboBox *m_dataBits = nullptr;
    QComboBox *m_stopBits = nullptr;
    QComboBox *m_parity = nullptr;
    QComboBox *m_flowControl = nullptr;
};
