#include "server/back_office.h"

#include "server/url_encoding.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace backoffice {

QStringList serverListEntries()
{
    return {QString::fromUtf16(kFirstDomain), QString::fromUtf16(kSecondDomain)};
}

QString address(bool ssl, const QString &instance, const QString &domain)
{
    return (ssl ? u"https"_s : u"http"_s) % u"://" % instance % u'.' % domain;
}

QString sessionPageUrl(const QString &address)
{
    return address % u"/admin/?mtl=api";
}

QString loginUrl(const QString &address, const QString &sessionId, const QString &user, const QString &password)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=exec_login_ses&usr_login=" % encodeQueryValue(user)
        % u"&usr_pwd=" % encodeQueryValue(password);
}

QString sessionCheckUrl(const QString &address, const QString &sessionId)
{
    return address % u"/admin/?sid=" % sessionId;
}

QString documentListUrl(const QString &address, const QString &sessionId, const QString &kind, const QString &filter)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=ods_send" % (kind.isEmpty() ? QString() : u"&fc="_s + kind)
        % filter;
}

QString billUrl(const QString &address, const QString &sessionId, const QString &name)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=retour_edit&ods=" % encodeQueryValue(name)
        % u"&print_rechnung=Rechnung+runterladen";
}

QString labelUrl(const QString &address, const QString &sessionId, const QString &order)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=send_imp&ods=" % encodeQueryValue(order)
        % u"&subdo=download&spedition=dhl";
}

QString familyDocumentUrl(const QString &address, const QString &sessionId, const QString &query, const QString &key)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=" % query % encodeQueryValue(key);
}

QString datevBatchListUrl(const QString &address, const QString &sessionId, const QString &inDate,
                          const QString &outDate)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=bhk_list_ar&type=6&subdo=morvex_tool&in_date=" % inDate
        % (outDate.isEmpty() ? QString() : u"&out_date="_s + outDate);
}

QString datevBatchUrl(const QString &address, const QString &sessionId, const QString &inDate, const QString &outDate,
                      const QString &batch)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=bhk_list_ar&type=6&subdo=morvex_tool&in_date=" % inDate
        % u"&downloadfile=" % batch % (outDate.isEmpty() ? QString() : u"&out_date="_s + outDate);
}

QString hermesUrl(const QString &address, const QString &sessionId, const QString &barcode, const QString &printer)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=ods_send&fc=hermes_client&bc=" % encodeQueryValue(barcode)
        % u"&printer=" % encodeQueryValue(printer);
}

QString weightUrl(const QString &address, const QString &sessionId, const QString &weight, const QString &barcode,
                  const QString &extra)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&gewicht="
        % encodeQueryValue(weight) % u"&barcode=" % encodeQueryValue(barcode) % extra;
}

QString voucherUrl(const QString &address, const QString &sessionId, const QString &barcode)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=gts_download_pdf&gts=&id=p" % encodeQueryValue(barcode);
}

QString carrierListUrl(const QString &address)
{
    return address + u"/admin/speditionen"_s;
}

QString packageTypeListUrl(const QString &address)
{
    return address + u"/admin/packtyp"_s;
}

QString freightPackageUrl(const QString &address, const QString &sessionId, const FreightPackage &package)
{
    return address % u"/admin/?sid=" % sessionId % u"&do=ods_mod_ex&subdo=gewicht&secdo=tool&spedition=1&gewicht="
        % encodeQueryValue(package.weight) % u"&barcode=" % encodeQueryValue(package.barcode) % u"&nr="
        % QString::number(package.total) % u"&count=" % QString::number(package.done) % u"&karton="
        % encodeQueryValue(package.cartons) % u"&breite=" % encodeQueryValue(package.width) % u"&hoehe="
        % encodeQueryValue(package.height) % u"&tiefe=" % encodeQueryValue(package.depth) % u"&sped="
        % encodeQueryValue(package.carrier) % u"&packtyp=" % encodeQueryValue(package.packageType);
}

ExtractedSession extractSessionId(const QByteArray &page, const QByteArray &xSessionHeader)
{
    static const QRegularExpression pattern(u"(\"sid\" value=\")([0-9a-z]+)(\")"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(page));
    if (match.hasMatch())
        return {match.captured(2), true};
    QString header = QString::fromLatin1(xSessionHeader);
    header.chop(1);
    return {header, false};
}

bool accessGranted(const QByteArray &body)
{
    return body.contains("API-ACCESS GRANTED");
}

QString userAgent(const QString &versionLabel, qint64 processId, const QString &instance, const QString &server)
{
    return u"morvex Tool " % versionLabel % u'(' % QString::number(processId) % u") for " % instance % u'.' % server;
}

QString maskedSessionId(const QString &id)
{
    if (id.size() < 8)
        return u"***"_s;
    return id.left(3) % u"***";
}

QString maskSecrets(const QString &text, const QStringList &knownSessionIds)
{
    QString result = text;
    for (const QString &id : knownSessionIds) {
        if (!id.isEmpty() && result.contains(id))
            result.replace(id, maskedSessionId(id));
    }
    // Every form below holds its marker literally, so a text without the marker cannot match it: most lines hold
    // none, and a substring search costs a fraction of a match.
    if (!result.contains(u"sid") && !result.contains(u"usr_pwd="))
        return result;
    struct Form
    {
        QStringView marker;
        QRegularExpression pattern;
    };
    static const Form sidForms[] = {
        {u"sid=", QRegularExpression(u"(sid=)([^&#\\s\"']+)"_s)},
        {u"\"sid\" value=\"", QRegularExpression(u"(\"sid\" value=\")([^\"]*)"_s)},
        // The same id in the other forms a page may use: the value before the name, a JSON member.
        {u"name=\"sid\"", QRegularExpression(u"(value=\")([^\"]*)(?=\"[^<>]*name=\"sid\")"_s)},
        {u"\"sid\"", QRegularExpression(u"(\"sid\"\\s*:\\s*\")([^\"]*)"_s)},
    };
    static const QRegularExpression password(u"(usr_pwd=)([^&#\\s]*)"_s);
    for (const Form &form : sidForms) {
        if (!result.contains(form.marker))
            continue;
        QString masked;
        qsizetype last = 0;
        auto it = form.pattern.globalMatch(result);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            masked += QStringView(result).mid(last, m.capturedStart(2) - last);
            const QString value = m.captured(2);
            masked += value.endsWith(u"***") ? value : maskedSessionId(value);
            last = m.capturedEnd(2);
        }
        masked += QStringView(result).mid(last);
        result = masked;
    }
    if (result.contains(u"usr_pwd="))
        result.replace(password, u"\\1***"_s);
    return result;
}

} // namespace backoffice
