// Server commands carried by the "X-Morvex-Command" header.
#include "app/tmorvex.h"

#include "server/delimited_text.h"

using namespace Qt::StringLiterals;

void TMORVEX::command_parser(const QString &command)
{
    if (command.isEmpty() || !command.contains(u'='))
        return;
    logger(u"Kommando wird verarbeitet: "_s + command);
    // The item list is this call's own: commands set off by an item, and whatever else runs
    // meanwhile through the event loop, neither skip nor repeat an item.
    const QList<CommandItem> items = parseCommandString(command);
    for (const CommandItem &item : items) {
        if (item.key == u"RG")
            download_bill(item.value);
        else if (item.key == u"GLS")
            download_label_gls(item.value);
        else if (item.key == u"MG")
            download_mahnung(item.value);
        else if (item.key == u"LAB")
            download_label(item.value);
        else if (item.key == u"GUT")
            download_gutschrift(item.value);
    }
}
