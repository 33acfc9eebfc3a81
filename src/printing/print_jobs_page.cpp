// The print journal page: a day's jobs, a reprint and the document's folder.
#include "printing/print_jobs_page.h"

#include "base/clock.h"
#include "printing/print_desk.h"
#include "services/accessible_names.h"
#include "services/dialogs.h"

#include "ui_page_druckauftraege.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QUrl>

using namespace Qt::StringLiterals;

PrintJobsPage::PrintJobsPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageDruckauftraege>())
{
}

void PrintJobsPage::build()
{
    if (m_built)
        return;
    m_built = true;
    m_ui->setupUi(this);
    accessibility::nameAfterCaptions(this);
    const QStringList columns{u"Zeit"_s, u"Art"_s, u"Beleg"_s, u"Drucker"_s, u"Auftrag"_s, u"Zustand"_s, u"Grund"_s};
    m_ui->jobs_table->setColumnCount(int(columns.size()));
    m_ui->jobs_table->setHorizontalHeaderLabels(columns);
    m_ui->jobs_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->jobs_table->horizontalHeader()->setStretchLastSection(true);
    m_ui->jobs_reprint->setEnabled(false);
    m_ui->jobs_open_folder->setEnabled(false);
}

PrintJobsPage::~PrintJobsPage() = default;

void PrintJobsPage::start(PrintDesk &desk)
{
    build();
    m_desk = &desk;
    m_ui->jobs_day->setDate(Clock::now().date());
    connect(m_ui->jobs_day, &QDateEdit::dateChanged, this, &PrintJobsPage::refresh);
    connect(m_ui->jobs_search, &QLineEdit::textChanged, this, &PrintJobsPage::refresh);
    // A scanner ends its barcode with Return: the order found is selected, ready for "Erneut drucken".
    connect(m_ui->jobs_search, &QLineEdit::returnPressed, this, [this] {
        refresh();
        if (!m_shown.isEmpty()) {
            m_ui->jobs_table->selectRow(0);
            m_ui->jobs_table->setFocus();
        }
    });
    connect(m_ui->jobs_table, &QTableWidget::itemSelectionChanged, this, &PrintJobsPage::selectionMoved);
    connect(m_ui->jobs_table, &QTableWidget::cellActivated, this, [this] { m_ui->jobs_reprint->setFocus(); });
    connect(m_ui->jobs_reprint, &QPushButton::clicked, this, &PrintJobsPage::reprint);
    connect(m_ui->jobs_open_folder, &QPushButton::clicked, this, &PrintJobsPage::openFolder);
    // Read again when it shows; while it shows, a burst of changes (a thousand bills) costs one reading.
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(kRefreshMs);
    connect(&m_refreshSoon, &QTimer::timeout, this, &PrintJobsPage::refresh);
    connect(&desk, &PrintDesk::changed, this, [this] {
        m_stale = true;
        if (isVisible() && !m_refreshSoon.isActive())
            m_refreshSoon.start();
    });
    refresh();
}

void PrintJobsPage::setPrinters(const QStringList &printers)
{
    const QString current = m_ui->jobs_printer->currentText();
    m_ui->jobs_printer->clear();
    m_ui->jobs_printer->addItems(printers);
    m_ui->jobs_printer->setCurrentText(current);
}

void PrintJobsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        refresh();
    m_ui->jobs_search->setFocus();
}

void PrintJobsPage::refresh()
{
    if (!m_desk)
        return;
    m_stale = false;
    const std::optional<PrintJournal::Entry> before = selected();
    m_shown = m_desk->journal().day(m_ui->jobs_day->date(), m_ui->jobs_search->text().trimmed());
    QTableWidget *table = m_ui->jobs_table;
    const QSignalBlocker quiet(table);
    table->clearContents();
    table->setRowCount(int(m_shown.size()));
    int keep = -1;
    for (int i = 0; i < m_shown.size(); ++i) {
        const PrintJournal::Entry &entry = m_shown.at(i);
        const QString state = PrintJournal::caption(entry.state) + (entry.reprint ? u" (Nachdruck)"_s : QString());
        const QStringList cells{entry.created.toString(u"HH:mm:ss"_s),
                                entry.kind,
                                entry.document,
                                entry.printer,
                                entry.jobId > 0 ? QString::number(entry.jobId) : QString(),
                                state,
                                entry.reason};
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(i, column, new QTableWidgetItem(cells.at(column)));
        if (before && before->row == entry.row)
            keep = i;
    }
    if (keep >= 0)
        table->selectRow(keep);
    selectionMoved();
}

std::optional<PrintJournal::Entry> PrintJobsPage::selected() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_ui->jobs_table->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    const int row = ranges.first().topRow();
    if (row < 0 || row >= m_shown.size())
        return std::nullopt;
    return m_shown.at(row);
}

void PrintJobsPage::selectionMoved()
{
    const std::optional<PrintJournal::Entry> entry = selected();
    m_ui->jobs_reprint->setEnabled(entry && QFileInfo::exists(entry->file));
    m_ui->jobs_open_folder->setEnabled(entry.has_value());
    if (entry && m_ui->jobs_printer->findText(entry->printer) >= 0)
        m_ui->jobs_printer->setCurrentText(entry->printer);
}

void PrintJobsPage::reprint()
{
    const std::optional<PrintJournal::Entry> entry = selected();
    if (!entry)
        return;
    const QString printer
        = m_ui->jobs_printer->currentText().isEmpty() ? entry->printer : m_ui->jobs_printer->currentText();
    Q_EMIT reprintRequested(*entry, printer);
}

void PrintJobsPage::openFolder()
{
    if (const std::optional<PrintJournal::Entry> entry = selected())
        dialogs::openExternal(QUrl::fromLocalFile(QFileInfo(entry->file).absolutePath()));
}
