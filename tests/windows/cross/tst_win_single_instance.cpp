// One copy per machine: the named mutex and the running copy's window, across processes.
#define DOCTEST_CONFIG_IMPLEMENT
#include "win_doctest.h"

#include "platform/win32/single_instance.h"
#include "platform/win32/win_api.h"

using platform::win32::activateRunningInstance;
using platform::win32::InstanceBeacon;
using platform::win32::InstanceMutex;

namespace {

const std::wstring HoldInstance = L"--hold-instance";

// Helper mode "--hold-instance MUTEX KEY READY-EVENT ACTIVATED-EVENT": a running copy. Takes the mutex, listens
// under the key, sets READY-EVENT, and sets ACTIVATED-EVENT when another copy asks it to come to the front. Runs
// until it is killed.
int holdInstance(const std::vector<std::wstring> &arguments)
{
    if (arguments.size() < 6)
        return 2;
    InstanceMutex mutex(arguments[2]);
    if (!mutex.acquire())
        return 3;
    InstanceBeacon beacon(arguments[3], [activated = arguments[5]] { wintest::NamedEvent::set(activated); });
    if (!beacon.listen())
        return 4;
    wintest::NamedEvent::set(arguments[4]);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

// Names of this test's own, in the machine-wide namespace the program's mutex uses.
struct Names
{
    std::wstring mutex = wintest::uniqueName(L"Global\\MorvexTestMutex-");
    std::wstring key = wintest::uniqueName(L"MorvexTestBeacon-");
    std::wstring ready = wintest::uniqueName(L"MorvexTestReady-");
    std::wstring activated = wintest::uniqueName(L"MorvexTestActivated-");
};

} // namespace

TEST_CASE("a second process finds the running copy by its mutex and by its window")
{
    const Names names;
    wintest::NamedEvent ready(names.ready);
    wintest::NamedEvent activated(names.activated);
    wintest::ChildProcess running;
    REQUIRE(running.start({HoldInstance, names.mutex, names.key, names.ready, names.activated}));
    REQUIRE_MESSAGE(ready.wait(20000), "the running copy did not start, exit code " << running.exitCode());

    InstanceMutex second(names.mutex);
    CHECK_FALSE(second.acquire());
    CHECK_FALSE(second.isHeld());

    InstanceBeacon secondBeacon(names.key, {});
    CHECK_FALSE(secondBeacon.listen());
    CHECK_FALSE(secondBeacon.isListening());

    CHECK_FALSE(activated.wait(0));
    CHECK(activateRunningInstance(names.key));
    CHECK(activated.wait(20000));
}

TEST_CASE("the mutex and the window of a killed copy are free again")
{
    const Names names;
    wintest::NamedEvent ready(names.ready);
    wintest::NamedEvent activated(names.activated);
    wintest::ChildProcess running;
    REQUIRE(running.start({HoldInstance, names.mutex, names.key, names.ready, names.activated}));
    REQUIRE(ready.wait(20000));
    running.kill();

    InstanceMutex next(names.mutex);
    CHECK(next.acquire());
    CHECK(next.isHeld());
    CHECK_FALSE(activateRunningInstance(names.key));
    InstanceBeacon beacon(names.key, {});
    CHECK(beacon.listen());
    CHECK(beacon.isListening());
}

TEST_CASE("within one process the mutex is held once, and a beacon hears an activation")
{
    const Names names;
    CHECK_FALSE(activateRunningInstance(names.key));

    InstanceMutex first(names.mutex);
    REQUIRE(first.acquire());
    CHECK(first.acquire());
    InstanceMutex second(names.mutex);
    CHECK_FALSE(second.acquire());

    int activations = 0;
    InstanceBeacon beacon(names.key, [&activations] { ++activations; });
    REQUIRE(beacon.listen());
    REQUIRE(activateRunningInstance(names.key));
    // The request is a posted message: it arrives through this thread's message loop.
    CHECK(wintest::waitUntil(
        [&] {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            return activations == 1;
        },
        20000));
}

int main(int argc, char **argv)
{
    const std::vector<std::wstring> arguments = wintest::arguments();
    if (arguments.size() > 1 && arguments[1] == HoldInstance)
        return holdInstance(arguments);
    return doctest::Context(argc, argv).run();
}
