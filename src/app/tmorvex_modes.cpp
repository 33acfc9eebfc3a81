// The idle and the running mode of the main window.
#include "app/tmorvex.h"

QList<QWidget *> TMORVEX::runningModeControls() const
{
    return {
        // Einstellungen
        edit_user,
        edit_passwort,
        edit_instanz,
        combobox_server,
        check_ssl,
        edit_intervall,
        radio_min,
        radio_sek,
        Edit4,
        CheckBox2,
        check_autostart,
        suffix_checkbox,
        SingleInstanceCheckBox,
        button_save,
        button_reset,
        // Druckeinstellungen: Dokumente
        combobox_rechnungsdrucker,
        check_rechnung_download,
        check_rechnung_print,
        check_bill_adobe,
        bill_instead_orderbill,
        check_gutschriften_download,
        check_gutschriften_print,
        check_mahnungen_print,
        check_druckverzoegerung,
        combobox_druckverzoegerung,
        // Versandlabel
        combobox_labeldrucker,
        check_label_download,
        check_label_print,
        check_label_adobe,
        label_testdruck_button,
        BillAfterLabel,
        scale,
        move_x,
        move_y,
        // GLS
        combobox_labeldrucker_gls,
        check_gls_download,
        check_gls_print,
        gls_testdruck_button,
        // Echtzeitverbindung
        check_etiketten_download,
        echtzeit_port_edit,
        combobox_ettikettendrucker,
        check_ett_adobe,
        // Filter and buttons
        combobox_filter_operator,
        edit_filter_wert,
        Button1,
        Button2,
        // Drucker
        button_automatik,
        button_manuell,
        button_gutschriften,
        button_mahnungen,
        button_print_single,
        // Toolbox
        bill_keyword,
    };
}

void TMORVEX::a_interface()
{
    for (QWidget *control : runningModeControls())
        control->setEnabled(true);
    button_stop->setEnabled(false);
    run_request_count = 0;
}

void TMORVEX::d_interface()
{
    for (QWidget *control : runningModeControls())
        control->setEnabled(false);
    button_stop->setEnabled(true);
    run_request_count = 0;
}
