#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QPlainTextEdit;
class Services;
namespace Ui {
class PageHermes;
}

// The Hermes hand-over page: the shipment data of an order as a CSV file in the folder the carrier's own client
// program watches.
class HermesPage : public QWidget
{
    Q_OBJECT

public:
    explicit HermesPage(QWidget *parent = nullptr);
    ~HermesPage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Connects the controls. Until then the page does nothing.
    void start(Services &services);

    // The hand-over of the barcode in the field.
    void Button3Click();
    // The hand-over of a barcode the back office sent.
    void transfer(const QString &barcode);
    // A click into the folder field: the folder is chosen and every setting saved.
    void Edit3Click();
    void h_logger(const QString &Text);

    // The folder field ("HermesPfad").
    QString folder() const;
    void setFolder(const QString &folder);
    QPlainTextEdit *logPane() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::unique_ptr<Ui::PageHermes> m_ui;
    bool m_built = false;
    Services *m_services = nullptr;
};
