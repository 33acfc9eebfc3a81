/*
 * Maps baud list positions to rates and copies serial settings from and to a QSerialPort.
 */
#include "services/serial_settings.h"

#include <array>

qint32 baudForListPosition(int position)
{
    static constexpr std::array<qint32, 9> kRates = {2400, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200};
    // Position 8 gives 19200; 9 and above fall back to 2400, as negative ones do.
    if (position < 0 || position >= int(kRates.size()))
        return 2400;
    return kRates[std::size_t(position)];
}

SerialSettings settingsOf(const QSerialPort &port)
{
    SerialSettings settings;
    settings.portName = port.portName();
    settings.baudRate = port.baudRate();
    settings.dataBits = port.dataBits();
    settings.stopBits = port.stopBits();
    settings.parity = port.parity();
    settings.flowControl = port.flowControl();
    return settings;
}

bool applySettings(QSerialPort &port, const SerialSettings &settings)
{
    port.setPortName(settings.portName);
    bool ok = port.setBaudRate(settings.baudRate);
    // The setter stands before "&& ok" so that it still runs after an earlier refusal; the other
    // way round would skip the remaining settings.
    ok = port.setDataBits(settings.dataBits) && ok;
    ok = port.setStopBits(settings.stopBits) && ok;
    ok = port.setParity(settings.parity) && ok;
    return port.setFlowControl(settings.flowControl) && ok;
}
