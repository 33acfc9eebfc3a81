// The spooler's status bits in the terms of IPP: queue and job states and their reasons, and media names of paper
// sizes.
#define DOCTEST_CONFIG_IMPLEMENT
#include "win_doctest.h"

#include "platform/win32/printing.h"
#include "platform/win32/win_api.h"

#include <winspool.h>

using platform::win32::DevModePaper;
using platform::win32::DriverPaper;
using platform::win32::JobStatus;
using platform::win32::QueueStatus;

// doctest shows enumerations as numbers unless an overload of toString is found next to them.
namespace platform::win32 {
doctest::String toString(QueueStatus::State state)
{
    switch (state) {
    case QueueStatus::State::Idle: return "Idle";
    case QueueStatus::State::Printing: return "Printing";
    case QueueStatus::State::Stopped: return "Stopped";
    }
    return "?";
}

doctest::String toString(JobStatus::State state)
{
    switch (state) {
    case JobStatus::State::Pending: return "Pending";
    case JobStatus::State::Held: return "Held";
    case JobStatus::State::Processing: return "Processing";
    case JobStatus::State::Stopped: return "Stopped";
    case JobStatus::State::Canceled: return "Canceled";
    case JobStatus::State::Aborted: return "Aborted";
    case JobStatus::State::Completed: return "Completed";
    }
    return "?";
}
} // namespace platform::win32

namespace doctest {
template <> struct StringMaker<std::vector<std::wstring>>
{
    static String convert(const std::vector<std::wstring> &list)
    {
        std::string text = "{";
        for (const std::wstring &item : list)
            text += (text.size() > 1 ? ", \"" : "\"") + wintest::toUtf8(item) + "\"";
        return (text + "}").c_str();
    }
};
} // namespace doctest

namespace {

// Bits documented for PRINTER_INFO_2::Status that mingw-w64's header lacks.
constexpr DWORD PrinterStatusServerOffline = 0x02000000;
constexpr DWORD PrinterStatusDriverUpdateNeeded = 0x04000000;
// Bits documented for JOB_INFO_1::Status that mingw-w64's header lacks.
constexpr DWORD JobStatusRetained = 0x00002000;
constexpr DWORD JobStatusRenderingLocally = 0x00004000;

struct QueueRow
{
    const char *row;
    DWORD status;
    DWORD attributes;
    DWORD jobs;
    QueueStatus::State state;
    std::vector<std::wstring> reasons;
    bool accepting;
};

using Q = QueueStatus::State;

const QueueRow queueTable[] = {
    {"nothing set: idle", 0, 0, 0, Q::Idle, {}, true},
    {"paused by the operator", PRINTER_STATUS_PAUSED, 0, 0, Q::Stopped, {L"paused"}, true},
    {"paused with jobs waiting stays stopped", PRINTER_STATUS_PAUSED, 0, 3, Q::Stopped, {L"paused"}, true},
    {"out of paper", PRINTER_STATUS_PAPER_OUT, 0, 0, Q::Stopped, {L"media-empty"}, true},
    {"paper jam", PRINTER_STATUS_PAPER_JAM, 0, 0, Q::Stopped, {L"media-jam"}, true},
    {"manual feed waits for a sheet", PRINTER_STATUS_MANUAL_FEED, 0, 0, Q::Stopped, {L"media-needed"}, true},
    {"paper problem without a keyword of its own", PRINTER_STATUS_PAPER_PROBLEM, 0, 0, Q::Stopped, {L"other"}, true},
    {"door open", PRINTER_STATUS_DOOR_OPEN, 0, 0, Q::Stopped, {L"door-open"}, true},
    {"offline", PRINTER_STATUS_OFFLINE, 0, 0, Q::Stopped, {L"offline"}, true},
    {"not available counts as offline", PRINTER_STATUS_NOT_AVAILABLE, 0, 0, Q::Stopped, {L"offline"}, true},
    {"server offline counts as offline", PrinterStatusServerOffline, 0, 0, Q::Stopped, {L"offline"}, true},
    {"offline by two bits is named once",
     PRINTER_STATUS_OFFLINE | PRINTER_STATUS_NOT_AVAILABLE,
     0,
     0,
     Q::Stopped,
     {L"offline"},
     true},
    {"use printer offline (attribute)", 0, PRINTER_ATTRIBUTE_WORK_OFFLINE, 2, Q::Stopped, {L"offline"}, true},
    {"offline bit and attribute named once",
     PRINTER_STATUS_OFFLINE,
     PRINTER_ATTRIBUTE_WORK_OFFLINE,
     0,
     Q::Stopped,
     {L"offline"},
     true},
    {"no toner", PRINTER_STATUS_NO_TONER, 0, 0, Q::Stopped, {L"toner-empty"}, true},
    {"toner low keeps printing", PRINTER_STATUS_TONER_LOW, 0, 0, Q::Idle, {L"toner-low"}, true},
    {"toner low while printing",
     PRINTER_STATUS_TONER_LOW | PRINTER_STATUS_PRINTING,
     0,
     1,
     Q::Printing,
     {L"toner-low"},
     true},
    {"output bin full", PRINTER_STATUS_OUTPUT_BIN_FULL, 0, 0, Q::Stopped, {L"output-area-full"}, true},
    {"error", PRINTER_STATUS_ERROR, 0, 0, Q::Stopped, {L"other"}, true},
    {"user intervention", PRINTER_STATUS_USER_INTERVENTION, 0, 0, Q::Stopped, {L"other"}, true},
    {"page punt", PRINTER_STATUS_PAGE_PUNT, 0, 0, Q::Stopped, {L"other"}, true},
    {"out of memory", PRINTER_STATUS_OUT_OF_MEMORY, 0, 0, Q::Stopped, {L"other"}, true},
    {"driver update needed", PrinterStatusDriverUpdateNeeded, 0, 0, Q::Stopped, {L"other"}, true},
    {"several errors say other once",
     PRINTER_STATUS_ERROR | PRINTER_STATUS_USER_INTERVENTION,
     0,
     0,
     Q::Stopped,
     {L"other"},
     true},
    {"status unknown does not stop", PRINTER_STATUS_SERVER_UNKNOWN, 0, 0, Q::Idle, {L"other"}, true},
    {"pending deletion takes no more jobs", PRINTER_STATUS_PENDING_DELETION, 0, 1, Q::Printing, {L"shutdown"}, false},
    {"printing bit", PRINTER_STATUS_PRINTING, 0, 0, Q::Printing, {}, true},
    {"processing bit", PRINTER_STATUS_PROCESSING, 0, 0, Q::Printing, {}, true},
    {"busy bit", PRINTER_STATUS_BUSY, 0, 0, Q::Printing, {}, true},
    {"data on its way", PRINTER_STATUS_IO_ACTIVE, 0, 0, Q::Printing, {}, true},
    {"jobs in the queue without a busy bit", 0, 0, 2, Q::Printing, {}, true},
    {"warming up, waiting, power save: no reason, idle",
     PRINTER_STATUS_WARMING_UP | PRINTER_STATUS_WAITING | PRINTER_STATUS_POWER_SAVE | PRINTER_STATUS_INITIALIZING,
     0,
     0,
     Q::Idle,
     {},
     true},
    {"attributes other than offline change nothing",
     0,
     PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_NETWORK | PRINTER_ATTRIBUTE_SHARED,
     0,
     Q::Idle,
     {},
     true},
    {"paused and out of paper, in a fixed order",
     PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_PAUSED,
     0,
     0,
     Q::Stopped,
     {L"paused", L"media-empty"},
     true},
    {"jam, door and toner at once",
     PRINTER_STATUS_NO_TONER | PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PRINTING,
     0,
     1,
     Q::Stopped,
     {L"media-jam", L"door-open", L"toner-empty"},
     true},
};

struct JobRow
{
    const char *row;
    DWORD status;
    JobStatus::State state;
    std::vector<std::wstring> reasons;
};

using J = JobStatus::State;

const JobRow jobTable[] = {
    {"nothing set: waiting in the queue", 0, J::Pending, {}},
    {"restarted job waits again", JOB_STATUS_RESTART, J::Pending, {}},
    {"paused by the user", JOB_STATUS_PAUSED, J::Held, {L"job-hold-until-specified"}},
    {"paused while the printer is offline stays held",
     JOB_STATUS_PAUSED | JOB_STATUS_OFFLINE,
     J::Held,
     {L"job-hold-until-specified"}},
    {"still being written by its program", JOB_STATUS_SPOOLING, J::Processing, {L"job-incoming"}},
    {"printing", JOB_STATUS_PRINTING, J::Processing, {L"job-printing"}},
    {"spooling and printing at once",
     JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING,
     J::Processing,
     {L"job-incoming", L"job-printing"}},
    {"rendered on the client", JobStatusRenderingLocally, J::Processing, {L"job-transforming"}},
    {"error", JOB_STATUS_ERROR, J::Stopped, {L"printer-stopped"}},
    {"printer offline", JOB_STATUS_OFFLINE, J::Stopped, {L"service-off-line"}},
    {"out of paper", JOB_STATUS_PAPEROUT, J::Stopped, {L"resources-are-not-ready"}},
    {"blocked queue", JOB_STATUS_BLOCKED_DEVQ, J::Stopped, {L"printer-stopped"}},
    {"user intervention", JOB_STATUS_USER_INTERVENTION, J::Stopped, {L"printer-stopped"}},
    {"printing into an error",
     JOB_STATUS_PRINTING | JOB_STATUS_ERROR | JOB_STATUS_PAPEROUT,
     J::Stopped,
     {L"resources-are-not-ready", L"printer-stopped"}},
    {"error and intervention name the stop once",
     JOB_STATUS_ERROR | JOB_STATUS_USER_INTERVENTION,
     J::Stopped,
     {L"printer-stopped"}},
    {"deleting", JOB_STATUS_DELETING, J::Canceled, {}},
    {"deleted", JOB_STATUS_DELETED, J::Canceled, {}},
    {"deleted while printing", JOB_STATUS_DELETING | JOB_STATUS_PRINTING, J::Canceled, {}},
    {"deleted while paused", JOB_STATUS_DELETING | JOB_STATUS_PAUSED, J::Canceled, {}},
    {"printed", JOB_STATUS_PRINTED, J::Completed, {L"job-completed-successfully"}},
    {"sent to the printer", JOB_STATUS_COMPLETE, J::Completed, {L"job-completed-successfully"}},
    {"kept after printing", JobStatusRetained | JOB_STATUS_PRINTED, J::Completed, {L"job-completed-successfully"}},
    {"printed and being removed from the queue",
     JOB_STATUS_PRINTED | JOB_STATUS_DELETING,
     J::Completed,
     {L"job-completed-successfully"}},
    {"printed with an error", JOB_STATUS_PRINTED | JOB_STATUS_ERROR, J::Completed, {L"job-completed-with-errors"}},
};

struct MediaRow
{
    const char *row;
    long width;
    long length;
    std::wstring name;
};

const MediaRow mediaTable[] = {
    {"label 100 x 150 mm", 1000, 1500, L"custom_100x150mm_100x150mm"},
    {"landscape order gives the shorter side first", 1500, 1000, L"custom_100x150mm_100x150mm"},
    {"A4", 2100, 2970, L"custom_210x297mm_210x297mm"},
    {"tenths without a trailing zero", 2099, 2970, L"custom_209.9x297mm_209.9x297mm"},
    {"label 4 x 6 in, in inches", 1016, 1524, L"custom_4x6in_4x6in"},
    {"US letter in inches with a half", 2159, 2794, L"custom_8.5x11in_8.5x11in"},
    {"half an inch square", 127, 127, L"custom_0.5x0.5in_0.5x0.5in"},
    {"only one side in half inches: millimetres", 1016, 1500, L"custom_101.6x150mm_101.6x150mm"},
    {"2 in by 50 mm: millimetres", 508, 500, L"custom_50x50.8mm_50x50.8mm"},
    {"below one millimetre", 5, 20, L"custom_0.5x2mm_0.5x2mm"},
    {"no width", 0, 1500, L""},
    {"negative length", 1000, -1, L""},
};

} // namespace

TEST_CASE("queue status bits give the queue's state, its IPP reasons and whether it takes jobs")
{
    for (const QueueRow &row : queueTable) {
        INFO(row.row);
        CHECK(platform::win32::queueStateOf(row.status, row.attributes, row.jobs) == row.state);
        CHECK(platform::win32::queueReasons(row.status, row.attributes) == row.reasons);
        CHECK(platform::win32::queueAcceptsJobs(row.status) == row.accepting);
    }
}

TEST_CASE("job status bits give the job's state and its IPP reasons")
{
    for (const JobRow &row : jobTable) {
        INFO(row.row);
        CHECK(platform::win32::jobStateOf(row.status) == row.state);
        CHECK(platform::win32::jobReasons(row.status) == row.reasons);
    }
}

TEST_CASE("a paper size in tenths of a millimetre gets its PWG self-describing name")
{
    for (const MediaRow &row : mediaTable) {
        INFO(row.row);
        CHECK(platform::win32::pwgMediaName(row.width, row.length) == row.name);
    }
}

TEST_CASE("the default media comes from the settings' own size, else from the driver's size of the paper number")
{
    const std::vector<DriverPaper> offered
        = {{DMPAPER_LETTER, 2159, 2794}, {DMPAPER_A4, 2100, 2970}, {300, 1000, 1500}};
    int asked = 0;
    const auto papers = [&] {
        ++asked;
        return offered;
    };
    struct Row
    {
        const char *row;
        DevModePaper paper;
        std::wstring name;
        int driverAsked;
    };
    const DWORD all = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    const Row rows[] = {
        {"own width and length win over the number", {all, DMPAPER_A4, 1000, 1500}, L"custom_100x150mm_100x150mm", 0},
        {"number only: the driver's size of it", {DM_PAPERSIZE, DMPAPER_A4, 0, 0}, L"custom_210x297mm_210x297mm", 1},
        {"a number of the driver's own", {DM_PAPERSIZE, 300, 0, 0}, L"custom_100x150mm_100x150mm", 1},
        {"width without length: the number counts",
         {DM_PAPERSIZE | DM_PAPERWIDTH, DMPAPER_LETTER, 1000, 0},
         L"custom_8.5x11in_8.5x11in",
         1},
        {"width and length flagged but zero: the number counts",
         {all, DMPAPER_LETTER, 0, 0},
         L"custom_8.5x11in_8.5x11in",
         1},
        {"values without their field flags are not used", {0, DMPAPER_A4, 1000, 1500}, L"", 0},
        {"a number the driver does not offer", {DM_PAPERSIZE, DMPAPER_A3, 0, 0}, L"", 1},
        {"paper number zero", {DM_PAPERSIZE, 0, 0, 0}, L"", 0},
    };
    for (const Row &row : rows) {
        INFO(row.row);
        asked = 0;
        CHECK(platform::win32::defaultMediaName(row.paper, papers) == row.name);
        CHECK(asked == row.driverAsked);
    }
    CHECK(platform::win32::defaultMediaName({DM_PAPERSIZE, DMPAPER_A4, 0, 0}, [] { return std::vector<DriverPaper>(); })
          == L"");
}

TEST_CASE("a printer the spooler does not know is answered as missing, for its queue and for its jobs")
{
    const std::wstring name = wintest::uniqueName(L"Gibtsnicht-");
    const QueueStatus queue = platform::win32::queueStatus(name);
    CHECK(queue.answered);
    CHECK_FALSE(queue.exists);
    CHECK(queue.error == L"Drucker " + name + L" ist nicht vorhanden");
    const JobStatus job = platform::win32::jobStatus(name, 1);
    CHECK(job.answered);
    CHECK_FALSE(job.exists);
    CHECK(job.error == L"Drucker " + name + L" ist nicht vorhanden");
}

TEST_CASE("an empty printer name is a missing printer, not the print server")
{
    const QueueStatus queue = platform::win32::queueStatus(L"");
    CHECK(queue.answered);
    CHECK_FALSE(queue.exists);
    CHECK(queue.error == L"Drucker  ist nicht vorhanden");
    const JobStatus job = platform::win32::jobStatus(L"", 1);
    CHECK(job.answered);
    CHECK_FALSE(job.exists);
}

int main(int argc, char **argv)
{
    return doctest::Context(argc, argv).run();
}
