/*
 * Builds a form from the given serial settings and reads a new set back from its widgets. Port and
 * baud rate are editable, so values outside their lists can be shown and entered; the other four
 * are fixed lists whose entries carry the Qt enum value as item data. OK and Cancel only close the
 * dialog with a result, and nothing here touches a port.
 */
#include "services/serial_port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QComboBox *choiceList(const QList<QPair<QString, int>> &choices, int current, QWidget *parent)
{
    auto *list = new QComboBox(parent);
    for (const auto &[text, value] : choices)
        list->addItem(text, value);
    // findData gives -1 for a value the list does not have; the first entry is then chosen, for
    // example 5 data bits.
    list->setCurrentIndex(std::max(0, list->findData(current)));
    return list;
}

// Reads the enum value stored with the entry, not its position: "Gerade" is at index 1 but carries
// EvenParity, which is 2. Enum must be the type the list was filled from.
template <typename Enum> Enum chosen(const QComboBox *list)
{
    return static_cast<Enum>(list->currentData().toInt());
}

} // namespace

SerialPortDialog::SerialPortDialog(const SerialSettings &settings, const QStringList &portNames, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(u"Einstellungen der Schnittstelle"_s);
    m_port = new QComboBox(this);
    m_port->setEditable(true);
    m_port->addItems(portNames);
    // Set after the items, because filling an empty box selects its first entry; a configured port
    // that is not in portNames still shows.
    m_port->setEditText(settings.portName);

    m_baudRate = new QComboBox(this);
    m_baudRate->setEditable(true);
    m_baudRate->setValidator(new QIntValidator(1, 4000000, m_baudRate));
    for (const int rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200})
        m_baudRate->addItem(QString::number(rate));
    // Written as text so that a rate missing from the list, such as 250000, is kept instead of
    // being replaced by a listed one.
    m_baudRate->setEditText(QString::number(settings.baudRate));

    m_dataBits = choiceList({{u"5"_s, QSerialPort::Data5},
                             {u"6"_s, QSerialPort::Data6},
                             {u"7"_s, QSerialPort::Data7},
                             {u"8"_s, QSerialPort::Data8}},
                            settings.dataBits, this);
    m_stopBits = choiceList(
        {{u"1"_s, QSerialPort::OneStop}, {u"1,5"_s, QSerialPort::OneAndHalfStop}, {u"2"_s, QSerialPort::TwoStop}},
        settings.stopBits, this);
    m_parity = choiceList({{u"Keine"_s, QSerialPort::NoParity},
                           {u"Gerade"_s, QSerialPort::EvenParity},
                           {u"Ungerade"_s, QSerialPort::OddParity},
                           {u"Leerzeichen"_s, QSerialPort::SpaceParity},
                           {u"Markierung"_s, QSerialPort::MarkParity}},
                          settings.parity, this);
    m_flowControl = choiceList({{u"Keine"_s, QSerialPort::NoFlowControl},
                                {u"Hardware (RTS/CTS)"_s, QSerialPort::HardwareControl},
                                {u"Software (XON/XOFF)"_s, QSerialPort::SoftwareControl}},
                               settings.flowControl, this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout(this);
    form->addRow(u"Anschluss:"_s, m_port);
    form->addRow(u"Baudrate:"_s, m_baudRate);
    form->addRow(u"Datenbits:"_s, m_dataBits);
    form->addRow(u"Stoppbits:"_s, m_stopBits);
    form->addRow(u"Parität:"_s, m_parity);
    form->addRow(u"Flusssteuerung:"_s, m_flowControl);
    form->addRow(buttons);
}

// Reads the widgets as they are now, so it also works after exec() has returned, as long as the
// dialog object lives.
SerialSettings SerialPortDialog::settings() const
{
    SerialSettings settings;
    settings.portName = m_port->currentText();
    bool ok = false;
    const int rate = m_baudRate->currentText().toInt(&ok);
    // The validator lets unfinished input such as an empty field stand while typing; that fails
    // the conversion and gives 9600, while "19200" gives 19200.
    settings.baudRate = ok && rate > 0 ? rate : 9600;
    settings.dataBits = chosen<QSerialPort::DataBits>(m_dataBits);
    settings.stopBits = chosen<QSerialPort::StopBits>(m_stopBits);
    settings.parity = chosen<QSerialPort::Parity>(m_parity);
    settings.flowControl = chosen<QSerialPort::FlowControl>(m_flowControl);
    return settings;
}
