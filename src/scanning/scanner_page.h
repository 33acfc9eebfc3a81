#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

struct HttpResult;
class QKeyEvent;
class QPlainTextEdit;
class Services;
namespace Ui {
class PageScanner;
}

// The scanner page: a scanned barcode and the typed weight go to the back office, which answers with the order whose
// label is then fetched and printed.
class ScannerPage : public QWidget
{
    Q_OBJECT

public:
    explicit ScannerPage(QWidget *parent = nullptr);
    ~ScannerPage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Connects the controls. Until then the page does nothing.
    void start(Services &services);

    // Scanner weight entry. The weight and the two Warenpost boxes are read now.
    void set_gewicht(const QString &barcode);
    void edit_barcodeChange();
    // True when the key was Return (the entry it set off has ended).
    bool edit_barcodeKeyDown(int key);
    void g_logger(const QString &Text);

    // "Warenpost" of the next weight, on this page; cleared once a weight of the scale was sent.
    bool warenpost() const;
    void clearWarenpost();
    QPlainTextEdit *logPane() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A key a scanner types: a printable character (no space) or Return.
    static bool isScanKey(const QKeyEvent *key);
    // Scanner entries run one after another: a barcode taken while one runs waits its turn, with the weight and the
    // Warenpost boxes as they stood when it was scanned. `waitForPoll` (the change path): held back while the poll
    // timer is armed; an entry of the Return path behind it goes first.
    void run_scanner_entry(const QString &barcode, bool waitForPoll);
    struct ScannerEntry
    {
        QString barcode;
        QString weightText;            // edit_gewicht as typed
        bool scannerWarenpost = false; // CheckBox6
        bool scaleWarenpost = false;   // CheckBox5 of the scale page
        bool waitForPoll = false;
    };
    void send_scanner_entry(const ScannerEntry &entry);
    void set_gewicht_failed(const QString &weight, const QString &barcode, const HttpResult &answer);

    const std::unique_ptr<Ui::PageScanner> m_ui;

    bool m_built = false;
    Services *m_services = nullptr;
    QList<ScannerEntry> m_scannerQueue;
    bool m_scannerEntryRunning = false;
};
