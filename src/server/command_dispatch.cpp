#include "server/command_dispatch.h"

#include "server/delimited_text.h"

using namespace Qt::StringLiterals;

CommandAction commandAction(const QString &key)
{
    if (key == u"RG")
        return CommandAction::Bill;
    if (key == u"GLS")
        return CommandAction::GlsLabel;
    if (key == u"MG")
        return CommandAction::DunningLetter;
    if (key == u"LAB")
        return CommandAction::DhlLabel;
    if (key == u"GUT")
        return CommandAction::CreditNote;
    if (key == u"HC")
        return CommandAction::HermesTransfer;
    if (key == u"DHL")
        return CommandAction::Weight;
    return CommandAction::None;
}

CommandDispatcher::DownloadScope::DownloadScope(CommandDispatcher &dispatcher, CommandAction kind, const QString &key,
                                                bool runActive)
    : m_dispatcher(dispatcher)
{
    if (m_dispatcher.m_downloadDepth == 0 && !runActive)
        m_dispatcher.m_fetched.clear();
    ++m_dispatcher.m_downloadDepth;
    m_dispatcher.m_fetched.insert(ledgerKey(kind, key));
}

CommandDispatcher::DownloadScope::~DownloadScope()
{
    --m_dispatcher.m_downloadDepth;
}

void CommandDispatcher::beginCycle()
{
    m_fetched.clear();
}

bool CommandDispatcher::wasFetched(CommandAction kind, const QString &key) const
{
    return m_fetched.contains(ledgerKey(kind, key));
}

void CommandDispatcher::run(const QString &command, const Hooks &hooks)
{
    // The item list is this call's own: commands set off by an item, and whatever else runs
    // meanwhile through the event loop, neither skip nor repeat an item.
    const QList<CommandItem> items = parseCommandString(command);
    ++m_commandDepth;
    for (const CommandItem &item : items) {
        const CommandAction action = commandAction(item.key);
        if (action == CommandAction::None)
            continue;
        const QString text = item.key + u'=' + item.value;
        if (m_commandDepth > kMaxDepth)
            hooks.skipped(text, u"zu tief verschachtelt"_s);
        else if (wasFetched(action, item.value))
            hooks.skipped(text, u"in diesem Durchlauf bereits abgerufen"_s);
        else if (countsTowardLimit(action) && hooks.limitReached())
            hooks.skipped(text, u"Anfragenlimit erreicht"_s);
        else
            hooks.carryOut(action, item.value);
    }
    --m_commandDepth;
}

bool CommandDispatcher::countsTowardLimit(CommandAction action)
{
    // A weight ("DHL") and a Hermes hand-over ("HC") are asked for once and never come back: skipped, the parcel would
    // get no label and no hand-over file. The depth limit and the ledger still end a loop of them.
    return action != CommandAction::Weight && action != CommandAction::HermesTransfer;
}

QString CommandDispatcher::ledgerKey(CommandAction kind, const QString &key)
{
    return QString::number(static_cast<int>(kind)) + u':' + key;
}
