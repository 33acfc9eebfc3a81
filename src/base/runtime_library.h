#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

// A shared library opened when it is first needed instead of when the process starts: what the first paint does not
// need (the HTTP engine, the spooler's client) costs its loading time only once the window shows. The library stays
// loaded for the life of the process; the functions resolved from it stay valid.
class RuntimeLibrary
{
public:
    // The library of that name and major version (u"curl"_s, 4: libcurl.so.4), looked for where the dynamic
    // linker looks.
    RuntimeLibrary(const QString &name, int majorVersion);

    // Sets `function` to the library's symbol `name`; a symbol it lacks is noted for errorString().
    template <typename Function> void resolve(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(lookUp(name));
    }

    // True when the library was loaded and every symbol asked for was found.
    bool isComplete() const { return m_loaded && m_missing.isEmpty(); }
    // Why it is not complete: the loader's own words, or the symbols the library lacks.
    QString errorString() const;

private:
    QFunctionPointer lookUp(const char *name);

    QString m_fileName;
    QLibrary m_library;
    bool m_loaded = false;
    QStringList m_missing;
};

// A table of functions (one struct of pointers per library), filled by `fill` at the first call from any thread and
// kept for the life of the process; nullptr when `fill` failed, with its reason in `error`. `fill` returns whether
// the table is complete and sets its reason when not.
template <typename Table> const Table *loadedOnce(QString *error, bool (*fill)(Table &table, QString &reason))
{
    struct Loaded
    {
        std::unique_ptr<Table> table;
        QString reason;
    };
    // Never destroyed: a worker thread may still make its last call (a spooler exchange, a handle's cleanup) while
    // the process runs its static destructors.
    static const Loaded *const loaded = [fill] {
        auto *result = new Loaded;
        auto table = std::make_unique<Table>();
        if (fill(*table, result->reason))
            result->table = std::move(table);
        return result;
    }();
    if (error)
        *error = loaded->reason;
    return loaded->table.get();
}
