#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class HttpClient;
struct HttpResult;
class QComboBox;
class QLabel;
class QLineEdit;
class Services;
class WindowTimer;
namespace datev {
struct Period;
}
namespace Ui {
class PageDatev;
}

// The DATEV page: the booking batch export, its period selection and its 15-minute timer.
class DatevPage : public QWidget
{
    Q_OBJECT

public:
    explicit DatevPage(QWidget *parent = nullptr);
    ~DatevPage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Connects the controls and starts the timer. Until then the page does nothing.
    void start(Services &services);
    // The mode box as the start-up fills it: "Automatisch" chosen.
    void fill_methods();

    // Whether batches are fetched by the timer ("DATEV Buchungsstapel automatisch herunterladen").
    bool isActive() const;
    void setActive(bool on);

    void download_datev();
    void mytimer_datevTimer();
    void Button4Click();
    // A click on a DATEV box: the state it now shows is written to the settings file.
    void CheckBox2Click();
    void datev_methodChange();
    void datev_firstdate_buttonClick();

    // The custom period fields while that mode is chosen, in the order the export reads them.
    QList<QLabel *> templabels;
    QList<QLineEdit *> tempinputs;
    QList<QComboBox *> comboboxes;

Q_SIGNALS:
    // The page's box changed (by a click or by setActive), for the box on the settings page that mirrors it.
    void activeToggled(bool on);

private:
    // One export run; download_datev lets only one run at a time reach it.
    void run_datev();
    // The period of a run from the mode box and its fields (and "last_date" as stored); nullopt when the run ends here.
    std::optional<datev::Period> datev_period(const QString &lastDate);
    // The export folder as stored, asked for when empty; nullopt (with the messages) when there is none.
    std::optional<QString> datev_export_folder(QString folder);
    // One batch into the export folder; false when the run ends here.
    bool datev_fetch_batch(HttpClient &http, const QString &folder, const datev::Period &period, const QString &batch);
    void datev_request_failed(const HttpResult &answer);
    // A line of the DATEV log pane, behind "[hh:mm:ss]" unless `stamped` is false.
    void datev_log(const QString &text, bool stamped = true);

    const std::unique_ptr<Ui::PageDatev> m_ui;

    bool m_built = false;
    Services *m_services = nullptr;
    WindowTimer *mytimer_datev = nullptr;
    // The list and work files belong to the run in progress.
    bool m_datevRunning = false;
};
