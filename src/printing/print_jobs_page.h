#pragma once

#include "printing/print_journal.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <memory>

class PrintDesk;
namespace Ui {
class PageDruckauftraege;
}

// The page "Druckaufträge": the print journal of a day, newest first, filtered by document number, with a reprint
// of the stored file (to its printer or another) and its folder opened. A scan into the search field finds the order.
class PrintJobsPage : public QWidget
{
    Q_OBJECT

public:
    explicit PrintJobsPage(QWidget *parent = nullptr);
    ~PrintJobsPage() override;
    // Builds the page's form, once; start() builds it when it is not yet. The window builds its rooms after its
    // first paint: until then a room is an empty tab.
    void build();

    // Shows the desk's journal from now on. Until then the page is empty.
    void start(PrintDesk &desk);
    // The printers to choose from for a reprint.
    void setPrinters(const QStringList &printers);
    // Reads the journal again (the day and the filter as they stand).
    void refresh();
    // The rows shown, in their order.
    const QList<PrintJournal::Entry> &shown() const { return m_shown; }

Q_SIGNALS:
    // "Erneut drucken": the row's stored file to `printer`.
    void reprintRequested(const PrintJournal::Entry &entry, const QString &printer);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::optional<PrintJournal::Entry> selected() const;
    void selectionMoved();
    void reprint();
    void openFolder();

    std::unique_ptr<Ui::PageDruckauftraege> m_ui;

    bool m_built = false;
    static constexpr int kRefreshMs = 250;
    PrintDesk *m_desk = nullptr;
    QTimer m_refreshSoon;
    QList<PrintJournal::Entry> m_shown;
    bool m_stale = true;
};
