#pragma once

#include <QSerialPort>
#include <QString>

// What the scale's port is set to.
struct SerialSettings
{
    QString portName = QStringLiteral("COM1");
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;

    bool operator==(const SerialSettings &) const = default;
};

// The rate of an entry of the baud list "101", "300", ... "19200": the first entry, and text typed over the list
// (no entry chosen, -1), give 2400.
qint32 baudForListPosition(int position);

SerialSettings settingsOf(const QSerialPort &port);
// Applies rate, data bits, stop bits, parity and flow control (also to an open port) and the name (used at the next
// open). False when the port refused one of them.
bool applySettings(QSerialPort &port, const SerialSettings &settings);
