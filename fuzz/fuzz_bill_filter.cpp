// The bill list filter from the window's fields, and the integer conversion its day fields and
// the settings file go through.
#include "fuzz_support.h"

#include "base/int_conversion.h"
#include "documents/bill_filter.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString field(FuzzedDataProvider &provider, bool latin1)
{
    const std::string bytes = provider.ConsumeRandomLengthString(64);
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return latin1 ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
}

void checkFilter(FuzzedDataProvider &provider)
{
    const bool latin1 = provider.ConsumeBool();
    BillFilterInput input;
    input.fromDay = field(provider, latin1);
    input.toDay = field(provider, latin1);
    input.fromMonthIndex = provider.ConsumeIntegralInRange(-1, 11);
    input.toMonthIndex = provider.ConsumeIntegralInRange(-1, 11);
    input.fromYear = field(provider, latin1);
    input.toYear = field(provider, latin1);
    input.fromOrder = field(provider, latin1);
    input.toOrder = field(provider, latin1);
    input.storagePosition = field(provider, latin1);
    input.filterOperator = field(provider, latin1);
    input.filterValues = field(provider, latin1);
    input.keywords = field(provider, latin1);
    input.skipStoragePositions = provider.ConsumeBool();
    input.onlyStoragePositions = provider.ConsumeBool();

    const BillFilter filter = buildBillFilter(input);
    // A date range that cannot be formed is left out: no date goes out, the rest of the filter does.
    FUZZ_CHECK(!filter.dateRangeIncomplete || (dateRangeChosen(input) && !filter.dateRange));
    FUZZ_CHECK(!filter.dateRangeIncomplete || !filter.parameters.contains(u"&fromdate="));
    FUZZ_CHECK(filter.dateRange == (dateRangeChosen(input) && !filter.dateRangeIncomplete));
    if (filter.dateRange) {
        FUZZ_CHECK(filter.parameters.startsWith(u"&fromdate="));
        const std::optional<int> fromDay = strToInt(input.fromDay);
        const std::optional<int> toDay = strToInt(input.toDay);
        FUZZ_CHECK(fromDay && *fromDay > 0 && toDay && *toDay > 0);
    }
    FUZZ_CHECK(!filter.usedOrderNumbers
               || (!filter.dateRange && !input.fromOrder.isEmpty() && !input.toOrder.isEmpty()));
    FUZZ_CHECK(!input.onlyStoragePositions || filter.parameters.endsWith(u"&olp=1"));
    FUZZ_CHECK(!input.skipStoragePositions || filter.parameters.contains(u"&slp=1"));
    const QString operatorPart = documentFilterParameters(input.filterOperator, input.filterValues);
    FUZZ_CHECK(operatorPart.isEmpty() == (input.filterOperator.isEmpty() || input.filterValues.isEmpty()));
    FUZZ_CHECK(filter.parameters.contains(operatorPart));
}

// Every int reads back from its decimal and its 32-bit hexadecimal forms.
void checkIntegers(FuzzedDataProvider &provider, const QString &text)
{
    const int value = provider.ConsumeIntegral<int>();
    FUZZ_CHECK(strToInt(QString::number(value)) == value);
    const QString hex = QString::number(static_cast<quint32>(value), 16);
    FUZZ_CHECK(strToInt(u'$' + hex) == value);
    FUZZ_CHECK(strToInt(u"0x" + hex.toUpper()) == value);
    FUZZ_CHECK(strToInt(QString(provider.ConsumeIntegralInRange(0, 3), u' ') + QString::number(value)) == value);

    const std::optional<int> parsed = strToInt(text);
    if (parsed) {
        // A text that converts holds no blank past its leading ones.
        const QString rest = text.trimmed();
        FUZZ_CHECK(!rest.isEmpty() && !rest.contains(u' '));
        FUZZ_CHECK(profileBool(text, false) == (*parsed != 0) && profileBool(text, true) == (*parsed != 0));
    } else {
        FUZZ_CHECK(profileBool(text, false) == false && profileBool(text, true) == true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzz::bytes(data, size);
    FuzzedDataProvider provider(data, size);
    checkIntegers(provider, QString::fromLatin1(raw));
    checkFilter(provider);
    return 0;
}
