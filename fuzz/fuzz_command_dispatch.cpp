// Server commands carried out against a back office that the input scripts: every document's answer carries a
// command taken from the input, as the window's downloads pass theirs on. Whatever the answers say, the dispatch
// ends, fetches no document twice within a run and nests no deeper than its limit.
#include "fuzz_support.h"

#include "server/command_dispatch.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QHash<CommandAction, QString> &keyOf()
{
    static const QHash<CommandAction, QString> keys = {{CommandAction::Bill, u"RG"_s},
                                                       {CommandAction::GlsLabel, u"GLS"_s},
                                                       {CommandAction::DunningLetter, u"MG"_s},
                                                       {CommandAction::DhlLabel, u"LAB"_s},
                                                       {CommandAction::CreditNote, u"GUT"_s}};
    return keys;
}

struct ScriptedOffice
{
    CommandDispatcher dispatcher;
    QStringList answers; // the command of the n-th document fetched, in turn
    QSet<QString> fetched;
    int downloads = 0;
    int depth = 0;
    int deepest = 0;

    void download(CommandAction action, const QString &key)
    {
        const CommandDispatcher::DownloadScope scope(dispatcher, action, key, true);
        const QString item = keyOf().value(action) + QLatin1Char('=') + key;
        // Within a run no document comes twice, so the number of downloads is bounded by the input.
        FUZZ_CHECK(!fetched.contains(item));
        fetched.insert(item);
        ++downloads;
        ++depth;
        deepest = std::max(deepest, depth);
        FUZZ_CHECK(depth <= CommandDispatcher::kMaxDepth);
        const QString command = answers.isEmpty() ? QString() : answers.at(downloads % answers.size());
        dispatcher.run(command, hooks());
        --depth;
    }

    CommandDispatcher::Hooks hooks()
    {
        CommandDispatcher::Hooks h;
        h.carryOut = [this](CommandAction action, const QString &value) {
            FUZZ_CHECK(action != CommandAction::None);
            download(action, value);
        };
        h.limitReached = [] { return false; };
        h.skipped
            = [](const QString &item, const QString &reason) { FUZZ_CHECK(!item.isEmpty() && !reason.isEmpty()); };
        return h;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Answers separated by NUL bytes; the first is the command that starts it all.
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\0');
    ScriptedOffice office;
    for (const QByteArray &part : parts)
        office.answers << QString::fromUtf8(part);
    office.dispatcher.beginCycle();
    office.dispatcher.run(office.answers.first(), office.hooks());
    FUZZ_CHECK(office.depth == 0);
    return 0;
}
