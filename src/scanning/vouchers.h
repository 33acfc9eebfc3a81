#pragma once

#include <QObject>

class QLineEdit;
class QPushButton;
class Services;

// Voucher labels on the toolbox page: a scanned voucher barcode is fetched as a PDF label, kept in the label
// folder and printed on the realtime label printer. The two controls stay on the toolbox page; this owns what they do.
class Vouchers : public QObject
{
    Q_OBJECT

public:
    Vouchers(QLineEdit *barcode, QPushButton *send, Services &services, QObject *parent = nullptr);

    void gutschein_starten();
    void gutschein_barcodeChange();
    // True when the key was Return.
    bool gutschein_barcodeKeyDown(int key);
    void gutschein_absendenClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *gutschein_barcode;
    QPushButton *gutschein_absenden;
    Services &m_services;
};
