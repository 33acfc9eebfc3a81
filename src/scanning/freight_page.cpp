// The freight page: a series of packages (typically pallets) for a freight carrier. Each package goes to the back
// office with its weight, cartons and dimensions; the label of the order it names is fetched and printed, and the
// package is counted until the series is complete.
#include "app/tmorvex.h"

#include "base/int_conversion.h"
#include "base/shutdown.h"
#include "scanning/freight.h"
#include "scanning/weight_entry.h"
#include "server/back_office.h"
#include "server/http_client.h"

using namespace Qt::StringLiterals;

namespace {
constexpr int kScannedBarcodeLength = 8;

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

void TMORVEX::setupFreight()
{
    group_scanfeld->hide();
    connect(spedition_start, &QPushButton::clicked, this, &TMORVEX::spedition_startClick);
    connect(spedition_stop, &QPushButton::clicked, this, &TMORVEX::spedition_stopClick);
    connect(spedition_gewicht_setzen, &QPushButton::clicked, this, &TMORVEX::spedition_gewicht_setzenClick);
    connect(spedition_barcode, &QLineEdit::textChanged, this, &TMORVEX::edit_barcode_speditionChange);
    for (QLineEdit *field : {spedition_paletten, spedition_barcode, spedition_gewicht, spedition_kartons,
                             spedition_breite, spedition_hoehe, spedition_tiefe})
        field->installEventFilter(this);
}

QList<QLineEdit *> TMORVEX::freight_package_fields() const
{
    return {spedition_barcode, spedition_gewicht, spedition_kartons,
            spedition_breite,  spedition_hoehe,   spedition_tiefe};
}

bool TMORVEX::freight_key(QObject *watched, int key)
{
    if (watched == spedition_paletten)
        return edit_paletten_speditionKeyDown(key);
    if (watched == spedition_barcode)
        return edit_barcode_speditionKeyDown(key);
    if (watched == spedition_kartons)
        return edit_kartons_speditionKeyDown(key);
    if (watched == spedition_gewicht || watched == spedition_breite || watched == spedition_hoehe
        || watched == spedition_tiefe)
        return edit_gewicht_speditionKeyDown(key);
    return false;
}

void TMORVEX::fill_freight_lists()
{
    const std::pair<QComboBox *, QString> lists[] = {
        {spedition_sped, backoffice::carrierListUrl(back_office_address())},
        {spedition_packtyp, backoffice::packageTypeListUrl(back_office_address())},
    };
    for (const auto &[list, url] : lists) {
        list->clear();
        const HttpResult answer = m_startupClient->get(HttpClient::urlAsBuilt(url));
        if (answer.cancelled || Shutdown::requested())
            return;
        if (!answer.ok) {
            // The freight page is one page among many: the start-up goes on, and the lists stay empty until the
            // next start. One line says so; the second list is not asked for a back office that just failed.
            AddToLog(u"fill_freight_lists: "_s + url + u' ' + answer.cause());
            logger(u"Speditionen und Packstücktypen konnten nicht geladen werden: "_s + answer.errorText);
            return;
        }
        list->addItems(freightListItems(answer.body));
    }
}

void TMORVEX::spedition_startClick()
{
    const QString text = spedition_paletten->text();
    const SeriesTotal total = readSeriesTotal(text);
    if (total.check == SeriesTotal::Check::NotANumber) {
        show_conversion_error(text);
        return;
    }
    if (total.check != SeriesTotal::Check::Valid) {
        spedition_paletten->clear();
        Mbox(u"Bitte die Anzahl korrigieren!"_s);
        return;
    }
    group_scanfeld->show();
    Label25->setText(QString::number(total.value));
    Label24->setText(u"0"_s);
    spedition_stop->setEnabled(true);
    spedition_start->setEnabled(false);
    spedition_gewicht_setzen->setEnabled(true);
    spedition_gewicht->clear();
    spedition_kartons->clear();
    spedition_gewicht->setFocus();
}

void TMORVEX::spedition_gewicht_setzenClick()
{
    spedition_starten();
}

void TMORVEX::spedition_stopClick()
{
    spedition_stoppen();
}

void TMORVEX::spedition_starten()
{
    HttpClient http(user_agent);
    ++run_request_count;
    if (spedition_barcode->text().isEmpty()) {
        Mbox(u"Bitte Felder für Barcode und Gewicht befüllen"_s);
        return;
    }
    if (spedition_gewicht->text().isEmpty()) {
        spedition_gewicht->setFocus();
        return;
    }
    backoffice::FreightPackage package;
    package.barcode = spedition_barcode->text();
    package.weight = spedition_gewicht->text();
    package.width = spedition_breite->text();
    package.height = spedition_hoehe->text();
    package.depth = spedition_tiefe->text();
    package.cartons = spedition_kartons->text();
    package.carrier = spedition_sped->currentText();
    package.packageType = spedition_packtyp->currentText();
    // The counters are set by the page itself and always hold numbers; the total is the one the series started with.
    package.done = strToInt(Label24->text()).value_or(0);
    package.total = strToInt(Label25->text()).value_or(0);
    for (QLineEdit *field : freight_package_fields())
        field->setEnabled(false);
    spedition_gewicht_setzen->setEnabled(false);

    const QString url = backoffice::freightPackageUrl(back_office_address(), session_id, package);
    const HttpResult answer = http.get(HttpClient::urlAsBuilt(url));
    if (answer.cancelled || Shutdown::requested())
        return;
    const QString body = QString::fromUtf8(answer.body);
    bool accepted = false;
    if (!answer.ok) {
        logger(u"Fehler bei der Abfrage."_s);
        AddToLog(u"download_spedition: Fehler bei der Abfrage"_s);
        AddToLog(u"download_spedition: "_s + answer.cause());
        Mbox(u"Fehler bei der Abfrage! Konnte Server nicht erreichen"_s);
    } else {
        report_server_message(answer, QString());
        const WeightAnswer result = readWeightAnswer(answer);
        if (result.recorded) {
            accepted = true;
            attempt_count = 0;
            if (!fetch_order_label(result))
                return;
            const QString line = u"Spedition: Label "_s + result.order + u" erfolgreich angefordert."_s;
            logger(line);
            AddToLog(line);
            Label24->setText(QString::number(package.done + 1));
        }
    }
    if (!accepted) {
        logger(u"Fehler bei Speditionslabel anfordern."_s);
        AddToLog(u"spedition: Fehler beim anfordern. Error: "_s + body);
        Mbox(u"Fehler bei der Abfrage:"_s + body);
        spedition_packtyp->setCurrentIndex(-1);
    }
    for (QLineEdit *field : freight_package_fields()) {
        field->clear();
        field->setEnabled(true);
    }
    spedition_gewicht_setzen->setEnabled(true);
    spedition_gewicht->setFocus();

    command_parser(QString::fromUtf8(answer.header("X-Morvex-Command")));
    if (Shutdown::requested())
        return;
    // A series stopped meanwhile (through "Stop" while the label printed) has its counters at 0 and ends here.
    const int done = strToInt(Label24->text()).value_or(0);
    const int total = strToInt(Label25->text()).value_or(0);
    if (total > 0 && done >= total) {
        spedition_stoppen();
        Mbox(u"Alle Versandlabel wurden erstellt."_s);
    }
}

void TMORVEX::spedition_stoppen()
{
    spedition_stop->setEnabled(false);
    spedition_gewicht_setzen->setEnabled(false);
    spedition_start->setEnabled(true);
    for (QLineEdit *field : freight_package_fields())
        field->setEnabled(true);
    // The barcode field keeps its text.
    for (QLineEdit *field :
         {spedition_paletten, spedition_kartons, spedition_gewicht, spedition_breite, spedition_hoehe, spedition_tiefe})
        field->clear();
    Label24->setText(u"0"_s);
    Label25->setText(u"0"_s);
    group_scanfeld->hide();
}

void TMORVEX::edit_barcode_speditionChange()
{
    if (suffix_checkbox->isChecked())
        return;
    if (spedition_barcode->text().size() >= kScannedBarcodeLength)
        spedition_starten();
}

bool TMORVEX::edit_barcode_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!spedition_barcode->text().isEmpty() && !spedition_kartons->text().isEmpty())
        spedition_starten();
    return true;
}

bool TMORVEX::edit_gewicht_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!spedition_gewicht->text().isEmpty())
        (spedition_kartons->text().isEmpty() ? spedition_kartons : spedition_barcode)->setFocus();
    return true;
}

bool TMORVEX::edit_kartons_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!spedition_kartons->text().isEmpty())
        (spedition_gewicht->text().isEmpty() ? spedition_gewicht : spedition_barcode)->setFocus();
    return true;
}

bool TMORVEX::edit_paletten_speditionKeyDown(int key)
{
    if (!isReturn(key))
        return false;
    if (!spedition_paletten->text().isEmpty())
        spedition_start->click();
    return true;
}
