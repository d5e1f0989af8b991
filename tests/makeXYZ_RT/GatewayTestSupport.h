#pragma once
// What the gateway upload tests share: the alert texts that reach the fixed alert port while
// the test thread's event loop turns (the alert facility lives there), and the decoded
// "misson_id" of a recorded request. Tests that use it hold the system_ports lock.

#include "tests/makeXYZ_RT/QtTestApp.h"
#include "tests/services/AlertListener.h"

#include "services/MessageSystem.h"

#include <QUrl>

#include <optional>
#include <string>

namespace qrxtest
{

// The next alert text on 127.0.0.1:25035 (nothing when none comes within the wait), the event
// loop turning meanwhile.
inline std::optional<std::string> nextAlert(AlertListener& alerts)
{
    std::optional<std::string> alert;
    pumpUntil([&] { return (alert = alerts.receive(5)).has_value(); });
    return alert;
}

// The whole alert text the facility sends for a level-3 alert with an empty title; the time
// field is taken from `received`.
inline std::string expectedAlert(const std::string& text, const std::string& received)
{
    const QString id = MessageSystem::makeMessageId(QString::fromStdString(text));
    const QString time = QString::fromStdString(received).section(',', 3, 3);
    return "$VLORV,470," + id.toStdString() + "," + time.toStdString() + ",3,ORV Message," + text + "\n\r";
}

// The value of the query's only item, "misson_id=<value>", decoded; nothing for another query.
inline std::optional<std::string> missionId(const std::string& query)
{
    const std::string key = "misson_id=";
    if (query.rfind(key, 0) != 0 || query.find_first_of("&=", key.size()) != std::string::npos)
        return std::nullopt;
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(query.substr(key.size()))).toStdString();
}

} // namespace qrxtest
