#pragma once

#include <QString>

#include <vector>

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

// The numbers of the documents pushed into a folder ("ettik0.pdf", "ettik1.pdf", ...), by the rule of
// nextFreeDocumentNumber(). Asking every number from 0 costs a status query per document already there, tens of
// milliseconds on the window's thread with 20,000 of them; so the folder is listed once (learn(), on a thread of
// its own where it can be) and each push checks the numbers from the one it took last upward, skipping those known
// to be taken. A number whose download failed is taken again; a file that someone else made meanwhile is found by
// that check and never overwritten. A number freed by deleting its file is used again once the folder is listed
// anew, and at once when the whole folder was deleted (forget()).
class DocumentNumbers
{
public:
    // Indexed by number: whether a listing saw folder/prefix + n + ".pdf".
    using Taken = std::vector<bool>;

    // One listing of `folder`: the numbers of the names the rule builds for `prefix` (compared as the file system
    // compares names). A link that leads nowhere does not count, as the rule sees no file there.
    static Taken list(const QString &folder, const QString &prefix);

    // What a listing showed; it replaces what was known of that folder and prefix.
    void learn(const QString &folder, const QString &prefix, Taken taken);
    // Nothing is known of `folder` any more: it was made anew.
    void forget(const QString &folder);
    // The number for the next document, -1 when all are taken. Lists the folder when nothing is known of it yet.
    int next(const QString &folder, const QString &prefix);

private:
    struct Known
    {
        QString folder;
        QString prefix;
        Taken taken;
        int from = 0; // every number below it is known to be taken
    };
    Known &known(const QString &folder, const QString &prefix);

    std::vector<Known> m_known;
};

// Only web addresses are fetched for the back office; any other scheme (file: among them) is refused.
bool acceptableDocumentAddress(const QString &address);

} // namespace tunnel
