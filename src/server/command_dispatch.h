#pragma once

#include <QSet>
#include <QString>

#include <functional>

// What the key of a server command item does.
// Weight: the weight "0.5" for a barcode, whose label the back office then makes. HermesTransfer: the
// barcode's shipment data into the Hermes folder.
enum class CommandAction { None, Bill, GlsLabel, DunningLetter, DhlLabel, CreditNote, Weight, HermesTransfer };

// The action of a command key (compared exactly, case-sensitive); None for any other key.
CommandAction commandAction(const QString &key);

// Carries out server command strings so that server content cannot flood the printer or the
// stack: a document already fetched in this cycle is not fetched again by a command (a document
// whose command names itself, or a ring of them, ends at once), commands set off by commands
// nest only kMaxDepth deep, and no command download starts once the cycle's request limit is
// reached (a weight and a Hermes hand-over still do: nothing would ask for them again).
class CommandDispatcher
{
public:
    static constexpr int kMaxDepth = 4;

    struct Hooks
    {
        std::function<void(CommandAction, const QString &value)> carryOut;
        std::function<bool()> limitReached;
        // An item that is not carried out, with the reason, for the log.
        std::function<void(const QString &item, const QString &reason)> skipped;
    };

    // Held by every document download while it runs; records the document as fetched. A
    // download that starts outside a run and outside another download begins a new record, so
    // a reprint asked for later is not refused.
    class DownloadScope
    {
    public:
        DownloadScope(CommandDispatcher &dispatcher, CommandAction kind, const QString &key, bool runActive);
        ~DownloadScope();
        DownloadScope(const DownloadScope &) = delete;
        DownloadScope &operator=(const DownloadScope &) = delete;

    private:
        CommandDispatcher &m_dispatcher;
    };

    // A cycle of the polling run begins: nothing is fetched yet.
    void beginCycle();
    bool wasFetched(CommandAction kind, const QString &key) const;

    // Carries out each item of the command string in order, each to its end.
    void run(const QString &command, const Hooks &hooks);

private:
    // Whether an action is refused once the cycle's request limit is reached.
    static bool countsTowardLimit(CommandAction action);
    static QString ledgerKey(CommandAction kind, const QString &key);

    QSet<QString> m_fetched;
    int m_downloadDepth = 0;
    int m_commandDepth = 0;
};
