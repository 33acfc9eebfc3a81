#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace testsupport {

// A private certificate authority and one server certificate it signed, made fresh for each test process.
// The server certificate covers *.morvex.de, *.morvex.net, *.morvex-alt.de, morvex.de, localhost and 127.0.0.1.
struct TestCertificates
{
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
};

// Generated on first use; later calls (from any thread) return the same certificates.
const TestCertificates &testCertificates();

// What the stand-in's TLS servers present: the server certificate and its key, TLS 1.2 or newer, no client
// certificate asked for.
QSslConfiguration serverTlsConfiguration();

} // namespace testsupport
