/*
 * Each function here turns a verdict struct into one compact JSON line that ends in a newline.
 * Empty texts become null through textOrNull, the silent line lists become null unless judged, and
 * the end time is written as UTC text.
 */
#include "cli/VerdictJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <ctime>

namespace {

QJsonValue textOrNull(const std::string &text)
{
    if (text.empty())
        return QJsonValue(QJsonValue::Null);
    // Latin-1 maps each byte to the code point of the same value (byte 0xE9 becomes U+00E9), so no
    // byte sequence can fail to convert.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QJsonValue lines(const std::vector<int> &numbers, bool judged)
{
    // An unjudged run gives null even if the vectors hold numbers, while a judged run with no
    // silent lines gives [].
    if (!judged)
        return QJsonValue(QJsonValue::Null);
    QJsonArray array;
    for (const int number : numbers)
        array.append(number);
    return array;
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

std::string utcTimeText(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // This uses UTC, not the local time zone.
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string lineTestJson(const LineTestVerdict &verdict)
{
    QJsonObject object;
    object["command"] = "test-lines";
    object["verdict"] = QString::fromStdString(verdict.verdict);
    object["silent_tx"] = lines(verdict.silentTx, verdict.judged);
    object["silent_rx"] = lines(verdict.silentRx, verdict.judged);
    object["id"] = textOrNull(verdict.id);
    object["product"] = textOrNull(verdict.product);
    object["firmware"] = textOrNull(verdict.firmware);
    // A verdict whose time was never set gives "1970-01-01T00:00:00Z" rather than null.
    object["time"] = QString::fromStdString(utcTimeText(verdict.time));
    object["status"] = verdict.status;
    object["error"] = textOrNull(verdict.error);
    return compact(object);
}

std::string updateJson(const UpdateVerdict &verdict)
{
    QJsonObject object;
    object["command"] = "update";
    object["outcome"] = QString::fromStdString(verdict.outcome);
    object["id"] = textOrNull(verdict.id);
    object["product"] = textOrNull(verdict.product);
    object["before"] = textOrNull(verdict.before);
    object["after"] = textOrNull(verdict.after);
    object["time"] = QString::fromStdString(utcTimeText(verdict.time));
    object["status"] = verdict.status;
    object["error"] = textOrNull(verdict.error);
    return compact(object);
}
