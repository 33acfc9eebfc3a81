#pragma once

#include "server/http_client.h"
#include "services/services.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

// The rest of the program as a room sees it, recorded: for testing one page or subsystem on its own. Every call is
// answered with the plainest value; `onDownloadLabel` stands for the label fetch (a wait, in a real run).
class FakeServices : public Services
{
public:
    QStringList logLines;
    QStringList paneLines;
    QStringList alerts;
    QStringList downloadedLabels;
    QList<QStringList> writtenSettings; // section, key, value
    std::function<void(const QString &order)> onDownloadLabel;

    void logFile(const QString &line) override { logLines << line; }
    void paneLine(QPlainTextEdit *, const QString &line) override { paneLines << line; }
    void paneText(QPlainTextEdit *, const QString &text) override { paneLines << text; }
    void mainLog(const QString &line) override { paneLines << line; }
    void alert(const QString &message) override { alerts << message; }
    void alertBecause(const QString &message, const QString &cause) override
    {
        alerts << message + QStringLiteral(" | ") + cause;
    }
    void showDownloadFailure(const QString &message, const QString &cause) override
    {
        alerts << message + QStringLiteral(" | ") + cause;
    }
    void reportServerMessage(const HttpResult &, const QString &) override { }
    void showConversionError(const QString &text) override { alerts << text; }
    QString sessionId() const override { return {}; }
    int checkSession() override { return 0; }
    int newSession() override { return 0; }
    QStringList knownSessionIds() const override { return {}; }
    bool sessionGuard() override { return false; }
    RetryStep retryAfterFailure(const RetryPolicy &, const HttpResult &, QPlainTextEdit *) override
    {
        return RetryStep::GiveUp;
    }
    void resetAttemptCount() override { }
    void countFailedAttempt() override { }
    void runCommand(const QString &) override { }
    void countRunRequest() override { }
    bool fetchOrderLabel(const WeightAnswer &) override { return false; }
    void downloadLabel(const QString &order) override
    {
        downloadedLabels << order;
        if (onDownloadLabel)
            onDownloadLabel(order);
    }
    bool printRealtimeLabel(const QString &) override { return false; }
    bool printOnBillPrinter(const QString &) override { return false; }
    void makeFolderAgain(const QString &, const QString &) override { }
    bool pollTimerArmed() const override { return false; }
    bool scaleWarenpost() const override { return false; }
    OtherPagesOptions takeOtherPagesOptions() override { return {}; }
    QStringList serialPorts() const override { return {}; }
    QString backOfficeAddress() const override { return {}; }
    QString backOfficeHost() const override { return {}; }
    QString userAgent() const override { return {}; }
    bool writeSettingNow(const QString &section, const QString &key, const QString &value) override
    {
        writtenSettings << QStringList{section, key, value};
        return true;
    }
    void saveSettings() override { }
    Printers printers() const override { return {}; }
    bool realtimeEnabled() const override { return false; }
    bool scannerSendsSuffix() const override { return false; }
    int labelWaitMs() const override { return 0; }
};
