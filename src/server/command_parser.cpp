// Server commands carried by the "X-Morvex-Command" header.
#include "app/tmorvex.h"

#include "base/shutdown.h"

using namespace Qt::StringLiterals;

void TMORVEX::command_parser(const QString &command)
{
    if (command.isEmpty() || !command.contains(u'=') || Shutdown::requested())
        return;
    logger(u"Kommando wird verarbeitet: "_s + command);
    CommandDispatcher::Hooks hooks;
    hooks.carryOut = [this](CommandAction action, const QString &value) {
        if (Shutdown::requested())
            return;
        switch (action) {
        case CommandAction::Bill: download_bill(value); break;
        case CommandAction::GlsLabel: download_label_gls(value); break;
        case CommandAction::DunningLetter: download_mahnung(value); break;
        case CommandAction::DhlLabel: download_label(value); break;
        case CommandAction::CreditNote: download_gutschrift(value); break;
        case CommandAction::HermesTransfer: {
            const CommandDispatcher::DownloadScope sending(m_commands, action, value, auto_running);
            TabSheet6->transfer(value);
            break;
        }
        case CommandAction::Weight: {
            // Recorded like a download, so a label whose command names the same barcode again makes no second weight.
            const CommandDispatcher::DownloadScope sending(m_commands, action, value, auto_running);
            TabSheet4->gewicht_setzen(value, u"0.5"_s, ScalePage::WeightSource::ServerCommand);
            break;
        }
        case CommandAction::None: break;
        }
    };
    // Only a running cycle has a request limit; a command outside one (a scan, after Stop) is
    // bounded by the ledger and the nesting depth alone.
    hooks.limitReached = [this] { return auto_running && run_request_count >= max_requests; };
    hooks.skipped = [this](const QString &item, const QString &reason) {
        if (Shutdown::requested())
            return;
        const QString line = u"Kommando übersprungen: "_s + item + u" ("_s + reason + u')';
        logger(line);
        AddToLog(u"command_parser: "_s + line);
    };
    m_commands.run(command, hooks);
}
