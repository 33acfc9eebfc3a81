#pragma once

#include <QList>
#include <QWidget>

#include <memory>

class HttpClient;
class QLineEdit;
class Services;
namespace Ui {
class PageSpedition;
}

// The freight page: a series of packages (typically pallets) for a freight carrier. Each package goes to the back
// office with its weight, cartons and dimensions; the label of the order it names is fetched and printed, and the
// package is counted until the series is complete.
class FreightPage : public QWidget
{
    Q_OBJECT

public:
    explicit FreightPage(QWidget *parent = nullptr);
    ~FreightPage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Connects the controls. Until then the page does nothing.
    void start(Services &services);
    // The carrier and package-type lists, asked for at start-up with the start-up's client.
    void fill_freight_lists(HttpClient &http);

    void spedition_startClick();
    void spedition_starten();
    void spedition_gewicht_setzenClick();
    void spedition_stopClick();
    void spedition_stoppen();
    void edit_barcode_speditionChange();
    // The key handlers return true when the key was Return.
    bool edit_barcode_speditionKeyDown(int key);
    bool edit_gewicht_speditionKeyDown(int key);
    bool edit_kartons_speditionKeyDown(int key);
    bool edit_paletten_speditionKeyDown(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The key handler of a field; false for other objects and keys.
    bool freight_key(QObject *watched, int key);
    // Barcode, weight, cartons and the dimensions: disabled while a package is sent, emptied after its answer.
    QList<QLineEdit *> freight_package_fields() const;

    const std::unique_ptr<Ui::PageSpedition> m_ui;

    bool m_built = false;
    Services *m_services = nullptr;
};
