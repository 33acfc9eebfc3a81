#pragma once

#include <QString>

// "Verbindung testen": the help centre and the back office asked with the access data as typed, without touching
// the program's session; says plainly what is wrong, or that it works.
struct ConnectionTestInput
{
    bool ssl = true;
    QString instance;
    QString server;
    QString user;
    QString password;
    QString userAgent;
};

struct ConnectionTestResult
{
    bool ok = false;
    QString text; // one line per step, for the page and the log
};

ConnectionTestResult testConnection(const ConnectionTestInput &input);
