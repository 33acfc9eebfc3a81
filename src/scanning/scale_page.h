#pragma once

#include "scanning/scale_reading.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QSerialPort;
class Services;
namespace Ui {
class PageWaage;
}

// The scale page: the scale on a serial port, readings shown as they come, a weight taken once it is stable, sent
// with retries and followed by the order's DHL label.
class ScalePage : public QWidget
{
    Q_OBJECT

public:
    explicit ScalePage(QWidget *parent = nullptr);
    ~ScalePage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Makes the port and connects the controls. Until then the page does nothing.
    void start(Services &services);

    void ComPort1RxChar(int Count);
    // A weight from a server command leaves the scale's barcode field alone: the scale may be weighing meanwhile.
    enum class WeightSource { Scale, ServerCommand };
    void gewicht_setzen(const QString &barcode, const QString &weight, WeightSource source = WeightSource::Scale);
    void button_waage_startClick();
    // True when the key was Return.
    bool edit_waage_barcodeKeyDown(int key);
    void ComboBox3Change();
    void ComboBox4Change(int index);
    void w_logger(const QString &Text);

    // The port field and list ("comport").
    QString comPort() const;
    // Whether the scale's port is open now.
    bool portOpen() const;
    void setComPort(const QString &port);
    // The system's serial ports in the list; the port shown stays when `keepShown`.
    void fill_ports(const QStringList &ports, bool keepShown);
    // "Warenpost" of the next weight, on this page.
    bool warenpost() const;
    // The one-shot options of this page ("Warenpost", a further label) after a weight was sent.
    void clearOptions();
    QPlainTextEdit *logPane() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Opens the scale's port; on failure reports it and leaves the scale stopped.
    bool open_scale_port();
    void show_scale_setup();
    void read_scale_text(const QString &text);
    // The port failed while open (the scale unplugged): closed, reported, the scale stopped.
    void scale_port_failed(const QString &error);
    void stop_scale_after_failure(const QString &message);

    const std::unique_ptr<Ui::PageWaage> m_ui;

    bool m_built = false;
    Services *m_services = nullptr;
    QSerialPort *ComPort1 = nullptr;
    bool scale_active = false;
    ScaleStability m_scaleStability;
    ScaleLineReader m_scaleLines;
};
