#pragma once

#include <QString>

class IniFile;

// The text commands the back office sends over the tunnel, and the replies that need no window.
namespace tunnel {

enum class CommandKind {
    None,          // no keyword matched: ignored
    Config,        // "get_config": the configuration reply
    LabelDocument, // "get_http": a document for the label printer
    DeliveryNote,  // "get_wne": a delivery note for the document printer
    LabelOrder,    // "get_label": an order for the realtime label queue
    ServerError,   // "get_fehler": a message to show
    LogFile,       // "get_logfile": a log file, today's when the name is empty
};

struct Command
{
    CommandKind kind = CommandKind::None;
    QString argument; // what follows the keyword and the one separator character after it
};

// Keywords are tried in a fixed order and compared case-sensitively; "get_config" must be the whole message, the
// others are recognised by their leading characters.
Command parseCommand(const QString &message);

// The printers the window shows now (saved or not).
struct ShownPrinters
{
    QString documents;
    QString labels;
    QString realtimeLabels;
    QString glsLabels;
};

// The 20 lines of the configuration reply, each ended by CR LF. Settings come from the file as saved; the
// password line carries the user name, never the password.
QString configReply(const IniFile &ini, const ShownPrinters &printers);

// A requested log name is used only as a file name inside the log folder.
bool acceptableLogName(const QString &name);

// The lowest n from 0 to 65535 for which folder/prefix + n + ".pdf" does not exist; -1 when all are taken.
int nextFreeDocumentNumber(const QString &folder, const QString &prefix);

// Only web addresses are fetched for the back office; any other scheme (file: among them) is refused.
bool acceptableDocumentAddress(const QString &address);

} // namespace tunnel
