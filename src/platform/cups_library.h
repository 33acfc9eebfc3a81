#pragma once

#include <QString>

#include <cups/cups.h>

// The functions of libcups the spooler's client calls, and those the demo's private spooler adds (its set-up,
// its queues' jobs).
#define MORVEX_CUPS_FUNCTIONS(X)                                                                                       \
    X(cupsAddDest)                                                                                                     \
    X(cupsAddOption)                                                                                                   \
    X(cupsCancelDestJob)                                                                                               \
    X(cupsCopyDestInfo)                                                                                                \
    X(cupsCreateDestJob)                                                                                               \
    X(cupsDoRequest)                                                                                                   \
    X(cupsEncryption)                                                                                                  \
    X(cupsFinishDestDocument)                                                                                          \
    X(cupsFreeDestInfo)                                                                                                \
    X(cupsFreeDests)                                                                                                   \
    X(cupsGetDests2)                                                                                                   \
    X(cupsLastError)                                                                                                   \
    X(cupsLastErrorString)                                                                                             \
    X(cupsServer)                                                                                                      \
    X(cupsStartDestDocument)                                                                                           \
    X(cupsUser)                                                                                                        \
    X(cupsWriteRequestData)                                                                                            \
    X(httpAssembleURIf)                                                                                                \
    X(httpClose)                                                                                                       \
    X(httpConnect2)                                                                                                    \
    X(httpError)                                                                                                       \
    X(httpSetTimeout)                                                                                                  \
    X(httpStatus)                                                                                                      \
    X(ippAddString)                                                                                                    \
    X(ippAddStrings)                                                                                                   \
    X(ippDelete)                                                                                                       \
    X(ippFindAttribute)                                                                                                \
    X(ippFirstAttribute)                                                                                               \
    X(ippGetBoolean)                                                                                                   \
    X(ippGetCount)                                                                                                     \
    X(ippGetGroupTag)                                                                                                  \
    X(ippGetInteger)                                                                                                   \
    X(ippGetName)                                                                                                      \
    X(ippGetString)                                                                                                    \
    X(ippNewRequest)                                                                                                   \
    X(ippNextAttribute)                                                                                                \
    X(ippPort)                                                                                                         \
    X(cupsFreeJobs)                                                                                                    \
    X(cupsGetJobs2)                                                                                                    \
    X(cupsSetServer)                                                                                                   \
    X(ippAddBoolean)                                                                                                   \
    X(ippAddInteger)                                                                                                   \
    X(ippErrorString)

struct CupsLibrary
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the name being declared
#define MORVEX_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    MORVEX_CUPS_FUNCTIONS(MORVEX_CUPS_POINTER)
#undef MORVEX_CUPS_POINTER
};

namespace platform {

// libcups, loaded at the first call from any thread: the first paint does not wait for it and the libraries it
// brings. nullptr when it cannot be, with the reason in `error`; the same answer for the life of the process.
const CupsLibrary *cupsLibrary(QString *error = nullptr);

} // namespace platform
