#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Addressing of the back office and the pieces of the login exchange that need no window.
namespace backoffice {

inline constexpr char16_t kFirstDomain[] = u"morvex.de";
inline constexpr char16_t kSecondDomain[] = u"morvex.net";
inline constexpr char16_t kAlternateDomain[] = u"morvex-alt.de";

// The entries of the server list, in order.
QStringList serverListEntries();

// scheme + "://" + instance + "." + domain
QString address(bool ssl, const QString &instance, const QString &domain);

QString sessionPageUrl(const QString &address);
// User name and password are percent-encoded so "&", "#", "?" and blanks reach the server intact.
QString loginUrl(const QString &address, const QString &sessionId, const QString &user, const QString &password);
QString sessionCheckUrl(const QString &address, const QString &sessionId);

// The list of ready documents: "&do=ods_send", then "&fc=" + kind unless kind is empty (bills),
// then the filter parameters as given. The caller encodes the whole address for sending.
QString documentListUrl(const QString &address, const QString &sessionId, const QString &kind, const QString &filter);
// One document by its key; the key is percent-encoded as one query value.
// A bill or delivery note, without the type that decides between them.
QString billUrl(const QString &address, const QString &sessionId, const QString &name);
// A DHL or GLS label of an order.
QString labelUrl(const QString &address, const QString &sessionId, const QString &order);
// A credit note or dunning letter: "&do=" + query (up to the key) + key.
// The Hermes shipment data of an order; barcode and printer go in as encoded query values.
QString hermesUrl(const QString &address, const QString &sessionId, const QString &barcode, const QString &printer);
QString familyDocumentUrl(const QString &address, const QString &sessionId, const QString &query, const QString &key);
// Records the weight of an order's parcel: weight and barcode are percent-encoded as one query value each, `extra`
// ("&warenpost=1", "&another=1" or empty) is appended as given.
QString weightUrl(const QString &address, const QString &sessionId, const QString &weight, const QString &barcode,
                  const QString &extra);

// The voucher label of a scanned barcode: "&gts=" stays empty, the barcode follows the "p" of "id" as an encoded
// query value.
QString voucherUrl(const QString &address, const QString &sessionId, const QString &barcode);

// The DATEV booking batch list from `inDate` on (to `outDate` when it is not empty), and one batch of it
// ("downloadfile" between the two dates). Dates as the back office writes them; values go as they are.
QString datevBatchListUrl(const QString &address, const QString &sessionId, const QString &inDate,
                          const QString &outDate);
QString datevBatchUrl(const QString &address, const QString &sessionId, const QString &inDate, const QString &outDate,
                      const QString &batch);

// The carrier and package-type lists of the freight page; they need no session.
QString carrierListUrl(const QString &address);
QString packageTypeListUrl(const QString &address);

// One package of a freight series. Every value is the field's text as it stands (counters as decimal numbers) and
// goes out percent-encoded as one query value, so an "&" or "=" typed into a field cannot add a parameter.
struct FreightPackage
{
    QString weight;
    QString barcode;
    int total = 0;
    int done = 0; // packages of the series accepted before this one
    QString cartons;
    QString width;
    QString height;
    QString depth;
    QString carrier;
    QString packageType;
};
QString freightPackageUrl(const QString &address, const QString &sessionId, const FreightPackage &package);

struct ExtractedSession
{
    QString id;
    bool fromPage = false; // false: taken from the "X-Session" header
};
// The id of the attribute pair "sid" value="..." in the page, else the header less its last character.
ExtractedSession extractSessionId(const QByteArray &page, const QByteArray &xSessionHeader);

bool accessGranted(const QByteArray &body);

QString userAgent(const QString &versionLabel, qint64 processId, const QString &instance, const QString &server);

// Session ids and passwords never reach a log whole: every "sid=" value, every session
// attribute of a page and every occurrence of the known ids is masked, "usr_pwd=" values are hidden.
QString maskSecrets(const QString &text, const QStringList &knownSessionIds);
QString maskedSessionId(const QString &id);

} // namespace backoffice
