#include "base/runtime_library.h"

using namespace Qt::StringLiterals;

namespace {

// The file the dynamic linker is asked for, for the messages.
QString fileNameOf(const QString &name, int majorVersion)
{
#ifdef Q_OS_WIN
    return name + u'-' + QString::number(majorVersion) + u".dll"_s;
#else
    return u"lib"_s + name + u".so."_s + QString::number(majorVersion);
#endif
}

} // namespace

RuntimeLibrary::RuntimeLibrary(const QString &name, int majorVersion)
    : m_fileName(fileNameOf(name, majorVersion))
    , m_library(name, majorVersion)
{
    m_loaded = m_library.load();
}

QFunctionPointer RuntimeLibrary::lookUp(const char *name)
{
    QFunctionPointer function = m_loaded ? m_library.resolve(name) : nullptr;
    if (m_loaded && !function)
        m_missing << QString::fromLatin1(name);
    return function;
}

QString RuntimeLibrary::errorString() const
{
    if (!m_loaded)
        return m_fileName + u": "_s + m_library.errorString();
    if (!m_missing.isEmpty())
        return u"%1 hat keine Funktion %2"_s.arg(m_fileName, m_missing.join(u", "_s));
    return {};
}
